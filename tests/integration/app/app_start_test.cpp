// Start-up of the real quvo program: a second instance, no stick, several sticks, the
// command line, repair mode, and what the log keeps out.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include "AppFlowSupport.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 96;

class AppStartTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        ASSERT_FALSE(world.runtimeDir().empty());
    }
    AppWorld world;
};

TEST_F(AppStartTest, SecondInstanceEndsWhileTheFirstKeepsDriveS) {
    const std::string stick = world.MakeStick("stick.img", kStickMib);
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess first(world, StickArguments(stick));
    first.Answer({kPassword});
    ASSERT_TRUE(first.WaitForOutput(kMainMenu)) << first.output();

    const RunResult second = RunQuvo(world, StickArguments(stick), {});
    EXPECT_EQ(second.status, 0);
    EXPECT_NE(second.output.find("Software is running!"), std::string::npos) << second.output;
    // The second instance has no connection to the service: S: stays with the first.
    struct stat status {};
    EXPECT_EQ(::stat(world.DriveFolder().c_str(), &status), 0);

    first.Answer({"x", "y"});
    EXPECT_EQ(first.Wait(), 0);
}

TEST_F(AppStartTest, NoStickEnds) {
    // No --stick: only real USB disks count, and a test machine has none to offer here.
    const RunResult result = RunQuvo(world, {}, {});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("USB stick not found. Please insert a USB stick and retry!"),
              std::string::npos)
        << result.output;
}

TEST_F(AppStartTest, TwoSticksOfferTheChoice) {
    const std::string first = world.MakeStick("first.img", kStickMib);
    const std::string second = world.MakeStick("second.img", kStickMib);
    const std::vector<std::string> arguments{"--stick", first + ",serial=AAAA0001", "--stick",
                                             second + ",serial=BBBB0002"};
    // Choosing the second stick leads on to the question about creating an area on it.
    const RunResult chosen = RunQuvo(world, arguments, {"2", "n"});
    EXPECT_EQ(chosen.status, 0);
    EXPECT_NE(chosen.output.find("1) D:\\"), std::string::npos) << chosen.output;
    EXPECT_NE(chosen.output.find("2) E:\\"), std::string::npos) << chosen.output;
    EXPECT_NE(chosen.output.find(kAskCreate), std::string::npos) << chosen.output;
    // Cancelling the choice ends through the fatal exit with its fixed text.
    const RunResult cancelled = RunQuvo(world, arguments, {":cancel"});
    EXPECT_EQ(cancelled.status, 0);
    EXPECT_NE(cancelled.output.find("用户取消!"), std::string::npos) << cancelled.output;
    EXPECT_EQ(cancelled.output.find(kAskCreate), std::string::npos) << cancelled.output;
}

TEST_F(AppStartTest, ServiceThatCannotStartEndsTheWindow) {
    const std::string stick = world.MakeStick("stick.img", kStickMib);
    world.SetVariable("QUVO_SERVICE", world.root() + "/no-such-service");
    const RunResult result = RunQuvo(world, StickArguments(stick), {"", ""});
    EXPECT_EQ(result.status, 0);
    EXPECT_NE(result.output.find("Start Services error"), std::string::npos) << result.output;
    EXPECT_NE(result.output.find("System error. Cannot initialize the driver."), std::string::npos)
        << result.output;
    // The window ended before its one-shot start: no question about the stick was asked.
    EXPECT_EQ(result.output.find(kAskCreate), std::string::npos) << result.output;
}

TEST_F(AppStartTest, WithoutAServiceExecutableTheProgramIsItsOwnService) {
    const std::string stick = world.MakeStick("stick.img", kStickMib);
    world.SetVariable("QUVO_SERVICE", "");
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    // Started under the name zorcrypt, the program file serves as the service.
    char target[4096] = {};
    const ssize_t length =
        ::readlink((world.runtimeDir() + "/zorcrypt").c_str(), target, sizeof target - 1);
    ASSERT_GT(length, 0);
    EXPECT_EQ(std::string(target, static_cast<size_t>(length)), QUVO_TEST_PROGRAM);
}

struct OptionCase {
    std::vector<std::string> arguments;
    int status;
    const char* expected;
};

TEST_F(AppStartTest, CommandLine) {
    const OptionCase cases[] = {
        {{"--help"}, 0, "usage: quvo"},
        {{"--version"}, 0, "quvo "},
        {{"--bogus"}, 2, "unknown option '--bogus'"},
        {{"--ui=web"}, 2, "--ui takes gui or tty"},
        {{"--stick"}, 2, "--stick needs a value"},
        {{"--stick", "img,colour=red"}, 2, "--stick img,colour=red"},
        {{"--runtime-dir"}, 2, "--runtime-dir needs a value"},
        {{"--help=yes"}, 2, "takes no value"},
        {{"--ui=tty", "--ui=gui"}, 2, "--ui given twice"},
    };
    for (const OptionCase& test : cases) {
        const RunResult result = RunQuvo(world, test.arguments, {});
        EXPECT_EQ(result.status, test.status) << test.arguments[0];
        EXPECT_NE(result.output.find(test.expected), std::string::npos)
            << test.arguments[0] << ": " << result.output;
    }
}

TEST_F(AppStartTest, RepairFindsTheLostAreaAndRewritesTheRecord) {
    const std::string stick = world.MakeStick("stick.img", kStickMib);
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [](const std::string& folder) {
        EXPECT_TRUE(WriteFile(folder + "/survivor.txt", "found again"));
    }));
    const std::vector<uint8_t> record = ReadBytes(stick, STICK_SECTOR_SIZE, DISK_INFO_SIZE);
    // Sector 1 and the last sector, where the record and its copy live, are lost.
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, STICK_SECTOR_SIZE, zeros);
    WriteBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, zeros);

    QuvoProcess repair(world, {"--repair", "--stick", stick + ",serial=" + kSerial});
    // The password comes first, then the notice that the search takes long.
    repair.Answer({kPassword});
    ASSERT_TRUE(repair.WaitForOutput("Enter Repare Mode")) << repair.output();
    repair.Answer({""});
    ASSERT_TRUE(repair.WaitForOutput("Restore successful.")) << repair.output();
    repair.Answer({""});
    EXPECT_EQ(repair.Wait(), 0) << repair.output();
    // Repair mode reads no settings: the password dialog offered no hint.
    EXPECT_EQ(repair.output().find(kHint), std::string::npos) << repair.output();
    EXPECT_EQ(ReadBytes(stick, STICK_SECTOR_SIZE, 16),
              std::vector<uint8_t>(record.begin(), record.begin() + 16));

    std::string seen;
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [&seen](const std::string& folder) {
        seen = ReadFile(folder + "/survivor.txt");
    }));
    EXPECT_EQ(seen, "found again");
}

std::string Md5Hex(const std::string& text, bool upper) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr), 1);
    std::string hex;
    char pair[3];
    for (unsigned int i = 0; i < length; ++i) {
        const unsigned char byte = digest[i];
        std::snprintf(pair, sizeof pair, upper ? "%02X" : "%02x", byte);
        hex += pair;
    }
    return hex;
}

TEST_F(AppStartTest, LogHoldsNoSecrets) {
    const std::string stick = world.MakeStick("stick.img", kStickMib);
    std::string output;
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32, &output)) << output;
    const std::string log = ReadFile(world.logPath());
    ASSERT_NE(log.find("USB SN:" + std::string(kSerial)), std::string::npos) << "the run logged";
    // The volume password text starts with the MD5 digits of the typed password (an
    // independent digest: OpenSSL); the Device ID is the stick's key for its settings.
    const std::string forbidden[] = {
        kPassword,
        Md5Hex(kPassword, true),
        Md5Hex(kPassword, false),
        MakeDeviceId(kSerial),
        Md5Hex(kSerial, true),
    };
    for (const std::string& secret : forbidden) {
        EXPECT_EQ(log.find(secret), std::string::npos) << "the log holds " << secret;
    }
}

}  // namespace
}  // namespace quvo::test

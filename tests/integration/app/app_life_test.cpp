// Drive S: never outlives the program that opened it, through the real quvo program and its
// service: a killed program's S: goes and the service with it, its data kept.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "AppFlowSupport.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "platform/Environment.h"
#include "protocol/ZscProtocol.h"

namespace quvo::test {
namespace {

using Clock = std::chrono::steady_clock;

constexpr uint64_t kStickMib = 96;

// Fixture for all tests here: each starts with its own world and a new 96 MiB stick image, and
// ends by asking GoneWithin whether the service left anything behind.
class AppLifeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        stick = world.MakeStick("stick.img", kStickMib);
    }
    // Nothing of the service is left: no process, no mount.
    bool ServiceGone() const {
        // A killed process can leave its mounts behind, so a missing pid is not enough: both mount
        // points under the runtime folder must be free as well.
        return world.ServicePid() == 0 && !IsMountPoint(world.runtimeDir() + "/drives") &&
               !IsMountPoint(world.runtimeDir() + "/blk");
    }
    // Polls, because the service ends on its own some time after the program. The state is checked
    // before the deadline, so even a zero limit gets one look, and a wait can overrun the limit by
    // about one 50 ms pause.
    bool GoneWithin(std::chrono::milliseconds limit) const {
        const auto deadline = Clock::now() + limit;
        while (!ServiceGone()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }

    AppWorld world;
    std::string stick;
};

TEST_F(AppLifeTest, AKilledProgramTakesDriveSAndTheServiceWithItAndKeepsSyncedData) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    const std::string closedText(100000, 'c');
    const std::string syncedText = "written and synced just before the end\n";
    // Declared outside the block so that the file on S: is still open when the program dies: the
    // service must go even then.
    int syncedFd = -1;
    {
        QuvoProcess quvo(world, StickArguments(stick));
        quvo.Answer({kPassword});
        ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
        ASSERT_TRUE(WriteFile(world.DriveFolder() + "/closed.txt", closedText));
        syncedFd = ::open((world.DriveFolder() + "/synced.txt").c_str(),
                          O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(syncedFd, 0);
        ASSERT_EQ(::write(syncedFd, syncedText.data(), syncedText.size()),
                  static_cast<ssize_t>(syncedText.size()));
        // A plain write may still sit in the page cache; only after fsync succeeds may the test
        // demand this text back after the kill.
        ASSERT_EQ(::fsync(syncedFd), 0);
        // SIGKILL cannot be caught, so the program runs no clean-up of its own and the service has
        // to end without being told.
        quvo.Signal(SIGKILL);
        quvo.Wait();
    }
    // EXPECT and not ASSERT, so that a failure still reaches the close below.
    EXPECT_TRUE(GoneWithin(std::chrono::seconds(5)));
    ::close(syncedFd);

    std::string closedRead;
    std::string syncedRead;
    // A fresh start reads the files back from the stick. The texts are copied out inside the
    // callback, where the folder is available, and compared afterwards.
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [&](const std::string& folder) {
        closedRead = ReadFile(folder + "/closed.txt");
        syncedRead = ReadFile(folder + "/synced.txt");
    }));
    EXPECT_EQ(closedRead, closedText);
    EXPECT_EQ(syncedRead, syncedText);
    EXPECT_TRUE(GoneWithin(std::chrono::seconds(5)));
}

// S: taken away while the menu waits: one clear message, the window goes on with nothing
// mounted, and Exit ends cleanly without errors or mounts left behind.
struct GoneCase {
    const char* name;
    bool killService;  // else another client dismounts S:
};

// WithParamInterface adds only the parameter; TestWithParam would bring in a second
// ::testing::Test base beside the one from AppLifeTest.
class DriveGoneTest : public AppLifeTest, public ::testing::WithParamInterface<GoneCase> {};

TEST_P(DriveGoneTest, OneMessageAndACleanExit) {
    constexpr const char* kGoneText = "was closed outside this program";
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    if (GetParam().killService) {
        ASSERT_EQ(::kill(world.ServicePid(), SIGKILL), 0);
    } else {
        // Must come before ConnectControl, which takes no path: this test process then acts as a
        // second client of the same service.
        SetRuntimeDirectory(world.runtimeDir());
        const int fd = ConnectControl();
        ASSERT_GE(fd, 0);
        UnmountRequest request{};
        // Drives count from A: as 0, so S: is 'S' - 'A' = 18.
        request.driveNumber = 18;
        request.ignoreOpenFiles = 1;
        std::vector<uint8_t> body(sizeof request);
        std::memcpy(body.data(), &request, sizeof request);
        const RawReply reply = RawRequest(fd, IOCTL_ZSC_UNMOUNT, sizeof request, body);
        ::close(fd);
        // The result means something only if a reply came, so this is checked first.
        ASSERT_TRUE(reply.answered);
        ASSERT_EQ(reply.result, 0u);
    }
    // Nothing has been typed since the menu showed: the message must appear by itself while the
    // program waits for input.
    ASSERT_TRUE(quvo.WaitForOutput(kGoneText, std::chrono::seconds(5))) << quvo.output();
    quvo.Answer({""});
    ASSERT_TRUE(quvo.WaitForOutput("Drive S: is not open.", std::chrono::seconds(10)))
        << quvo.output();
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    // Counted after the program has ended, so a second message during the exit would be caught
    // too.
    EXPECT_EQ(quvo.Count(kGoneText), 1u) << quvo.output();
    // The system's texts for EPIPE and, below, ENODEV: a lost connection or mount must not reach
    // the user as a raw error.
    EXPECT_EQ(quvo.output().find("Broken pipe"), std::string::npos) << quvo.output();
    EXPECT_EQ(quvo.output().find("No such device"), std::string::npos) << quvo.output();
    EXPECT_TRUE(GoneWithin(std::chrono::seconds(5))) << quvo.output();
}

// Becomes the last part of the test's name, as in
// Ways/DriveGoneTest.OneMessageAndACleanExit/ServiceKilled, so names must be unique and hold only
// letters, digits and underscores.
std::string GoneCaseName(const ::testing::TestParamInfo<GoneCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, DriveGoneTest,
                         ::testing::Values(GoneCase{"ServiceKilled", true},
                                           GoneCase{"DismountedElsewhere", false}),
                         GoneCaseName);

// The window front end, offscreen, ends on the close signals as the terminal one does, with
// the first question of a new stick open as a nested dialog; killed, its service still goes.
struct GuiSignalCase {
    const char* name;
    int signal;
};

class GuiSignalTest : public AppLifeTest, public ::testing::WithParamInterface<GuiSignalCase> {};

TEST_P(GuiSignalTest, LeavesNoServiceAndNoMount) {
    // Qt's offscreen platform needs no display; it is set before the program starts so that the
    // child gets it.
    world.SetVariable("QT_QPA_PLATFORM", "offscreen");
    std::vector<std::string> arguments = StickArguments(stick);
    arguments.push_back("--ui=gui");
    QuvoProcess quvo(world, arguments);
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (world.ServicePid() == 0 && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // The loop above also ends when its 20 seconds run out; this tells the two cases apart before
    // a signal is sent.
    ASSERT_NE(world.ServicePid(), 0) << quvo.output();
    // The start-up goes on to its question about the empty stick.
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    quvo.Signal(GetParam().signal);
    const int status = quvo.Wait(std::chrono::seconds(20));
    // A program ended by SIGKILL has no exit code of its own, so only the signals it can handle
    // must give 0.
    if (GetParam().signal != SIGKILL) {
        EXPECT_EQ(status, 0) << quvo.output();
    }
    EXPECT_TRUE(GoneWithin(std::chrono::seconds(5))) << quvo.output();
    EXPECT_EQ(quvo.output().find("Error"), std::string::npos) << quvo.output();
}

std::string GuiSignalName(const ::testing::TestParamInfo<GuiSignalCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Signals, GuiSignalTest,
                         ::testing::Values(GuiSignalCase{"Sigint", SIGINT},
                                           GuiSignalCase{"Sigterm", SIGTERM},
                                           GuiSignalCase{"Sighup", SIGHUP},
                                           GuiSignalCase{"Sigkill", SIGKILL}),
                         GuiSignalName);

}  // namespace
}  // namespace quvo::test

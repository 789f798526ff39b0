// The real quvo program with passwords beyond ASCII and with sticks made on another system:
// the system language decides the code page a password is written in, an open finds it in
// any encoding it may have been written in, and a stick keyed with the upper-case form of its
// serial (as Windows reads it) opens with its hint.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "AppFlowSupport.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "disk/StickLayout.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 96;
// 中文密码安全: six characters, so the create dialog asks nothing about the length
constexpr char kChinese[] =
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE7\xA0\x81\xE5\xAE\x89\xE5\x85\xA8";
// The same and a key symbol, which no Chinese code page holds
constexpr char kOutsideGbk[] =
    "\xE4\xB8\xAD\xE6\x96\x87\xE5\xAF\x86\xE7\xA0\x81\xE5\xAE\x89\xE5\x85\xA8\xF0\x9F\x94\x91";
constexpr char kMountTrial[] = "Mount with the password in ";
constexpr char kFileText[] = "made on the first start";

size_t CountOf(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) {
        ++count;
    }
    return count;
}

class AppPasswordTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        stick = world.MakeStick("stick.img", kStickMib);
        // The window stays English whatever the system language, so the flow's texts match.
        std::filesystem::create_directories(world.root() + "/config/VKT");
        ASSERT_TRUE(WriteFile(world.root() + "/config/VKT/quvo.ini",
                              "[Settings]\nCurrent Language=1033\n"));
    }

    std::vector<std::string> Stick(const std::string& serial) const {
        return {"--stick", stick + ",serial=" + serial};
    }

    // A first start: create with `password`, open S:, leave a file there, exit.
    bool CreateWithFile(const std::string& serial, const std::string& password) {
        QuvoProcess quvo(world, Stick(serial));
        quvo.Answer({"y"});
        quvo.Answer(CreateDialogAnswers(FileSystem::Fat32, password));
        quvo.Answer({password});
        const bool opened = quvo.WaitForOutput(kOpenedNotice) && quvo.WaitForOutput(kMainMenu);
        const bool written = opened && WriteFile(world.DriveFolder() + "/kept.txt", kFileText);
        quvo.Answer({"x", "y"});
        const int status = quvo.Wait();
        EXPECT_TRUE(opened) << quvo.output();
        return opened && written && status == 0;
    }

    // A later start with `password`: true when S: opened with the file of the first start.
    bool OpensWithTheFile(const std::string& serial, const std::string& password,
                          std::string* output = nullptr) {
        QuvoProcess quvo(world, Stick(serial));
        quvo.Answer({":hint", password});
        const bool opened = quvo.WaitForOutput(kOpenedNotice) && quvo.WaitForOutput(kMainMenu);
        const bool fileThere = opened && ReadFile(world.DriveFolder() + "/kept.txt") == kFileText;
        quvo.Answer({"x", "y"});
        const int status = quvo.Wait();
        if (output != nullptr) {
            *output = quvo.output();
        }
        EXPECT_TRUE(opened) << quvo.output();
        return opened && fileThere && status == 0;
    }

    // What the log gained since the last call.
    std::string NewLog() {
        const std::string log = ReadFile(world.logPath());
        const std::string added = log.substr(std::min(m_logSeen, log.size()));
        m_logSeen = log.size();
        return added;
    }

    AppWorld world;
    std::string stick;
    size_t m_logSeen = 0;
};

TEST_F(AppPasswordTest, AChinesePasswordMadeUnder2052OpensThereAndUnderEnglish) {
    world.SetVariable("LANG", "zh_CN.UTF-8");
    ASSERT_TRUE(CreateWithFile(kSerial, kChinese));
    NewLog();
    // Written in GBK: the first trial opens it.
    ASSERT_TRUE(OpensWithTheFile(kSerial, kChinese));
    std::string log = NewLog();
    EXPECT_EQ(CountOf(log, kMountTrial), 1u) << log;
    EXPECT_EQ(CountOf(log, std::string(kMountTrial) + "GBK"), 1u) << log;

    // Under English, Windows-1252 lacks the characters: UTF-8 is tried, then GBK opens it.
    world.SetVariable("LANG", "C");
    ASSERT_TRUE(OpensWithTheFile(kSerial, kChinese));
    log = NewLog();
    EXPECT_EQ(CountOf(log, kMountTrial), 2u) << log;
    EXPECT_LT(log.find(std::string(kMountTrial) + "UTF-8"),
              log.find(std::string(kMountTrial) + "GBK"))
        << log;
}

TEST_F(AppPasswordTest, APasswordOutsideGbkIsWrittenInUtf8) {
    world.SetVariable("LANG", "zh_CN.UTF-8");
    ASSERT_TRUE(CreateWithFile(kSerial, kOutsideGbk));
    NewLog();
    ASSERT_TRUE(OpensWithTheFile(kSerial, kOutsideGbk));
    const std::string log = NewLog();
    EXPECT_EQ(CountOf(log, kMountTrial), 1u) << log;
    EXPECT_EQ(CountOf(log, std::string(kMountTrial) + "UTF-8"), 1u) << log;
}

TEST_F(AppPasswordTest, AnAsciiPasswordIsTriedOnce) {
    world.SetVariable("LANG", "zh_CN.UTF-8");
    ASSERT_TRUE(CreateWithFile(kSerial, kPassword));
    NewLog();
    QuvoProcess quvo(world, Stick(kSerial));
    quvo.Answer({"wrong guess"});
    ASSERT_TRUE(quvo.WaitForOutput(kPasswordError)) << quvo.output();
    std::string log = NewLog();
    EXPECT_EQ(CountOf(log, kMountTrial), 1u) << log;
    quvo.Answer({"y", kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    log = NewLog();
    EXPECT_EQ(CountOf(log, kMountTrial), 1u) << log;
}

// Windows reads the serial in upper case: a stick made there is keyed with that form, while
// this system reads the serial as the device reports it.
TEST_F(AppPasswordTest, ALowerCaseSerialOpensAStickKeyedWithItsUpperCaseForm) {
    world.SetVariable("LANG", "C");
    ASSERT_TRUE(CreateWithFile("QV0A1B2C", kPassword));
    NewLog();
    std::string output;
    ASSERT_TRUE(OpensWithTheFile("qv0a1b2c", kPassword, &output));
    EXPECT_NE(output.find(std::string("Password Hint: ") + kHint), std::string::npos) << output;
    EXPECT_EQ(output.find("Reading configuration file error"), std::string::npos) << output;
    const std::string log = NewLog();
    EXPECT_NE(log.find("Settings read with the serial QV0A1B2C"), std::string::npos) << log;
    EXPECT_NE(log.find("Encrypt area opened with the serial QV0A1B2C"), std::string::npos) << log;
    // A stick made here keeps the serial as read: its own case opens it at once.
    ASSERT_TRUE(OpensWithTheFile("QV0A1B2C", kPassword));
    EXPECT_EQ(NewLog().find("with the serial"), std::string::npos);
}

// The repair scan tries the same passwords as an open: a Chinese one written in GBK on a stick
// keyed with the upper-case serial is found under English with the serial in lower case.
TEST_F(AppPasswordTest, TheRepairScanTriesTheSameEncodingsAndSerials) {
    world.SetVariable("LANG", "zh_CN.UTF-8");
    ASSERT_TRUE(CreateWithFile("QV0A1B2C", kChinese));
    const std::vector<uint8_t> record = ReadBytes(stick, STICK_SECTOR_SIZE, 16);
    const std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    WriteBytes(stick, STICK_SECTOR_SIZE, zeros);
    WriteBytes(stick, (kStickMib << 20) - STICK_SECTOR_SIZE, zeros);

    world.SetVariable("LANG", "C");
    std::vector<std::string> arguments = Stick("qv0a1b2c");
    arguments.insert(arguments.begin(), "--repair");
    QuvoProcess repair(world, arguments);
    repair.Answer({kChinese});
    ASSERT_TRUE(repair.WaitForOutput("Enter Repare Mode")) << repair.output();
    repair.Answer({""});
    ASSERT_TRUE(repair.WaitForOutput("Restore successful.")) << repair.output();
    repair.Answer({""});
    EXPECT_EQ(repair.Wait(), 0) << repair.output();
    EXPECT_EQ(ReadBytes(stick, STICK_SECTOR_SIZE, 16), record);
    EXPECT_TRUE(OpensWithTheFile("qv0a1b2c", kChinese));
}

}  // namespace
}  // namespace quvo::test

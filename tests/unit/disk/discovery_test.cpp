// Finding the stick among the table's drives, its disk number, paths, size and serial.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <vector>

#include "RecordingMessageSink.h"
#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/ProgramFiles.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTypes.h"
#include "platform/Environment.h"
#include "platform/Messages.h"

namespace quvo {
namespace {

using test::kMiB;

// Checks how a stick is picked from a table of simulated drives and what is then reported about
// it. Sticks builds the table over image files, and AnswerSelection stands in for the dialog and
// the fatal exit, noting what they were given so that a test can count the calls. The chosen
// letter and the disk numbers outlive a rebuilt table, so SetUp and TearDown forget them, and a
// test that wants a fresh answer has to forget them itself. Expected values are read from Disks(),
// whose order follows the specs passed in.
class DiscoveryTest : public ::testing::Test {
  protected:
    void SetUp() override { test::ForgetStickFacts(); }
    void TearDown() override { test::ForgetStickFacts(); }

    // A 64 MiB image for each stick given, and the table built over them.
    void Sticks(std::vector<StickSpec> specs) {
        // The image named in a spec is overwritten here, which is why callers leave that field
        // empty. An empty list skips the loop and gives a table without sticks.
        for (size_t i = 0; i < specs.size(); ++i) {
            specs[i].image = m_folder.Image("stick" + std::to_string(i) + ".img", 64 * kMiB);
        }
        ASSERT_TRUE(test::UseSticks(m_folder, specs));
    }

    // Records the selection dialog's calls and answers with `answer` and `choice`.
    void AnswerSelection(int answer, size_t choice) {
        SetSelectDiskHandler(
            [this, answer, choice](const std::vector<char>& candidates, char& chosen) {
                // Noted before answering, so the size of m_offered is the number of times the
                // dialog came up, whatever the answer was.
                m_offered.push_back(candidates);
                // An index past the candidates leaves `chosen` as the caller set it.
                if (choice < candidates.size()) {
                    chosen = candidates[choice];
                }
                return answer;
            });
        // The handler only records and returns, so the lookup carries on to its return value,
        // which the tests check as well.
        SetFatalExitHandler([this](const std::string& message) { m_fatal.push_back(message); });
    }

    test::StickFolder m_folder;
    std::vector<std::vector<char>> m_offered;
    std::vector<std::string> m_fatal;
};

TEST_F(DiscoveryTest, OneStickIsTakenWithoutAskingAndKeptForTheProcess) {
    struct Case {
        bool fixed;
    };
    // Both kinds of drive count as a stick. Without the forgetting at the end of a round, the
    // second one would get the letter kept by the first and never look at its own table.
    for (const Case c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.fixed ? "USB hard disk" : "removable stick");
        Sticks({{"", "", c.fixed}});
        AnswerSelection(IDOK, 0);
        // Taken now because the table is emptied further down, after which Disks() has no entry to
        // compare with.
        const char expected = Disks().at(0).letter;

        EXPECT_EQ(GetUSBDiskLetter(), expected);
        EXPECT_EQ(g_isUsbHardDisk, c.fixed);
        EXPECT_TRUE(m_offered.empty());
        // Gone from the table, still the answer.
        Sticks({});
        EXPECT_EQ(GetUSBDiskLetter(), expected);
        test::ForgetStickFacts();
    }
}

TEST_F(DiscoveryTest, NoStickGivesZeroWithoutADialog) {
    Sticks({});
    // The handlers are set although neither should run: a dialog or a fatal message would then
    // leave a trace for the checks below.
    AnswerSelection(IDOK, 0);
    EXPECT_EQ(GetUSBDiskLetter(), 0);
    EXPECT_TRUE(m_offered.empty());
    EXPECT_TRUE(m_fatal.empty());
}

TEST_F(DiscoveryTest, TwoSticksAreOfferedInLetterOrderAndTheChoiceIsKept) {
    // The first stick is a hard disk and the second, which index 1 picks, is removable. A flag
    // taken from the first candidate would therefore show up as true.
    Sticks({{"", "A1", true}, {"", "B2", false}});
    AnswerSelection(IDOK, 1);
    const char first = Disks().at(0).letter;
    const char second = Disks().at(1).letter;

    EXPECT_EQ(GetUSBDiskLetter(), second);
    ASSERT_EQ(m_offered.size(), 1u);
    EXPECT_EQ(m_offered[0], (std::vector<char>{first, second}));
    EXPECT_EQ(g_usbDiskLetter, second);
    EXPECT_FALSE(g_isUsbHardDisk);  // the chosen one is removable
    EXPECT_TRUE(m_fatal.empty());
    // Both got their disk numbers on the way.
    EXPECT_EQ(GetDiskNumber(first), Disks().at(0).number);
    // Asking again is answered from the kept letter, so the count of dialogs stays at one.
    EXPECT_EQ(GetUSBDiskLetter(), second);
    EXPECT_EQ(m_offered.size(), 1u);
}

TEST_F(DiscoveryTest, CancellingTheChoiceEndsTheProgramWithZero) {
    Sticks({{"", "A1", false}, {"", "B2", false}});
    // The handler still fills in the first letter, yet the result must be 0: the answer decides,
    // not the letter left in `chosen`.
    AnswerSelection(IDCANCEL, 0);
    EXPECT_EQ(GetUSBDiskLetter(), 0);
    EXPECT_EQ(m_offered.size(), 1u);
    EXPECT_EQ(m_fatal, (std::vector<std::string>{"用户取消!"}));
}

TEST_F(DiscoveryTest, WithoutAFrontEndTheChoiceIsCancelledAndTheErrorShown) {
    Sticks({{"", "", false}, {"", "", false}});
    // This test sets no handlers of its own, so the cancellation has to arrive as an error
    // message, which the sink catches.
    test::RecordingMessageSink sink;
    EXPECT_EQ(GetUSBDiskLetter(), 0);
    const auto shown = sink.entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_EQ(shown[0].text, MessageText::Fixed("用户取消!"));
}

// The miss has to come first: had -1 been remembered, the lookup after the stick appears would
// return it again.
TEST_F(DiscoveryTest, DiskNumberIsCachedAndFailuresAreNot) {
    // No drive at the stick's letter yet: -1, and nothing remembered.
    Sticks({});
    const char letter = 'D';  // the table's first letter
    EXPECT_EQ(GetDiskNumber(letter), -1);
    Sticks({{"", "", false}});
    // Ties the fixed letter to the new stick; otherwise the lookups before and after would concern
    // different drives.
    ASSERT_EQ(Disks().at(0).letter, letter);
    const int number = Disks().at(0).number;
    EXPECT_EQ(GetDiskNumber(letter), number);

    // The stick leaves the table: the cached number stays, and so do its paths.
    Sticks({});
    EXPECT_EQ(GetDiskNumber(letter), number);
    EXPECT_EQ(GetUSBDDiskPath(letter), "\\\\.\\PhysicalDrive" + std::to_string(number));

    // With the cached number dropped, the next lookup has to open the drive again and fails, since
    // the table is empty. The log is watched from here on, so the line found belongs to this
    // attempt.
    ClearDiskNumberCache();
    test::LogTail log;
    EXPECT_EQ(GetDiskNumber(letter), -1);
    EXPECT_NE(log.Text().find("Create File \\\\.\\D: error:"), std::string::npos) << log.Text();
}

TEST_F(DiscoveryTest, DiskPathsCarryTheDiskNumberOrAreEmpty) {
    Sticks({{"", "", false}, {"", "", true}});
    for (const DiskEntry& disk : Disks()) {
        const std::string n = std::to_string(disk.number);
        EXPECT_EQ(GetUSBDDiskPath(disk.letter), "\\\\.\\PhysicalDrive" + n);
        EXPECT_EQ(GetUSBDDiskPathForDriver(disk.letter), "\\Device\\Harddisk" + n + "\\Partition0");
    }
    test::LogTail log;
    EXPECT_EQ(GetUSBDDiskPath('Y'), "");
    EXPECT_EQ(GetUSBDDiskPathForDriver('Y'), "");
    EXPECT_NE(log.Text().find("get disk number error"), std::string::npos);
}

TEST_F(DiscoveryTest, TotalSizeIsTheImageSizeInSectorsOf512) {
    // The second size needs more than 32 bits: 16 GiB + 512 is 17179869696, which cut to 32 bits
    // would be 512. The odd sector also shows that nothing is rounded to a larger unit. Facts are
    // not forgotten between the rounds, so a size kept from the first would fail the second.
    for (const uint64_t size : {64 * kMiB, 16 * test::kGiB + 512}) {
        SCOPED_TRACE(size);
        const std::string image = m_folder.Image("sized.img", size);
        ASSERT_TRUE(test::UseSticks(m_folder, {{image, "", false}}));
        uint64_t total = 0;
        uint32_t bytesPerSector = 0;
        ASSERT_TRUE(GetDiskTotalSize(Disks().at(0).letter, total, &bytesPerSector));
        EXPECT_EQ(total, size);
        EXPECT_EQ(bytesPerSector, 512u);
    }
    uint64_t total = 0;
    EXPECT_FALSE(GetDiskTotalSize('Y', total));
}

TEST_F(DiscoveryTest, SerialComesFromTheInstanceIdOfTheStick) {
    Sticks({{"", "0123ABCD", false}, {"", "", false}, {"", "AA0000000000123456", true}});
    EXPECT_EQ(GetUSBDiskSerial(Disks().at(0).letter), "0123ABCD");
    // A stick without a serial and a letter without a drive both give an empty string, so the
    // result alone cannot tell them apart.
    EXPECT_EQ(GetUSBDiskSerial(Disks().at(1).letter), "");
    EXPECT_EQ(GetUSBDiskSerial(Disks().at(2).letter), "AA0000000000123456");
    EXPECT_EQ(GetUSBDiskSerial('Y'), "");
}

TEST_F(DiscoveryTest, InstanceIdIsFoundOnlyForDiskDrivesOfTheTable) {
    Sticks({{"", "0123ABCD", false}});
    const DiskEntry& disk = Disks().at(0);
    std::string ntName;
    ASSERT_TRUE(QueryDosDevice(disk.letter, ntName));

    // Filled beforehand so that the call must replace it; the misses below use the same text to
    // show that a failed search leaves the output alone.
    std::string id = "untouched";
    EXPECT_NE(GetDeviceInstanceId(disk.number, DRIVE_REMOVABLE, ntName, id), 0u);
    EXPECT_EQ(SerialFromInstanceId(id), "0123ABCD");

    struct Case {
        int number;
        int driveType;
        std::string ntName;
    };
    // Each row changes one argument of the successful call above, so the drive type, the device
    // name and the disk number are each shown to matter on their own.
    const Case misses[] = {
        {disk.number, DRIVE_CDROM, ntName},
        {disk.number, DRIVE_REMOTE, ntName},
        {disk.number, DRIVE_REMOVABLE, "\\Device\\Floppy0"},
        {disk.number + 7, DRIVE_REMOVABLE, ntName},
    };
    for (const Case& c : misses) {
        std::string untouched = "untouched";
        EXPECT_EQ(GetDeviceInstanceId(c.number, c.driveType, c.ntName, untouched), 0u)
            << c.driveType << " " << c.ntName;
        EXPECT_EQ(untouched, "untouched");
    }
}

// The table's sysfs here is empty, so no block device stands behind the program's file
// system: undecidable, which counts as a stick (relaunching needlessly is harmless).
TEST_F(DiscoveryTest, ARunFromAnUndecidableDiskCountsAsFromAStick) {
    Sticks({{"", "0123ABCD", false}});
    EXPECT_TRUE(IsRunFromUSBDisk());
}

// The test program has no folder of libraries beside it: its file and the two texts that go
// beside it on a share.
TEST(AppFileSizeTest, IsTheSizeOfTheRunningProgramsCopy) {
    const std::string self = CurrentExecutablePath();
    struct stat info {};
    ASSERT_EQ(stat(self.c_str(), &info), 0);
    const std::string name = FileNamePart(self);
    const uint64_t copy = static_cast<uint64_t>(info.st_size) + LauncherText(name).size() +
                          DesktopEntryText(name).size();
    // The sum is made in 64 bits and compared by its low 32, the range the function reports: a
    // copy of 4 GiB + 10 bytes would be expected as 10.
    EXPECT_EQ(GetCurrentAppFileSize(), copy & 0xFFFFFFFFu);
}

}  // namespace
}  // namespace quvo

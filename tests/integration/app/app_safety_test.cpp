// The real program on a stick whose record or service fails it: only an explicit answer may
// recreate or delete the area, a failed request offers neither, and the partition table's
// offset finds an area whose record lost it. The stick's bytes are compared around each run.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "AppFlowSupport.h"
#include "CiSkip.h"
#include "QuvoProcess.h"
#include "ToolRunner.h"
#include "disk/StickLayout.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 96;
constexpr size_t kOffsetField = 512 + 8;  // the record's area start, in sector 1
constexpr const char* kOtherError = "Other error.";
constexpr const char* kRecordRestored = "磁盘信息出现错误,已经成功恢复";

uint64_t RecordOffset(const std::string& stick) {
    const std::string bytes = ReadFile(stick);
    uint64_t offset = 0;
    std::memcpy(&offset, bytes.data() + kOffsetField, sizeof offset);
    return offset;
}

void SetRecordOffset(const std::string& stick, uint64_t offset) {
    const int fd = ::open(stick.c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, &offset, sizeof offset, kOffsetField), 8);
    ::close(fd);
}

class AppSafetyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        stick = world.MakeStick("stick.img", kStickMib);
        ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
        rightOffset = RecordOffset(stick);
    }

    AppWorld world;
    std::string stick;
    uint64_t rightOffset = 0;
};

// A damaged offset past the disk's end or inside it: the wrong-password question comes, and
// every way of closing it leaves the stick as it was and the window with nothing mounted.
TEST_F(AppSafetyTest, AClosedQuestionChangesNothing) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;  // to the question; then the input ends
    };
    const Case cases[] = {
        {":cancel", {":cancel"}},
        {"Enter asks again, then the input ends", {""}},
        {"the input ends", {}},
    };
    const uint64_t damaged[] = {kStickMib * MB + 512 * 1024, rightOffset - 4 * MB};
    for (const uint64_t offset : damaged) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << offset << ": " << c.name);
            SetRecordOffset(stick, offset);
            const std::string before = ReadFile(stick);
            QuvoProcess quvo(world, StickArguments(stick));
            quvo.Answer({"not the password"});
            ASSERT_TRUE(quvo.WaitForOutput(kPasswordError)) << quvo.output();
            quvo.Answer(c.answers);
            quvo.CloseInput();
            EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
            EXPECT_EQ(quvo.Count(kPasswordError), 1u) << quvo.output();
            // Enter is no answer here: the question is asked again.
            EXPECT_EQ(quvo.Count("Answer y or n."), c.answers == std::vector<std::string>{""})
                << quvo.output();
            EXPECT_EQ(quvo.output().find(kCreatedRestart), std::string::npos) << quvo.output();
            EXPECT_EQ(quvo.output().find("Setting encrypted block size"), std::string::npos);
            EXPECT_TRUE(ReadFile(stick) == before) << "the stick changed";
        }
    }
}

// The right password at a damaged offset opens the area where the partition table puts it,
// and the record is mended; nothing else on the stick changes.
TEST_F(AppSafetyTest, TheTablesOffsetOpensAnAreaWhoseRecordLostIt) {
    for (const uint64_t offset : {kStickMib * MB + 512 * 1024, rightOffset - 4 * MB}) {
        SCOPED_TRACE(offset);
        SetRecordOffset(stick, offset);
        std::string before = ReadFile(stick);
        QuvoProcess quvo(world, StickArguments(stick));
        quvo.Answer({kPassword});
        ASSERT_TRUE(quvo.WaitForOutput(kRecordRestored)) << quvo.output();
        quvo.Answer({""});
        ASSERT_TRUE(quvo.WaitForOutput(kOpenedNotice)) << quvo.output();
        ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
        quvo.Answer({"x", "y"});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
        EXPECT_EQ(quvo.output().find(kPasswordError), std::string::npos) << quvo.output();
        EXPECT_EQ(RecordOffset(stick), rightOffset);
        // Only the record's offset changed: in sector 1 and in the copy in the last sector.
        std::string after = ReadFile(stick);
        for (const size_t at : {size_t{512}, after.size() - 512}) {
            std::memcpy(before.data() + at + 8, &rightOffset, sizeof rightOffset);
        }
        // The settings block's copy may be saved again on the way out; it is not compared.
        for (const size_t at : {size_t{1024}, after.size() - 1024}) {
            std::memset(before.data() + at, 0, 512);
            std::memset(after.data() + at, 0, 512);
        }
        // S: was opened (its label is set then): the area's own bytes are not compared.
        uint64_t areaSize = 0;
        std::memcpy(&areaSize, after.data() + 512 + 16, sizeof areaSize);
        ASSERT_GT(areaSize, 0u);
        ASSERT_LE(rightOffset + areaSize, after.size());
        for (std::string* bytes : {&before, &after}) {
            bytes->replace(rightOffset, areaSize, areaSize, '\0');
        }
        EXPECT_TRUE(after == before) << "more than the record changed outside the area";
    }
}

// A mount request that fails in the service (here the device is busy) is no answer about the
// area: its error is shown, and nothing is offered that would recreate or delete it.
TEST_F(AppSafetyTest, AFailedMountRequestOffersNoRecreateOrDelete) {
    const int held = ::open(stick.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    const std::string before = ReadFile(stick);
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(std::strerror(EBUSY))) << quvo.output();
    quvo.Answer({""});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    quvo.CloseInput();
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    ::close(held);
    EXPECT_EQ(quvo.output().find(kPasswordError), std::string::npos) << quvo.output();
    EXPECT_EQ(quvo.output().find(kOtherError), std::string::npos) << quvo.output();
    EXPECT_EQ(quvo.output().find("错误代码"), std::string::npos) << quvo.output();
    EXPECT_TRUE(ReadFile(stick) == before) << "the stick changed";
}

// The same stick under another runtime folder (another user, or sudo): the second program is
// told the first one runs and changes nothing, however its questions would be answered.
TEST_F(AppSafetyTest, ASecondProgramOnTheStickChangesNothing) {
    QuvoProcess first(world, StickArguments(stick));
    ASSERT_TRUE(first.WaitForOutput("Password:")) << first.output();
    const std::string before = ReadFile(stick);
    AppWorld other;
    const RunResult second =
        RunQuvo(other, StickArguments(stick), std::vector<std::string>(12, ""));
    EXPECT_NE(second.output.find("Software is running!"), std::string::npos) << second.output;
    EXPECT_NE(second.output.find(stick), std::string::npos) << "the note names the stick";
    EXPECT_EQ(second.output.find("Password:"), std::string::npos) << second.output;
    EXPECT_TRUE(ReadFile(stick) == before) << "the stick changed";
    // The first one goes on undisturbed.
    first.Answer({kPassword});
    ASSERT_TRUE(first.WaitForOutput(kMainMenu)) << first.output();
    first.Answer({"x", "y"});
    EXPECT_EQ(first.Wait(), 0) << first.output();
}

// A stick moved away while the password is asked: no mount, no question, nothing written.
TEST_F(AppSafetyTest, AStickGoneDuringThePasswordEndsTheFlowQuietly) {
    QuvoProcess quvo(world, StickArguments(stick));
    ASSERT_TRUE(quvo.WaitForOutput("Password:")) << quvo.output();
    const std::string moved = stick + ".moved";
    ASSERT_EQ(::rename(stick.c_str(), moved.c_str()), 0);
    const std::string before = ReadFile(moved);
    quvo.Answer({kPassword});
    quvo.CloseInput();
    EXPECT_NE(quvo.Wait(), -1) << quvo.output();
    for (const char* text : {kPasswordError, kOtherError, "错误代码", kOpenedNotice}) {
        EXPECT_EQ(quvo.output().find(text), std::string::npos) << text << "\n" << quvo.output();
    }
    struct stat folder {};
    EXPECT_FALSE(::stat(world.DriveFolder().c_str(), &folder) == 0 && S_ISDIR(folder.st_mode));
    EXPECT_TRUE(ReadFile(moved) == before) << "the stick changed";
}

// A stick too small for the program's share and 5 MB is refused as the create dialog opens.
TEST_F(AppSafetyTest, ASmallStickIsRefusedBeforeAnyQuestionThatWrites) {
    const std::string small = world.MakeStick("small.img", 44);
    const RunResult run = RunQuvo(world, StickArguments(small), {"y", "", "", "", ""});
    EXPECT_NE(run.output.find("This USB stick is too small"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Total Size (MB)"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Password:"), std::string::npos) << run.output;
    EXPECT_EQ(ReadFile(small), std::string(44 * MB, '\0')) << "the stick changed";
}

// A write-protected stick opens read-only with a note; every command that would change the
// stick is refused with the same note, and nothing on it changes.
TEST_F(AppSafetyTest, AWriteProtectedStickOpensReadOnlyAndRefusesChanges) {
    if (::geteuid() != 0 || !ToolPresent("chattr")) {
        SKIP_OR_FAIL_UNDER_CI() << "making the image immutable needs root and chattr";
    }
    ASSERT_EQ(RunTool({"chattr", "+i", stick}).exitCode, 0);
    struct Mutable {
        std::string path;
        ~Mutable() { RunTool({"chattr", "-i", path}); }
    } restore{stick};
    const std::string before = ReadFile(stick);
    const char* note = "This USB stick is write-protected.";
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(note)) << quvo.output();
    quvo.Answer({""});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    EXPECT_FALSE(WriteFile(world.DriveFolder() + "/new.txt", "refused")) << "S: is read-only";
    size_t notes = 1;
    for (const char* command : {"d", "c", "p"}) {
        SCOPED_TRACE(command);
        quvo.Answer({command});
        ASSERT_TRUE(quvo.WaitForCount(note, ++notes)) << quvo.output();
        const size_t menus = quvo.Count(kMainMenu);
        quvo.Answer({""});
        ASSERT_TRUE(quvo.WaitForCount(kMainMenu, menus + 1)) << quvo.output();
    }
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_EQ(quvo.Count("Are you sure?\n"), 1u) << "only the exit question was asked";
    EXPECT_EQ(quvo.Count("Password:"), 1u) << quvo.output();
    EXPECT_TRUE(ReadFile(stick) == before) << "the stick changed";
}

}  // namespace
}  // namespace quvo::test

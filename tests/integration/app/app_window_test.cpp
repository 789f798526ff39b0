// The main window's commands through the terminal front end on virtual sticks: change
// password, delete (with a repartition that fails), the option page's read-only flag with
// Enter and Esc on the page, and the removal of the stick or of another device.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "AppFlowSupport.h"
#include "CiSkip.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "ToolRunner.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 96;
constexpr const char* kDeleted = "Deleting encrypted block successful.";
constexpr const char* kRemovedWarning = "The USB stick was removed unexpectedly!";

// A stick with an encrypt area made by a first start, and what a start that opens it runs.
class WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        stick = world.MakeStick("stick.img", kStickMib);
        ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    }

    // Starts quvo, opens S: with `password` and waits for the menu of keys.
    static bool OpenToMenu(QuvoProcess& quvo, const std::string& password = kPassword) {
        quvo.Answer({password});
        return quvo.WaitForOutput(kOpenedNotice) && quvo.WaitForOutput(kMainMenu);
    }

    bool FolderMounted() const {
        struct stat status {};
        return ::stat(world.DriveFolder().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
    }

    AppWorld world;
    std::string stick;
};

TEST_F(WindowTest, ChangePasswordKeepsSClosedAndTheNewPasswordOpensNextTime) {
    const std::string newPassword = "Changed2029word";
    const std::string newHint = "the changed one";
    {
        QuvoProcess quvo(world, StickArguments(stick));
        ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
        quvo.Answer({"p", "y", kPassword, newPassword, newPassword, newHint});
        ASSERT_TRUE(quvo.WaitForOutput("This operation needs to close the encrypted block."))
            << quvo.output();
        ASSERT_TRUE(quvo.WaitForOutput("Password modified successfully.")) << quvo.output();
        quvo.Answer({""});
        // The window stays, S: closed until the next start.
        ASSERT_TRUE(quvo.WaitForOutput("Drive S: is not open.")) << quvo.output();
        EXPECT_FALSE(FolderMounted());
        quvo.Answer({"x", "y"});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    }
    // The old password is refused; the new one opens; the hint is the new one.
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({":hint", kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kPasswordError)) << quvo.output();
    quvo.Answer({"y", newPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kOpenedNotice)) << quvo.output();
    EXPECT_TRUE(FolderMounted());
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_NE(quvo.output().find("Password Hint: " + newHint), std::string::npos) << quvo.output();
}

// The lines fsck.fat -n prints on a share volume this program formatted that are no fault of
// the volume: its version line, the summary, and the complaint about the GBK label (fsck.fat
// compares the label's bytes as signed chars).
bool ExpectedFsckLine(const std::string& line, const std::string& image) {
    for (const char* prefix : {"fsck.fat ", "  Auto-removing label from boot sector.",
                               "Leaving filesystem unchanged.", "Label '"}) {
        if (line.rfind(prefix, 0) == 0) {
            return true;
        }
    }
    return line.empty() || line.rfind(image + ":", 0) == 0;
}

struct DeleteCase {
    const char* name;
    bool stickWritable;  // else the repartition cannot write it and fails
};

class DeleteTest : public WindowTest, public ::testing::WithParamInterface<DeleteCase> {
  protected:
    void TearDown() override {
        if (immutable) {
            RunTool({"chattr", "-i", stick});
        }
    }
    bool immutable = false;
};

TEST_P(DeleteTest, SaysOnlyWhatHappened) {
    if (!GetParam().stickWritable && !ToolPresent("chattr")) {
        SKIP_OR_FAIL_UNDER_CI() << "chattr missing";
    }
    QuvoProcess quvo(world, StickArguments(stick));
    ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
    if (!GetParam().stickWritable) {
        // The open S: keeps its own handle; every new writer of the image is refused.
        ASSERT_EQ(RunTool({"chattr", "+i", stick}).exitCode, 0);
        immutable = true;
    }
    const std::string before = ReadFile(stick);
    quvo.Answer({"d", "y"});
    if (!GetParam().stickWritable) {
        // The dismount before the deletion could not write the file system's clean mark, and
        // says so; then nothing could be written, so nothing was: the error alone, and the
        // area still opens.
        ASSERT_TRUE(quvo.WaitForOutput(std::strerror(EPERM))) << quvo.output();
        quvo.Answer({""});
        ASSERT_TRUE(quvo.WaitForOutput("Formatting partition error!")) << quvo.output();
        quvo.Answer({""});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
        EXPECT_EQ(quvo.output().find(kDeleted), std::string::npos) << quvo.output();
        RunTool({"chattr", "-i", stick});
        immutable = false;
        EXPECT_TRUE(ReadFile(stick) == before) << "the stick changed";
        std::string output;
        EXPECT_TRUE(OpenAndRun(
            world, stick, kPassword, [](const std::string&) {}, &output))
            << output;
        return;
    }
    ASSERT_TRUE(quvo.WaitForOutput(kDeleted)) << quvo.output();
    quvo.Answer({""});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_FALSE(FolderMounted());
    EXPECT_EQ(quvo.output().find("Formatting partition error!"), std::string::npos)
        << quvo.output();
    // The share partition spans the stick from sector 63 to its end and checks clean.
    std::string table;
    ASSERT_EQ(RunTool({"sfdisk", "--dump", stick}, &table), 0);
    std::string compact;
    for (const char character : table) {
        if (character != ' ') {
            compact.push_back(character);
        }
    }
    EXPECT_NE(compact.find("start=63,size=196545,type=6"), std::string::npos) << table;
    if (PresentOrFailUnderCi(ToolPresent("fsck.fat"), "fsck.fat")) {
        const std::string share = world.root() + "/share.img";
        ASSERT_EQ(RunTool({"dd", "if=" + stick, "of=" + share, "bs=512", "skip=63", "status=none"})
                      .exitCode,
                  0);
        std::string report;
        const int status = RunTool({"fsck.fat", "-n", share}, &report);
        EXPECT_LE(status, 1) << report;
        std::istringstream lines(report);
        for (std::string line; std::getline(lines, line);) {
            EXPECT_TRUE(ExpectedFsckLine(line, share)) << line << "\n" << report;
        }
    }
    // The next start finds no area.
    const RunResult next = RunQuvo(world, StickArguments(stick), {"n"});
    EXPECT_EQ(next.status, 0);
    EXPECT_NE(next.output.find(kAskCreate), std::string::npos) << next.output;
}

std::string DeleteCaseName(const ::testing::TestParamInfo<DeleteCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Sticks, DeleteTest,
                         ::testing::Values(DeleteCase{"Writable", true},
                                           DeleteCase{"Unwritable", false}),
                         DeleteCaseName);

// The option page: keys typed on it, then whether the next start opens S: read-only.
struct OptionCase {
    const char* name;
    std::vector<std::string> keys;  // after "o"
    size_t pageShowings;            // how often the page was drawn
    bool readOnlyNextTime;
};

class OptionTest : public WindowTest, public ::testing::WithParamInterface<OptionCase> {};

TEST_P(OptionTest, ReadOnlyFlagTakesEffectAtTheNextOpen) {
    {
        QuvoProcess quvo(world, StickArguments(stick));
        ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
        quvo.Answer({"o"});
        ASSERT_TRUE(quvo.WaitForOutput("[ ] Encrypted Block is open as read-only"))
            << quvo.output();
        quvo.Answer(GetParam().keys);
        // Back on the main menu once OK or Cancel was pressed, and only then.
        ASSERT_TRUE(quvo.WaitForCount(kMainMenu, 2)) << quvo.output();
        EXPECT_EQ(quvo.Count("Option keys:"), GetParam().pageShowings) << quvo.output();
        quvo.Answer({"x", "y"});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    }
    bool written = false;
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [&written](const std::string& folder) {
        written = WriteFile(folder + "/probe.txt", "written after the options");
    }));
    EXPECT_EQ(written, !GetParam().readOnlyNextTime);
}

std::string OptionCaseName(const ::testing::TestParamInfo<OptionCase>& param) {
    return param.param.name;
}

// Enter and Esc leave the page as it is: it is drawn again and no button is pressed.
INSTANTIATE_TEST_SUITE_P(
    Keys, OptionTest,
    ::testing::Values(OptionCase{"TickEnterEscOk", {"r", "", "\x1b", "o"}, 4, true},
                      OptionCase{"TickCancel", {"r", "c"}, 2, false},
                      OptionCase{"EnterEscCancel", {"", "\x1b", "c"}, 3, false}),
    OptionCaseName);

// The language key: the list marks the current language; a switch after start-up warns in the
// new language and the menu of keys takes its captions; switching back restores English.
TEST_F(WindowTest, LanguageSwitchChangesTheMenuAndBack) {
    QuvoProcess quvo(world, StickArguments(stick));
    ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
    // The number the list gives `language`, read from the list's line "  N = <language>".
    const auto numberOf = [&quvo](const std::string& language) {
        const std::string& output = quvo.output();
        const size_t at = output.rfind(" = " + language);
        const size_t lineStart = output.rfind('\n', at) + 1;
        return output.substr(lineStart, at - lineStart);
    };
    quvo.Answer({"l"});
    ASSERT_TRUE(quvo.WaitForOutput("Number (Enter: none)> ")) << quvo.output();
    EXPECT_NE(quvo.output().find(" = English (United States)  (current)"), std::string::npos)
        << quvo.output();
    quvo.Answer({numberOf("Español")});
    ASSERT_TRUE(quvo.WaitForOutput("algunos textos se actualizarán")) << quvo.output();
    quvo.Answer({""});
    ASSERT_TRUE(quvo.WaitForOutput("p = Cambiar la contraseña del bloque cifrado"))
        << quvo.output();

    quvo.Answer({"l"});
    ASSERT_TRUE(quvo.WaitForCount("Number (Enter: none)> ", 2)) << quvo.output();
    EXPECT_NE(quvo.output().find(" = Español  (current)"), std::string::npos) << quvo.output();
    quvo.Answer({numberOf("English (United States)")});
    ASSERT_TRUE(quvo.WaitForOutput("Note: Some character update will take effect"))
        << quvo.output();
    quvo.Answer({""});
    ASSERT_TRUE(quvo.WaitForCount("p = Modify encrypted block password", 2)) << quvo.output();
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
}

// The language chosen is saved as the main window ends (here by the end of its input, which
// asks nothing) and is the next start's.
TEST_F(WindowTest, TheLanguageChosenIsTheNextStarts) {
    constexpr const char* kSpanishMenu = "p = Cambiar la contraseña del bloque cifrado";
    {
        QuvoProcess quvo(world, StickArguments(stick));
        ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
        EXPECT_EQ(quvo.output().find(kSpanishMenu), std::string::npos);
        quvo.Answer({"l"});
        ASSERT_TRUE(quvo.WaitForOutput("Number (Enter: none)> ")) << quvo.output();
        const std::string& output = quvo.output();
        const size_t at = output.rfind(" = Español");
        const size_t lineStart = output.rfind('\n', at) + 1;
        quvo.Answer({output.substr(lineStart, at - lineStart)});
        ASSERT_TRUE(quvo.WaitForOutput("algunos textos se actualizarán")) << quvo.output();
        quvo.Answer({""});
        ASSERT_TRUE(quvo.WaitForOutput(kSpanishMenu)) << quvo.output();
        quvo.CloseInput();
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    }
    QuvoProcess quvo(world, StickArguments(stick));
    ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
    EXPECT_NE(quvo.output().find(kSpanishMenu), std::string::npos) << quvo.output();
    quvo.CloseInput();
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
}

// Removal while S: is open: the stick's image unlinked (its held handle reports it), moved
// away (the letter table loses it), another stick moved away, or the stick's share volume,
// mounted before the start, unmounted (the volume-dismount event).
enum class Removed { StickUnlinked, StickMoved, OtherStickMoved, ShareUnmounted };

struct RemovalCase {
    const char* name;
    Removed removed;
    bool ends;
    bool warns;
};

// Mounts the stick's share partition (from sector 63) through a loop device. Where the
// kernel has no FAT driver the partition is made an ext4 file system first: the program
// reads nothing of the share while it runs, and only the mount and its end matter here.
bool MountShareArea(const std::string& stick, const std::string& folder) {
    if (RunTool({"mount", "-o", "loop,offset=32256", stick, folder}).exitCode == 0) {
        return true;
    }
    uint8_t entry[16] = {};
    FILE* file = std::fopen(stick.c_str(), "rb");
    const bool read = file != nullptr && std::fseek(file, 446, SEEK_SET) == 0 &&
                      std::fread(entry, 1, sizeof entry, file) == sizeof entry;
    if (file != nullptr) {
        std::fclose(file);
    }
    const uint64_t sectors = uint64_t{entry[12]} | uint64_t{entry[13]} << 8 |
                             uint64_t{entry[14]} << 16 | uint64_t{entry[15]} << 24;
    if (!read || sectors == 0) {
        return false;
    }
    const std::string bytes = std::to_string(sectors * 512);
    return RunTool({"mkfs.ext4", "-q", "-F", "-E", "offset=32256,nodiscard", stick,
                    std::to_string(sectors / 2) + "k"})
                   .exitCode == 0 &&
           RunTool(
               {"mount", "-t", "ext4", "-o", "loop,offset=32256,sizelimit=" + bytes, stick, folder})
                   .exitCode == 0;
}

class RemovalTest : public WindowTest, public ::testing::WithParamInterface<RemovalCase> {};

TEST_P(RemovalTest, EndsOnlyForTheStick) {
    const std::string other = world.MakeStick("other.img", 16);
    const std::string shareFolder = world.root() + "/share";
    if (GetParam().removed == Removed::ShareUnmounted) {
        ASSERT_EQ(::mkdir(shareFolder.c_str(), 0700), 0);
        if (!MountShareArea(stick, shareFolder)) {
            SKIP_OR_FAIL_UNDER_CI() << "this machine cannot mount the share area";
        }
    }
    std::vector<std::string> arguments = StickArguments(stick);
    arguments.insert(arguments.end(), {"--stick", other + ",serial=OTHER002"});
    QuvoProcess quvo(world, arguments);
    quvo.Answer({"1"});  // two sticks: the first one is chosen
    ASSERT_TRUE(OpenToMenu(quvo)) << quvo.output();
    ASSERT_TRUE(FolderMounted());
    switch (GetParam().removed) {
        case Removed::StickUnlinked:
            ASSERT_EQ(::unlink(stick.c_str()), 0);
            break;
        case Removed::StickMoved:
            ASSERT_EQ(::rename(stick.c_str(), (stick + ".pulled").c_str()), 0);
            break;
        case Removed::OtherStickMoved:
            ASSERT_EQ(::rename(other.c_str(), (other + ".pulled").c_str()), 0);
            break;
        case Removed::ShareUnmounted:
            ASSERT_EQ(RunTool({"umount", shareFolder}).exitCode, 0);
            break;
    }
    if (GetParam().warns) {
        ASSERT_TRUE(quvo.WaitForOutput(kRemovedWarning, std::chrono::seconds(30))) << quvo.output();
        EXPECT_FALSE(FolderMounted());
        quvo.Answer({""});
    }
    if (GetParam().ends) {
        EXPECT_EQ(quvo.Wait(std::chrono::seconds(30)), 0) << quvo.output();
        EXPECT_FALSE(FolderMounted());
    } else {
        // The drive lines are written and the window goes on.
        for (int tries = 0;
             tries < 60 && ReadFile(world.logPath()).find("Driver :") == std::string::npos;
             ++tries) {
            ::usleep(100 * 1000);
        }
        EXPECT_NE(ReadFile(world.logPath()).find("Driver :"), std::string::npos);
        EXPECT_TRUE(FolderMounted());
        quvo.Answer({"x", "y"});
        EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    }
    EXPECT_EQ(quvo.output().find(kRemovedWarning) != std::string::npos, GetParam().warns)
        << quvo.output();
    const std::string log = ReadFile(world.logPath());
    // Only the remove-complete event lists the drives.
    EXPECT_EQ(
        log.find("Driver :") != std::string::npos,
        GetParam().removed == Removed::StickMoved || GetParam().removed == Removed::OtherStickMoved)
        << log;
}

std::string RemovalCaseName(const ::testing::TestParamInfo<RemovalCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(
    Devices, RemovalTest,
    ::testing::Values(RemovalCase{"StickUnlinked", Removed::StickUnlinked, true, false},
                      RemovalCase{"StickMoved", Removed::StickMoved, true, true},
                      RemovalCase{"OtherStickMoved", Removed::OtherStickMoved, false, false},
                      RemovalCase{"ShareUnmounted", Removed::ShareUnmounted, true, false}),
    RemovalCaseName);

}  // namespace
}  // namespace quvo::test

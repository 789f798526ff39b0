// The real quvo program on virtual sticks through the terminal front end: first start and
// creation, opening, files kept across starts, wrong passwords, recreation, the create
// command, and the ways the main window ends (app_window_test: the other commands).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "AppFlowSupport.h"
#include "IndependentFat.h"
#include "MinfoLabel.h"
#include "QuvoProcess.h"
#include "ServiceTestSupport.h"
#include "ToolRunner.h"

namespace quvo::test {
namespace {

constexpr uint64_t kStickMib = 96;

class AppFlowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(world.root().empty());
        ASSERT_FALSE(world.runtimeDir().empty());
        stick = world.MakeStick("stick.img", kStickMib);
    }

    AppWorld world;
    std::string stick;
};

// The service presents a mounted drive as a folder under its drives mount.
bool FolderMounted(const AppWorld& world) {
    struct stat status {};
    return ::stat(world.DriveFolder().c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

class FirstStartTest : public AppFlowTest, public ::testing::WithParamInterface<FileSystem> {};

TEST_P(FirstStartTest, OffersToCreateThenOpensDriveS) {
    QuvoProcess quvo(world, StickArguments(stick));
    ASSERT_TRUE(quvo.WaitForOutput(kAskCreate)) << quvo.output();
    quvo.Answer({"y"});
    quvo.Answer(CreateDialogAnswers(GetParam()));
    ASSERT_TRUE(quvo.WaitForOutput("Password:")) << quvo.output();
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kOpenedNotice)) << quvo.output();
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    if (GetParam() == FileSystem::Fat32) {
        // The folder of drive S: takes a file while the program runs.
        ASSERT_TRUE(FolderMounted(world));
        EXPECT_TRUE(WriteFile(world.DriveFolder() + "/first.txt", "written at first start"));
        EXPECT_EQ(ReadFile(world.DriveFolder() + "/first.txt"), "written at first start");
    }
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_FALSE(FolderMounted(world));
    EXPECT_EQ(quvo.Count(kAskCreate), 1u);
    // What the NTFS formatter prints goes to the log, not between the program's own lines.
    EXPECT_EQ(quvo.output().find("mkntfs"), std::string::npos) << quvo.output();
    EXPECT_EQ(ReadFile(world.logPath()).find("mkntfs: ") != std::string::npos,
              GetParam() == FileSystem::Ntfs);
}

std::string FileSystemName(const ::testing::TestParamInfo<FileSystem>& param) {
    return param.param == FileSystem::Fat32 ? "Fat32" : "Ntfs";
}

INSTANTIATE_TEST_SUITE_P(FileSystems, FirstStartTest,
                         ::testing::Values(FileSystem::Fat32, FileSystem::Ntfs), FileSystemName);

TEST_F(AppFlowTest, FileInDriveSStaysAcrossStarts) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [](const std::string& folder) {
        EXPECT_TRUE(WriteFile(folder + "/kept.txt", "kept across starts"));
    }));
    // The next start asks for the password, not to create; the stored hint is offered.
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({":hint", kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    EXPECT_EQ(ReadFile(world.DriveFolder() + "/kept.txt"), "kept across starts");
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0);
    EXPECT_EQ(quvo.output().find(kAskCreate), std::string::npos) << quvo.output();
    EXPECT_NE(quvo.output().find(std::string("Password Hint: ") + kHint), std::string::npos)
        << quvo.output();
}

TEST_F(AppFlowTest, WrongPasswordAsksAgainThenOpens) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({"not the password"});
    ASSERT_TRUE(quvo.WaitForOutput(kPasswordError)) << quvo.output();
    quvo.Answer({"y", kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kOpenedNotice)) << quvo.output();
    ASSERT_TRUE(FolderMounted(world));
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0);
    EXPECT_EQ(quvo.Count(kPasswordError), 1u);
}

TEST_F(AppFlowTest, NoOnWrongPasswordRecreatesTheArea) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [](const std::string& folder) {
        EXPECT_TRUE(WriteFile(folder + "/old.txt", "from the old area"));
    }));
    const std::string newPassword = "Another2027pass";
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({"wrong guess"});
    ASSERT_TRUE(quvo.WaitForOutput(kPasswordError)) << quvo.output();
    quvo.Answer({"n"});
    quvo.Answer(CreateDialogAnswers(FileSystem::Fat32, newPassword));
    ASSERT_TRUE(quvo.WaitForOutput(kCreatedRestart)) << quvo.output();
    quvo.Answer({""});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();

    bool oldFileThere = true;
    ASSERT_TRUE(OpenAndRun(world, stick, newPassword, [&oldFileThere](const std::string& folder) {
        struct stat status {};
        oldFileThere = ::stat((folder + "/old.txt").c_str(), &status) == 0;
    }));
    EXPECT_FALSE(oldFileThere);
}

// Closing the main window without the Exit question still dismounts S: on the way out.
struct CloseCase {
    const char* name;
    bool endOfInput;  // else SIGTERM
};

class CloseTest : public AppFlowTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(CloseTest, DismountsAndEnds) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    ASSERT_TRUE(FolderMounted(world));
    if (GetParam().endOfInput) {
        quvo.CloseInput();
    } else {
        quvo.Signal(SIGTERM);
    }
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_FALSE(FolderMounted(world));
    EXPECT_EQ(quvo.output().find("Are you sure to exit?"), std::string::npos);
}

std::string CloseCaseName(const ::testing::TestParamInfo<CloseCase>& param) {
    return param.param.name;
}

INSTANTIATE_TEST_SUITE_P(Ways, CloseTest,
                         ::testing::Values(CloseCase{"EndOfInput", true},
                                           CloseCase{"Sigterm", false}),
                         CloseCaseName);

TEST_F(AppFlowTest, CreateCommandMakesANewArea) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    const std::string newPassword = "Fresh2028area";
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    quvo.Answer({"c", "y"});
    quvo.Answer(CreateDialogAnswers(FileSystem::Fat32, newPassword));
    ASSERT_TRUE(quvo.WaitForOutput(kCreatedRestart)) << quvo.output();
    quvo.Answer({""});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    EXPECT_TRUE(OpenAndRun(world, stick, newPassword, nullptr));
}

TEST_F(AppFlowTest, ExitWithAnOpenFileAsksBeforeForcing) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    const std::string path = world.DriveFolder() + "/busy.txt";
    const int busy = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(busy, 0);
    // No to the second question: S: stays; then Yes forces it.
    quvo.Answer({"x", "y", "n"});
    ASSERT_TRUE(quvo.WaitForOutput("Some file is being used.")) << quvo.output();
    ASSERT_TRUE(quvo.WaitForCount(kMainMenu, 2)) << quvo.output();
    EXPECT_TRUE(FolderMounted(world));
    quvo.Answer({"x", "y", "y"});
    EXPECT_EQ(quvo.Wait(), 0) << quvo.output();
    ::close(busy);
    EXPECT_FALSE(FolderMounted(world));
    EXPECT_EQ(quvo.Count("Some file is being used."), 2u);
}

TEST_F(AppFlowTest, ExitQuestionAnsweredNoKeepsDriveS) {
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    QuvoProcess quvo(world, StickArguments(stick));
    quvo.Answer({kPassword});
    ASSERT_TRUE(quvo.WaitForOutput(kMainMenu)) << quvo.output();
    quvo.Answer({"x", "n"});
    ASSERT_TRUE(quvo.WaitForOutput("Are you sure to exit?")) << quvo.output();
    // The menu comes again and S: is still served.
    ASSERT_TRUE(quvo.WaitForCount("Drive S: is open", 2)) << quvo.output();
    EXPECT_TRUE(FolderMounted(world));
    quvo.Answer({"x", "y"});
    EXPECT_EQ(quvo.Wait(), 0);
    EXPECT_FALSE(FolderMounted(world));
}

// Copies the first `bytes` of `source` (the drive's decrypted block view) into `target`.
bool Export(const std::string& source, const std::string& target, size_t bytes) {
    std::ifstream in(source, std::ios::binary);
    std::vector<char> data(bytes);
    in.read(data.data(), static_cast<std::streamsize>(bytes));
    std::ofstream out(target, std::ios::binary);
    out.write(data.data(), in.gcount());
    return in.gcount() > 0 && out.good();
}

struct LabelCase {
    const char* locale;
    const char* codePage;
    const char* label;  // UTF-8
};

class OpenFlowLabelTest : public AppFlowTest, public ::testing::WithParamInterface<LabelCase> {};

// After the open flow S: carries the label of the program's language, in that language's code
// page: read through the service's block view while S: is open and from a decrypted copy.
TEST_P(OpenFlowLabelTest, DriveSCarriesTheLanguagesLabel) {
    if (!ToolPresent("minfo")) {
        if (!MaySkipForMissingTool()) {
            FAIL() << "mtools missing, and CI is set";
        }
        GTEST_SKIP() << "mtools missing";
    }
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    ASSERT_TRUE(CreateAndOpen(world, stick, FileSystem::Fat32));
    // A language of its own: the system's, with no language chosen in the profile yet.
    world.SetVariable("LANG", GetParam().locale);
    world.SetVariable("XDG_CONFIG_HOME", world.root() + "/config-" + GetParam().codePage);
    const std::string exported = world.root() + "/export.img";
    std::string viewLabel;
    ASSERT_TRUE(OpenAndRun(world, stick, kPassword, [&](const std::string&) {
        const std::string view = world.runtimeDir() + "/blk/S";
        viewLabel = MinfoLabel(view, GetParam().codePage);
        EXPECT_TRUE(Export(view, exported, 4 << 20));
    }));
    EXPECT_EQ(viewLabel, GetParam().label);
    EXPECT_EQ(MinfoLabel(exported, GetParam().codePage), GetParam().label);
    EXPECT_EQ(ReadFile(world.logPath()).find("label of the encrypt area error"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Languages, OpenFlowLabelTest,
                         ::testing::Values(LabelCase{"en_US.UTF-8", "CP1252", "QUVO SAFE"},
                                           LabelCase{"zh_CN.UTF-8", "GBK",
                                                     "QUVO\xE5\x8A\xA0\xE5\xAF\x86\xE5\x8C\xBA"}),
                         [](const auto& param) { return std::string(param.param.codePage); });

}  // namespace
}  // namespace quvo::test

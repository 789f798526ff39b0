// The launcher that goes beside the program on a share, run with sh as a user would on a share
// mounted without execute bits, over a stand-in program that reports where it runs; and the
// desktop entry beside it, checked by the desktop-entry validator.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "CiSkip.h"
#include "StickTestSupport.h"
#include "disk/ProgramFiles.h"
#include "platform/Environment.h"

namespace quvo {
namespace {

void Write(const std::string& path, const std::string& text, mode_t mode) {
    std::ofstream(path, std::ios::binary) << text;
    ASSERT_EQ(::chmod(path.c_str(), mode), 0);
}

class LauncherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!test::HaveTool("sh")) {
            SKIP_OR_FAIL_UNDER_CI() << "no sh";
        }
        // The share as a desktop mounts it: nothing executable. The stand-in program prints
        // its path, its arguments and a library of its bundle.
        m_share = m_folder.File("share");
        const std::string bundle = m_share + "/" + kProgramBundleFolder;
        std::filesystem::create_directories(bundle + "/platforms");
        Write(m_share + "/quvo",
              "#!/bin/sh\n"
              "echo \"ran $0\"\n"
              "for a in \"$@\"; do echo \"arg <$a>\"; done\n"
              "cat \"${0%/*}/" +
                  std::string(kProgramBundleFolder) + "/platforms/libqxcb.so\"\n",
              0644);
        Write(bundle + "/platforms/libqxcb.so", "plugin one\n", 0644);
        Write(m_share + "/quvo.sh", LauncherText("quvo"), 0644);
        m_tmp = m_folder.File("tmp");
        std::filesystem::create_directories(m_tmp);
        m_saved = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
    }
    void TearDown() override {
        if (m_saved.empty()) {
            ::unsetenv("TMPDIR");
        } else {
            ::setenv("TMPDIR", m_saved.c_str(), 1);
        }
    }

    // `sh share/quvo.sh ARGS` from another folder, with TMPDIR as given.
    test::CommandResult Launch(const std::string& tmpdir, const std::string& arguments) {
        ::setenv("TMPDIR", tmpdir.c_str(), 1);
        return test::RunCommand("cd / && sh " + test::Quote(m_share + "/quvo.sh") + " " +
                                arguments);
    }

    // The folder the program itself takes as its temporary folder (so its relaunch stays).
    std::string ProgramsTempFolder() {
        std::string path;
        std::string error;
        EXPECT_TRUE(GetPrivateTempDirectory(path, error)) << error;
        return path;
    }

    test::StickFolder m_folder;
    std::string m_share;
    std::string m_tmp;
    std::string m_saved;
};

TEST_F(LauncherTest, TheProgramRunsFromThePrivateTemporaryFolderWithTheArguments) {
    for (const std::string& tmpdir : {m_tmp, m_tmp + "//"}) {
        SCOPED_TRACE(tmpdir);
        const test::CommandResult run = Launch(tmpdir, "--ui=tty --stick 'a b.img,serial=X'");
        const std::string folder = ProgramsTempFolder();
        EXPECT_EQ(folder, m_tmp + "/quvo-" + std::to_string(::geteuid()));
        EXPECT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output, "ran " + folder +
                                  "/quvo\narg <--ui=tty>\narg <--stick>\narg <a b.img,serial=X>\n"
                                  "plugin one\n");
        struct stat info {};
        ASSERT_EQ(::stat((folder + "/quvo").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
        ASSERT_EQ(::stat(folder.c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0700u);
    }

    // A newer program on the share replaces the copy, its bundle included; a file the older
    // bundle had and the newer lacks is gone.
    const std::string bundle = m_share + "/" + kProgramBundleFolder;
    Write(bundle + "/platforms/libqxcb.so", "plugin two\n", 0644);
    Write(ProgramsTempFolder() + "/" + kProgramBundleFolder + "/stale.so", "old", 0600);
    const test::CommandResult again = Launch(m_tmp, "");
    EXPECT_NE(again.output.find("plugin two"), std::string::npos) << again.output;
    EXPECT_FALSE(
        std::filesystem::exists(ProgramsTempFolder() + "/" + kProgramBundleFolder + "/stale.so"));
}

// Where another user could reach the folder or what lies in it, the launcher starts nothing.
TEST_F(LauncherTest, AFolderOthersCouldReachIsRefused) {
    const std::string folder = m_tmp + "/quvo-" + std::to_string(::geteuid());
    const struct {
        const char* name;
        void (*prepare)(const std::string& folder, const std::string& elsewhere);
    } cases[] = {
        {"open to the group",
         [](const std::string& f, const std::string&) {
             std::filesystem::create_directory(f);
             ::chmod(f.c_str(), 0750);
         }},
        {"a link to a folder elsewhere",
         [](const std::string& f, const std::string& elsewhere) {
             std::filesystem::create_directory(elsewhere);
             ::chmod(elsewhere.c_str(), 0700);
             std::filesystem::create_directory_symlink(elsewhere, f);
         }},
        {"a file", [](const std::string& f, const std::string&) { std::ofstream(f) << "x"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        const std::string elsewhere = m_folder.File("elsewhere");
        std::filesystem::remove_all(elsewhere);
        c.prepare(folder, elsewhere);
        const test::CommandResult run = Launch(m_tmp, "--version");
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output.find("ran "), std::string::npos) << run.output;
        EXPECT_FALSE(std::filesystem::exists(elsewhere + "/quvo"));
    }
}

TEST(DesktopEntryTest, TheEntryIsValid) {
    if (!test::HaveTool("desktop-file-validate")) {
        SKIP_OR_FAIL_UNDER_CI() << "desktop-file-validate missing";
    }
    test::StickFolder folder;
    const std::string entry = folder.File("quvo.desktop");
    std::ofstream(entry) << DesktopEntryText("quvo");
    const test::CommandResult check =
        test::RunCommand("desktop-file-validate " + test::Quote(entry));
    EXPECT_EQ(check.status, 0) << check.output;
    EXPECT_EQ(check.output.find("error"), std::string::npos) << check.output;
    EXPECT_EQ(check.output.find("warning"), std::string::npos) << check.output;
}

}  // namespace
}  // namespace quvo

#include "platform/Environment.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "CiSkip.h"
#include "platform_test_support.h"

namespace quvo {
namespace {

using test::ScopedEnv;
using test::TempDir;

mode_t ModeOf(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 ? (info.st_mode & 07777) : 0;
}

TEST(EnvironmentTest, PrivateDirectoryIsCreatedWithItsParents) {
    TempDir temp;
    const std::string path = temp / "a/b/c";
    std::string error;
    ASSERT_TRUE(EnsurePrivateDirectory(path, error)) << error;
    EXPECT_EQ(ModeOf(temp / "a"), 0700u);
    EXPECT_EQ(ModeOf(path), 0700u);
    EXPECT_TRUE(EnsurePrivateDirectory(path + "/", error)) << error;  // again: still fine
}

TEST(EnvironmentTest, PrivateDirectoryRefusesWhatOthersCouldReach) {
    struct Case {
        std::string name;
        std::function<void(const std::string&, const std::string&)> make;  // (dir, temp)
        std::string reason;
        bool needsRoot;
    };
    const std::vector<Case> cases = {
        {"a link to a private directory",
         [](const std::string& dir, const std::string& temp) {
             test::MakeDirectories(temp + "/target");
             ::chmod((temp + "/target").c_str(), 0700);
             test::MakeLink(temp + "/target", dir);
         },
         "symbolic link", false},
        {"mode 0755",
         [](const std::string& dir, const std::string&) {
             test::MakeDirectories(dir);
             ::chmod(dir.c_str(), 0755);
         },
         "open to other users (mode 0755)", false},
        {"group writable",
         [](const std::string& dir, const std::string&) {
             test::MakeDirectories(dir);
             ::chmod(dir.c_str(), 0770);
         },
         "open to other users", false},
        {"a file", [](const std::string& dir, const std::string&) { test::WriteFile(dir, ""); },
         "not a directory", false},
        {"another owner",
         [](const std::string& dir, const std::string&) {
             test::MakeDirectories(dir);
             ::chmod(dir.c_str(), 0700);
             EXPECT_EQ(::chown(dir.c_str(), test::NobodyUid(), 0), 0);
         },
         "belongs to uid", true},
        {"below a folder everybody may write",
         [](const std::string& dir, const std::string& temp) {
             test::MakeDirectories(temp + "/open");
             ::chmod((temp + "/open").c_str(), 0777);
             (void)dir;
         },
         "writable by everybody", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.needsRoot && !test::PresentOrFailUnderCi(::geteuid() == 0, "root")) {
            continue;
        }
        TempDir temp;
        const std::string dir = c.name.rfind("below", 0) == 0 ? temp / "open/private" : temp / "p";
        c.make(dir, temp.path());
        const mode_t before = ModeOf(dir);
        std::string error;
        EXPECT_FALSE(EnsurePrivateDirectory(dir, error));
        EXPECT_NE(error.find(c.reason), std::string::npos) << error;
        EXPECT_EQ(ModeOf(dir), before) << "refused, not repaired";
    }
    std::string error;
    EXPECT_FALSE(EnsurePrivateDirectory("relative/path", error));
}

TEST(EnvironmentTest, PrivateTempDirectoryIsPerUserUnderTmpdir) {
    TempDir temp;
    ScopedEnv tmpdir("TMPDIR", temp.path());
    std::string path;
    std::string error;
    ASSERT_TRUE(GetPrivateTempDirectory(path, error)) << error;
    EXPECT_EQ(path, temp / ("quvo-" + std::to_string(::geteuid())));
    EXPECT_EQ(ModeOf(path), 0700u);

    // Planted by someone else as a link: refused.
    std::filesystem::remove(path);
    test::MakeDirectories(temp / "planted");
    ::chmod((temp / "planted").c_str(), 0700);
    test::MakeLink(temp / "planted", path);
    EXPECT_FALSE(GetPrivateTempDirectory(path, error));
    EXPECT_NE(error.find("symbolic link"), std::string::npos) << error;
}

TEST(EnvironmentTest, RuntimeDirectoryFollowsUserAndSetting) {
    TempDir temp;
    ScopedEnv runtime("XDG_RUNTIME_DIR", temp / "xdg");
    ScopedEnv tmpdir("TMPDIR", temp.path());
    SetRuntimeDirectory(temp / "chosen");
    EXPECT_EQ(RuntimeDirectory(), temp / "chosen");
    SetRuntimeDirectory("");
    if (::geteuid() == 0) {
        EXPECT_EQ(RuntimeDirectory(), "/run/quvo");  // whatever XDG_RUNTIME_DIR says
    }
    // An ordinary user: the XDG folder, else a folder in the private temporary directory.
    const std::string withXdg = temp / "xdg/quvo";
    const std::string withoutXdg = temp / ("quvo-" + std::to_string(test::NobodyUid()) + "/run");
    const int status = test::RunAsNobody([&] {
        if (RuntimeDirectory() != withXdg) {
            return 1;
        }
        ::unsetenv("XDG_RUNTIME_DIR");
        return RuntimeDirectory() == withoutXdg ? 0 : 2;
    });
    if (status == test::kSkipped) {
        SKIP_OR_FAIL_UNDER_CI() << "cannot run as nobody";
    }
    EXPECT_EQ(status, 0);
}

TEST(EnvironmentTest, ExecutablePathIsThisProgram) {
    const std::string path = CurrentExecutablePath();
    ASSERT_FALSE(path.empty());
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(std::filesystem::path(path).filename(), "platform_tests");
    EXPECT_TRUE(std::filesystem::equivalent(path, "/proc/self/exe"));
}

}  // namespace
}  // namespace quvo

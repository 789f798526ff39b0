// The process's log: its path from the environment and what the start-up writes.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "LogTestSupport.h"
#include "log/Log.h"
#include "log/LogPath.h"

namespace quvo::test {
namespace {

TEST(LogPathTest, PathFromTheEnvironment) {
    const struct {
        LogPathSources sources;
        bool hasLog;
        const char* path;
    } cases[] = {
        {{"/tmp/q/own.log", "/state", "/home/u", false}, true, "/tmp/q/own.log"},
        {{"/tmp/q/own.log", "/state", "/home/u", true}, true, "/tmp/q/own.log"},
        {{"", "/state", "/home/u", false}, false, ""},
        {{"", nullptr, nullptr, true}, false, ""},
        {{nullptr, "/state", "/home/u", true}, true, "/var/log/Velmiror.log"},
        {{nullptr, "/state", "/home/u", false}, true, "/state/quvo/Velmiror.log"},
        {{nullptr, nullptr, "/home/u", false}, true, "/home/u/.local/state/quvo/Velmiror.log"},
        {{nullptr, "", "/home/u", false}, true, "/home/u/.local/state/quvo/Velmiror.log"},
        {{nullptr, "state", "/home/u", false}, true, "/home/u/.local/state/quvo/Velmiror.log"},
        {{nullptr, nullptr, nullptr, false}, false, ""},
        {{nullptr, nullptr, "", false}, false, ""},
    };
    for (const auto& c : cases) {
        char path[256] = "unchanged";
        EXPECT_EQ(LogResolvePath(c.sources, path, sizeof path), c.hasLog) << c.path;
        if (c.hasLog) {
            EXPECT_STREQ(path, c.path);
        }
    }
}

TEST(LogPathTest, NoLogWhenThePathDoesNotFit) {
    const LogPathSources sources{nullptr, "/state", "/home/u", false};
    const std::string full = "/state/quvo/Velmiror.log";
    char path[64];
    EXPECT_FALSE(LogResolvePath(sources, path, full.size()));
    EXPECT_TRUE(LogResolvePath(sources, path, full.size() + 1));
    EXPECT_EQ(path, full);
}

// A static object of another file that logs from its constructor, as other modules' static
// objects may; without the log's priority it would run first, this file being linked first.
struct EarlyLogger {
    EarlyLogger() : sawLog(g_log != nullptr) { LogAt(LOG_INFO, "static object of another file"); }
    bool sawLog;
};
EarlyLogger earlyLogger;

TEST(LogStartupTest, LogExistsBeforeOtherStaticObjects) {
    EXPECT_TRUE(earlyLogger.sawLog);
}

// This program's log was opened before main from QUVO_LOG (set by the test runner, or by
// TestLogEnvironment.cpp when the program runs by hand), made a file of this process's own by
// StickTestLog.cpp: the runner starts the cases in parallel processes.
TEST(LogStartupTest, StaticLogIsOpenAndSaysSo) {
    ASSERT_NE(g_log, nullptr);
    const char* configured = std::getenv("QUVO_LOG");
    ASSERT_NE(configured, nullptr);
    EXPECT_STREQ(g_log->path, configured);
    EXPECT_EQ(LogGetLevel(g_log), LOG_DEBUG);
    EXPECT_EQ(g_log->rotateSize, 20971520);

    // Other runs may append to the same file; this process's own bytes end at its offset.
    const off_t end = lseek(g_log->fd, 0, SEEK_CUR);
    ASSERT_GT(end, 0);
    const std::string own = ReadFile(configured).substr(0, static_cast<size_t>(end));
    const size_t banner = own.rfind(Banner());
    ASSERT_NE(banner, std::string::npos);
    const auto lines = Lines(own.substr(banner + Banner().size()));
    ASSERT_EQ(lines.size(), 2u);
    ASSERT_TRUE(HasStamp(lines[0]) && HasStamp(lines[1]));
    EXPECT_TRUE(IsLineOf(lines[0].substr(kStampLength),
                         "INFO    -  log/KoraLog.cpp:", "LOG System work Fine"))
        << lines[0];
    EXPECT_TRUE(IsLineOf(lines[1].substr(kStampLength),
                         "INFO    -  log/LogStartupTest.cpp:", "static object of another file"))
        << lines[1];
    EXPECT_EQ(own.substr(own.size() - 2), "\r\n");
}

}  // namespace
}  // namespace quvo::test

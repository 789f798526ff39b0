// Opening: banner, folders, appending; rotation at 20 MiB with one backup generation.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "LogTestSupport.h"
#include "log/Log.h"

namespace quvo::test {
namespace {

std::string Backup(const std::string& path) {
    return path + ".bak.log";
}

TEST(LogOpenTest, CreatesFoldersAndFileAndWritesTheBanner) {
    TempFolder folder;
    const std::string path = folder.File("a/b/c/quvo.log");
    LogFile* log = LogOpen(path.c_str(), LOG_ROTATE_SIZE);
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log->path, path.c_str());
    EXPECT_EQ(Banner().size(), 95u);
    EXPECT_EQ(ReadFile(path), Banner());
    struct stat status;
    ASSERT_EQ(stat(path.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    EXPECT_NE(fcntl(log->fd, F_GETFD) & FD_CLOEXEC, 0);
    LogClose(log);
}

TEST(LogOpenTest, AppendsToWhatIsThere) {
    TempFolder folder;
    const std::string path = folder.File("quvo.log");
    MakeFileOfSize(path, 0);
    {
        const int fd = open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_EQ(write(fd, "old\r\n", 5), 5);
        close(fd);
    }
    for (int run = 0; run < 2; ++run) {
        LogClose(LogOpen(path.c_str(), LOG_ROTATE_SIZE));
    }
    EXPECT_EQ(ReadFile(path), "old\r\n" + Banner() + Banner());
}

TEST(LogOpenTest, RotateSizeIsAtLeast1024) {
    TempFolder folder;
    const std::string path = folder.File("quvo.log");
    const struct {
        int asked, kept;
    } cases[] = {{1, 1024}, {1023, 1024}, {1024, 1024}, {4096, 4096}, {LOG_ROTATE_SIZE, 20971520}};
    for (const auto& c : cases) {
        LogFile* log = LogOpen(path.c_str(), c.asked);
        ASSERT_NE(log, nullptr);
        EXPECT_EQ(log->rotateSize, c.kept) << c.asked;
        LogClose(log);
    }
}

// At open the rotation comes before the banner, which then starts the new file.
TEST(LogOpenTest, RotatesAFullFileBeforeTheBanner) {
    const off_t sizes[] = {LOG_ROTATE_SIZE - 1, LOG_ROTATE_SIZE, LOG_ROTATE_SIZE + 1000};
    for (off_t size : sizes) {
        TempFolder folder;
        const std::string path = folder.File("quvo.log");
        MakeFileOfSize(path, size);
        LogFile* log = LogOpen(path.c_str(), LOG_ROTATE_SIZE);
        ASSERT_NE(log, nullptr);
        if (size < LOG_ROTATE_SIZE) {
            EXPECT_FALSE(FileExists(Backup(path))) << size;
            EXPECT_EQ(FileSize(path), size + 95) << size;
        } else {
            EXPECT_EQ(FileSize(Backup(path)), size);
            ASSERT_EQ(FileSize(path), 95) << size;
            EXPECT_EQ(ReadFile(path), Banner());
        }
        LogClose(log);
    }
}

class LogRotateTest : public LogFixture {};

// Every way of writing a line rotates first and keeps errno.
const struct Writer {
    const char* name;
    std::function<void()> write;
} kWriters[] = {
    {"LogAt", [] { LogAt(LOG_INFO, "after %d", 1); }},
    {"LogAtW", [] { LogAtW(LOG_INFO, L"after %d", 1); }},
    {"LogTrace", [] { LogTrace(TRACE_ENTER, "after"); }},
};

TEST_F(LogRotateTest, RotatesAtExactlyTheRotateSizeBeforeTheNextLine) {
    for (const Writer& writer : kWriters) {
        for (off_t size : {off_t{LOG_ROTATE_SIZE - 1}, off_t{LOG_ROTATE_SIZE}}) {
            SCOPED_TRACE(std::string(writer.name) + " at " + std::to_string(size));
            unlink(Backup(LogPath()).c_str());
            ResizeLog(log_, size);
            // The caller's error survives the line, although the rotation's removal of the
            // missing backup fails.
            errno = EACCES;
            writer.write();
            EXPECT_EQ(errno, EACCES);
            const std::string text = ReadFile(LogPath());
            if (size < LOG_ROTATE_SIZE) {
                EXPECT_FALSE(FileExists(Backup(LogPath())));
                ASSERT_GT(static_cast<off_t>(text.size()), size);
                const auto lines = Lines(text.substr(static_cast<size_t>(size)));
                ASSERT_EQ(lines.size(), 1u);
                EXPECT_TRUE(HasStamp(lines[0]));
            } else {
                EXPECT_EQ(FileSize(Backup(LogPath())), size);
                const auto lines = Lines(text);
                ASSERT_EQ(lines.size(), 1u) << "no banner after a rotation";
                EXPECT_TRUE(HasStamp(lines[0]));
                EXPECT_NE(lines[0].find("after"), std::string::npos);
                EXPECT_EQ(text.substr(text.size() - 2), "\r\n");
            }
        }
    }
}

TEST_F(LogRotateTest, SecondRotationLeavesOneBackupHoldingTheNewerGeneration) {
    ResizeLog(log_, LOG_ROTATE_SIZE);
    LogAt(LOG_INFO, "first generation");
    ResizeLog(log_, LOG_ROTATE_SIZE);
    LogAt(LOG_INFO, "second generation");

    EXPECT_EQ(folder_.Names(), (std::vector<std::string>{"test.log", "test.log.bak.log"}));
    const std::string backup = ReadFile(Backup(LogPath()));
    EXPECT_EQ(backup.size(), size_t{LOG_ROTATE_SIZE});
    EXPECT_NE(backup.substr(0, 100).find("first generation"), std::string::npos);
    const auto lines = Lines(ReadFile(LogPath()));
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("second generation"), std::string::npos);
}

TEST_F(LogRotateTest, FailedReopenLeavesAQuietLog) {
    ResizeLog(log_, LOG_ROTATE_SIZE);
    ASSERT_EQ(unlink(LogPath().c_str()), 0);
    ASSERT_EQ(rmdir(folder_.Path().c_str()), 0);

    ::testing::internal::CaptureStdout();
    LogAt(LOG_ERROR, "lost");
    LogAt(LOG_ERROR, "lost too");
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "Could not open file (error " + std::to_string(ENOENT) + ")\n");
    EXPECT_EQ(log_->fd, -1);
    EXPECT_FALSE(FileExists(folder_.Path()));
}

}  // namespace
}  // namespace quvo::test

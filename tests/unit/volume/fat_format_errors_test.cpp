#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <string>
#include <vector>

#include "FatTestSupport.h"
#include "WriterThreadGuard.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"

namespace quvo {
namespace {

using test::MakeLayout;
using test::WriterThreadGuard;

// A descriptor that is closed with the test.
class Fd {
  public:
    explicit Fd(int fd) : m_fd(fd) {}
    ~Fd() {
        if (m_fd >= 0) {
            close(m_fd);
        }
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return m_fd; }

  private:
    int m_fd;
};

std::string Mode(bool threaded) {
    return threaded ? "through the writer thread" : "written directly";
}

TEST(FatFormatErrorsTest, DevicesThatCannotBePositionedGiveSeekFailed) {
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    Fd reader(pipeFds[0]);
    Fd writer(pipeFds[1]);
    FatLayout layout = MakeLayout(2000);
    errno = 0;
    EXPECT_EQ(WriteFatFileSystem(63, layout, writer.get(), nullptr, true), VS_SEEK_FAILED);
    EXPECT_EQ(errno, ESPIPE);

    // This device accepts the call but stays at 0.
    Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
    ASSERT_GE(full.get(), 0);
    errno = 0;
    EXPECT_EQ(WriteFatFileSystem(63, layout, full.get(), nullptr, true), VS_SEEK_FAILED);
    EXPECT_EQ(errno, ESPIPE);
}

// The error of the failing write reaches the caller whether the write was the formatter's own
// or the writer thread's.
TEST(FatFormatErrorsTest, AFailingWriteGivesSystemErrorWithItsErrno) {
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const std::string image = dir.File("read-only.img");
    { test::Image create(image, 2000 * 512); }

    for (bool threaded : {false, true}) {
        SCOPED_TRACE(Mode(threaded));
        WriterThreadGuard thread(threaded);
        FatLayout layout = MakeLayout(2000);

        Fd readOnly(open(image.c_str(), O_RDONLY | O_CLOEXEC));
        errno = 0;
        EXPECT_EQ(WriteFatFileSystem(0, layout, readOnly.get(), nullptr, true), VS_SYSTEM_ERROR);
        EXPECT_EQ(errno, EBADF);

        Fd full(open("/dev/full", O_WRONLY | O_CLOEXEC));
        errno = 0;
        EXPECT_EQ(WriteFatFileSystem(0, layout, full.get(), nullptr, true), VS_SYSTEM_ERROR);
        EXPECT_EQ(errno, ENOSPC);
    }
}

// The boot area, both FATs and the 32 root-directory sectors of FAT12 need 36 sectors, and
// a cluster one more: a smaller volume is refused before anything is written, so nothing
// lands behind it (here: the image does not grow, and its neighbour stays as it was).
TEST(FatFormatErrorsTest, AVolumeTooSmallForItsFileSystemIsRefusedUnwritten) {
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const struct {
        uint32_t sectors;
        bool fits;
    } cases[] = {{0, false}, {1, false}, {34, false}, {36, false}, {37, true}, {2000, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sectors);
        const uint64_t bytes = uint64_t{c.sectors + 1} * 512;  // one sector of neighbour
        test::Image image(dir.File("small-" + std::to_string(c.sectors) + ".img"), bytes);
        ASSERT_TRUE(image.valid());
        FatLayout layout = MakeLayout(c.sectors);
        errno = 0;
        const int status = WriteFatFileSystem(1, layout, image.fd(), nullptr, true);
        if (c.fits) {
            EXPECT_EQ(status, VS_OK);
            EXPECT_EQ(image.Sector(1)[510], 0x55);
        } else {
            EXPECT_EQ(status, VS_SYSTEM_ERROR);
            EXPECT_EQ(errno, ENOSPC);
            EXPECT_EQ(image.Read(0, bytes), std::vector<uint8_t>(bytes, 0));
        }
        EXPECT_EQ(lseek(image.fd(), 0, SEEK_END), static_cast<off_t>(bytes));
    }
}

// A file-size limit stands in for a device that fills up: the first 10 MiB buffer is written,
// the second one fails part of the way in.
TEST(FatFormatErrorsTest, ADeviceThatFillsUpInTheSecondBufferFails) {
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    // 7 GiB: about 14 MiB of FATs, so the last flush writes a second buffer.
    const uint32_t sectors = 14680064;
    for (bool threaded : {false, true}) {
        SCOPED_TRACE(Mode(threaded));
        test::Image image(dir.File("filling.img"), (sectors + 63) * 512ULL);
        ASSERT_TRUE(image.valid());
        WriterThreadGuard thread(threaded);
        FatLayout layout = MakeLayout(sectors);

        rlimit saved{};
        ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
        const rlimit limit{63 * 512 + 12 * 1048576, saved.rlim_max};
        void (*savedHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
        ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
        errno = 0;
        const int status = WriteFatFileSystem(63, layout, image.fd(), nullptr, true);
        const int error = errno;
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);

        EXPECT_EQ(status, VS_SYSTEM_ERROR);
        EXPECT_EQ(error, EFBIG);
        EXPECT_EQ(image.Sector(63)[510], 0x55);  // the first buffer is on the disk
    }
}

TEST(FatFormatErrorsTest, OnlyOneWriterThreadRuns) {
    ASSERT_TRUE(StartWriterThread());
    errno = 0;
    EXPECT_FALSE(StartWriterThread());
    EXPECT_EQ(errno, EBUSY);
    StopWriterThread();
    EXPECT_FALSE(WriterThreadRunning());
    StopWriterThread();  // nothing left to stop
    ASSERT_TRUE(StartWriterThread());
    StopWriterThread();
}

}  // namespace
}  // namespace quvo

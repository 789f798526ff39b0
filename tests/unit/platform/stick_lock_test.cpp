#include "platform/StickLock.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <fstream>

#include "platform_test_support.h"

namespace quvo {
namespace {

using test::TempDir;
using Result = StickLock::Result;

std::string MakeImage(const TempDir& temp, const char* name) {
    const std::string path = temp / name;
    std::ofstream(path) << std::string(4096, '\0');
    return path;
}

int AcquireInChild(const std::string& path) {
    return test::RunInChild([&] {
        StickLock lock;
        return static_cast<int>(lock.Acquire(path));
    });
}

TEST(StickLockTest, OneHolderPerStickWhateverTheProcessOrName) {
    TempDir temp;
    const std::string image = MakeImage(temp, "stick.img");
    const std::string link = temp / "another-name";
    ASSERT_EQ(::symlink(image.c_str(), link.c_str()), 0);
    {
        StickLock first;
        ASSERT_EQ(first.Acquire(image), Result::Acquired);
        StickLock second;
        EXPECT_EQ(second.Acquire(link), Result::HeldElsewhere);
        EXPECT_EQ(AcquireInChild(image), static_cast<int>(Result::HeldElsewhere));
        StickLock other;  // another stick is another lock
        EXPECT_EQ(other.Acquire(MakeImage(temp, "other.img")), Result::Acquired);
    }
    EXPECT_EQ(AcquireInChild(image), static_cast<int>(Result::Acquired));
}

TEST(StickLockTest, TheServicesMountLockDoesNotCount) {
    TempDir temp;
    const std::string image = MakeImage(temp, "stick.img");
    const int mounted = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(mounted, 0);
    ASSERT_EQ(::flock(mounted, LOCK_EX | LOCK_NB), 0);
    StickLock lock;
    EXPECT_EQ(lock.Acquire(image), Result::Acquired);
    // And the other way round: the held stick can still be mounted exclusively.
    ASSERT_EQ(::flock(mounted, LOCK_UN), 0);
    EXPECT_EQ(::flock(mounted, LOCK_EX | LOCK_NB), 0);
    ::close(mounted);
}

TEST(StickLockTest, AMissingStickIsAFailureNotAHolder) {
    TempDir temp;
    StickLock lock;
    errno = 0;
    EXPECT_EQ(lock.Acquire(temp / "gone.img"), Result::Failed);
    EXPECT_EQ(errno, ENOENT);
}

}  // namespace
}  // namespace quvo

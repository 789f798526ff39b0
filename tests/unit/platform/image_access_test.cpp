#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "CiSkip.h"
#include "platform/DriveTable.h"
#include "platform/RawDevice.h"
#include "platform_test_support.h"

// Images the user may not read or may not write. Root reads and writes everything, so these
// run as `nobody` in a child when the tests run as root.
namespace quvo {
namespace {

using test::FakeSystem;
using test::Stick;
using test::TempDir;

// Exit codes of the child: 0 when every step went as expected, else the failed step.
enum Step : int { kOk = 0, kInitResult, kMessage, kOpenWrite, kWriteErrno, kOpenRead, kRead };

class ImageAccessTest : public ::testing::Test {
  protected:
    ImageAccessTest() : fake(temp.path()) {
        test::MakeImage(image, 1024 * 1024);
        // The child's runtime directory must be its own.
        test::MakeDirectories(userDir);
        if (::geteuid() == 0) {
            EXPECT_EQ(::chown(userDir.c_str(), test::NobodyUid(), 0), 0);
        }
        EXPECT_EQ(::chmod(userDir.c_str(), 0700), 0);
    }

    PlatformSettings Settings() const {
        PlatformSettings settings = fake.Settings({Stick(image)});
        settings.runtimeDir = userDir + "/run";
        return settings;
    }

    // As nobody when root, else as ourselves; kSkipped when neither can work.
    int RunUnprivileged(const std::function<int()>& body) {
        return ::geteuid() == 0 ? test::RunAsNobody(body) : test::RunInChild(body);
    }

    TempDir temp;
    FakeSystem fake;
    std::string image = temp / "stick.img";
    std::string userDir = temp / "user";
};

TEST_F(ImageAccessTest, UnreadableImageIsRefused) {
    ASSERT_EQ(::chmod(image.c_str(), 0600), 0);
    if (::geteuid() != 0) {
        ASSERT_EQ(::chmod(image.c_str(), 0200), 0);  // ours, but not readable
    }
    const PlatformSettings settings = Settings();
    const int status = RunUnprivileged([&] {
        std::string error;
        if (InitDriveTable(settings, error)) {
            return kInitResult;
        }
        return error.find("cannot be read") != std::string::npos &&
                       error.find(image) != std::string::npos
                   ? kOk
                   : kMessage;
    });
    if (status == test::kSkipped) {
        SKIP_OR_FAIL_UNDER_CI() << "cannot run as nobody";
    }
    EXPECT_EQ(status, kOk);
}

TEST_F(ImageAccessTest, ReadOnlyImageServesReadsAndRefusesWrites) {
    ASSERT_EQ(::chmod(image.c_str(), 0444), 0);
    if (::geteuid() != 0 && ::access(image.c_str(), W_OK) == 0) {
        GTEST_SKIP() << "this user writes read-only files";
    }
    const PlatformSettings settings = Settings();
    const int status = RunUnprivileged([&] {
        std::string error;
        if (!InitDriveTable(settings, error)) {
            return kInitResult;
        }
        errno = 0;
        if (OpenDevice("\\\\.\\PhysicalDrive1", Access::ReadWrite).valid()) {
            return kOpenWrite;
        }
        if (errno != EACCES && errno != EROFS) {
            return kWriteErrno;
        }
        RawHandle disk = OpenDevice("\\\\.\\D:", Access::Read);
        if (!disk.valid()) {
            return kOpenRead;
        }
        uint8_t sector[512];
        return ReadAt(disk, 512, sector, sizeof sector) ? kOk : kRead;
    });
    if (status == test::kSkipped) {
        SKIP_OR_FAIL_UNDER_CI() << "cannot run as nobody";
    }
    EXPECT_EQ(status, kOk);
}

}  // namespace
}  // namespace quvo

/*
 * Mounts a small encrypted volume through the client, ends the mount in different ways, and checks
 * what remains. The paths covered are a plain and a forced dismount, dismount-all, unload and
 * SIGTERM. Results are read from three sides: the client's return values and codes, the block view
 * under the runtime directory, and the image's own bytes after decryption. The tests share the
 * fixture's runtime, volume and drive S; a second drive, where needed, goes through the link
 * Harddisk2 and drive number 19.
 */
#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <thread>

#include "CiSkip.h"
#include "ServiceFixture.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeCipher.h"
#include "platform/DriveTable.h"

namespace quvo::test {
namespace {

class DismountTest : public ServiceTest {
  protected:
    // Waits until the service of the runtime directory is gone; false after 5 s.
    bool WaitForServiceEnd() {
        // 500 rounds of 10 ms make the 5 s. An ended service shows as pid 0, because nobody holds
        // the pid file any more.
        for (int i = 0; i < 500 && m_runtime->ServicePid() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        // Asked once more, so an end during the last sleep still counts.
        return m_runtime->ServicePid() == 0;
    }
};

TEST_F(DismountTest, OpenViewRefusesTheDismountUntilItIsForced) {
    ASSERT_EQ(Mount(), 1);
    const std::string view = m_runtime->blockView('S');
    // A read-only descriptor is enough to keep the view busy; it stays open until the forced
    // dismount has been checked.
    const int fd = ::open(view.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);

    int code = -1;
    EXPECT_EQ(ZscUnmountRequest(nullptr, kDriveS, 0, &code), 0);
    EXPECT_EQ(code, 6);
    EXPECT_TRUE(ZscIsMounted(kDiskPath));
    EXPECT_EQ(ZscDismountAll(nullptr, 0, 0, 1, 10), 0);
    EXPECT_TRUE(ZscIsMounted(kDiskPath));

    // The third argument is 1 here and 0 in the refused request, and the descriptor is still open.
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 1, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(ZscIsMounted(kDiskPath));
    // The view still open reaches nothing any more, and the device is free again.
    char byte;
    EXPECT_LT(::pread(fd, &byte, 1, 0), 0);
    // Checked before the close, which could overwrite errno.
    EXPECT_EQ(errno, EIO);
    ::close(fd);
    // Would fail if the forced dismount had left the device or the drive letter taken.
    EXPECT_EQ(Mount(), 1);
}

TEST_F(DismountTest, ClosedViewLetsTheDismountThrough) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> data = Pattern(4096, 7);
    WriteBytes(m_runtime->blockView('S'), 8192, data);  // opened and closed
    int code = -1;
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 0, &code), 1);
    EXPECT_EQ(code, 0);
    // Flushed before the answer: the image holds the data, encrypted.
    std::vector<uint8_t> onDisk = ReadBytes(m_volume.image, m_volume.dataStart + 8192, 4096);
    // Units are 512 bytes and numbered from the start of the image, not of the data area: view
    // offset 8192 is unit dataStart / 512 + 16, and 4096 bytes are 8 units.
    DecryptUnits(onDisk.data(), (m_volume.dataStart + 8192) / 512, 8, *m_volume.keys);
    EXPECT_EQ(onDisk, data);
}

TEST_F(DismountTest, DismountAllWithNothingAndWithTwoDrives) {
    // With nothing mounted, dismounting all counts as success.
    EXPECT_EQ(ZscDismountAll(nullptr, 1, 0, 10, 1000), 1);

    const TestVolume second =
        MakeVolume(m_runtime->path() + "/second.img", kImageSize, kHeaderOffset, kPassword);
    ASSERT_TRUE(second.keys);
    m_runtime->Link("Harddisk2", second.image);
    const VolumePassword secret = MakePassword(kPassword);
    MountOptions options;
    int code = -1;
    ASSERT_EQ(Mount(), 1);
    ASSERT_EQ(ZscSendMount(nullptr, 19, "\\Device\\Harddisk2\\Partition0", &secret, 0, 0, options,
                           0, kHeaderOffset, &code),
              1);
    // Bits 18 and 19 stand for S and T, so the mask is 0xC0000.
    EXPECT_EQ(GetLogicalDrives() & (3u << kDriveS), 3u << kDriveS);

    EXPECT_EQ(ZscDismountAll(nullptr, 1, 0, 2, 1000), 1);
    EXPECT_EQ(GetLogicalDrives() & (3u << kDriveS), 0u);
    EXPECT_NE(::access(m_runtime->blockView('T').c_str(), F_OK), 0);
}

TEST_F(DismountTest, UnloadEndsTheServiceAndRemovesItsMount) {
    const std::string blk = m_runtime->path() + "/blk";
    ASSERT_TRUE(IsMountPoint(blk));
    ASSERT_NE(m_runtime->ServicePid(), 0);
    ASSERT_EQ(ZscUnload(), 1);
    EXPECT_FALSE(ZscHandleValid());
    // Asked without waiting, so the unload may return only once the service has let go of its pid
    // file.
    EXPECT_EQ(m_runtime->ServicePid(), 0);
    EXPECT_FALSE(IsMountPoint(blk));
    EXPECT_NE(::access((m_runtime->path() + "/" + ZSC_SOCKET_NAME).c_str(), F_OK), 0);
    // The next attach starts a new one.
    EXPECT_EQ(ZscAttach(), 0);
    EXPECT_TRUE(IsMountPoint(blk));
}

TEST_F(DismountTest, UnloadIsRefusedWhileADriveIsMountedOrAnotherClientIsThere) {
    ASSERT_EQ(Mount(), 1);
    EXPECT_EQ(ZscUnload(), 0);
    ZscRelease();
    // Goes over a connection of its own, so it holds after the client has released its own.
    EXPECT_TRUE(ServiceAnswers());
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);

    const int other = ConnectControl();
    ASSERT_GE(other, 0);
    // Served once, so the service has surely taken the connection in.
    ASSERT_TRUE(RawRequest(other, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4)).answered);
    // No drive is mounted now; the second connection alone must be what refuses the unload.
    EXPECT_EQ(ZscUnload(), 0);
    ::close(other);
    EXPECT_TRUE(ServiceAnswers());
}

TEST_F(DismountTest, TerminationSignalDismountsFlushedAndEnds) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> data = Pattern(65536, 8);
    WriteBytes(m_runtime->blockView('S'), 0, data);
    const pid_t pid = m_runtime->ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    // kill only sends the signal. The image is read after the service has ended, since the flush
    // belongs to its shutdown.
    ASSERT_TRUE(WaitForServiceEnd());
    EXPECT_FALSE(IsMountPoint(m_runtime->path() + "/blk"));
    std::vector<uint8_t> onDisk = ReadBytes(m_volume.image, m_volume.dataStart, data.size());
    // 65536 bytes are 128 units.
    DecryptUnits(onDisk.data(), m_volume.dataStart / 512, data.size() / 512, *m_volume.keys);
    EXPECT_EQ(onDisk, data);
}

// A stick that took none of the last writes (full here, as a pulled or worn one fails them)
// leaves nothing clean to report: the dismount that found the failure says so, though the
// drive is gone all the same.
TEST_F(DismountTest, WritesTheStickNeverTookAreReportedByTheDismount) {
    const std::string small = m_runtime->path() + "/small";
    ASSERT_EQ(::mkdir(small.c_str(), 0700), 0);
    if (::mount("quvo-small", small.c_str(), "tmpfs", 0, "size=2m") != 0) {
        SKIP_OR_FAIL_UNDER_CI() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    // Declared right after the mount, so a failed assertion that returns early still unmounts.
    // MNT_DETACH works even while the service holds the image open.
    struct Unmount {
        std::string path;
        ~Unmount() { ::umount2(path.c_str(), MNT_DETACH); }
    } unmount{small};
    const TestVolume full = MakeVolume(small + "/stick.img", kImageSize, kHeaderOffset, kPassword);
    ASSERT_TRUE(full.keys);
    m_runtime->Link("Harddisk2", full.image);
    const VolumePassword secret = MakePassword(kPassword);
    MountOptions options;
    int code = -1;
    ASSERT_EQ(ZscSendMount(nullptr, 19, "\\Device\\Harddisk2\\Partition0", &secret, 0, 0, options,
                           0, kHeaderOffset, &code),
              1);

    // A writer that does not look at what its close says, as many do.
    const std::vector<uint8_t> data = Pattern(8 << 20, 21);
    // The 8 MiB of data are four times what the 2 MiB tmpfs can hold; the image fits at first only
    // because it is sparse.
    const int fd = ::open(m_runtime->blockView('T').c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    // Either result is acceptable here, as the failure has to surface at the dismount.
    [[maybe_unused]] const ssize_t written = ::pwrite(fd, data.data(), data.size(), 0);
    ::close(fd);

    // Counted after the write, so that just the messages of the dismount are judged.
    const size_t shown = m_messages->entries().size();
    EXPECT_EQ(ZscDismountDrive(nullptr, 19, 0, &code), 1) << "the drive is gone all the same";
    const std::vector<RecordingMessageSink::Entry> messages = m_messages->entries();
    // Asserted, because back() on an empty list would be undefined.
    ASSERT_EQ(messages.size(), shown + 1) << "reported clean";
    EXPECT_EQ(messages.back().text.fixedText, std::strerror(ENOSPC));
    EXPECT_FALSE(ZscIsMounted("\\Device\\Harddisk2\\Partition0"));
}

}  // namespace
}  // namespace quvo::test

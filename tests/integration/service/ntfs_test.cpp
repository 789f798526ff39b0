// NTFS drives served as folders through ntfs-3g on their block views, with a real zorcrypt.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CiSkip.h"
#include "DrivesTestSupport.h"
#include "ServiceFixture.h"
#include "StickOnlyTable.h"
#include "ToolRunner.h"
#include "client/ZscClient.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeStatus.h"
#include "format/FormatEncryptArea.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "volume/VolumeHeader.h"

namespace quvo::test {
namespace {

class NtfsFolderTest : public ServiceTest {
  protected:
    void SetUp() override {
        ServiceTest::SetUp();
        if (::geteuid() != 0) {
            SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g mounts need root";
        }
        if (!ToolPresent("ntfs-3g") || !ToolPresent("mkntfs")) {
            SKIP_OR_FAIL_UNDER_CI() << "ntfs-3g is not installed";
        }
        // The creator opens the stick through the platform's disk table: one virtual stick,
        // the test's image, and no real disks (an empty sysfs and no mounts).
        ASSERT_TRUE(test::UseOnlySticks(m_runtime->path(), m_runtime->path() + "/fake",
                                        {StickSpec{m_volume.image, "QUVO0001", false}}));
        // The creator's way: a new header and mkntfs through a temporary mount.
        const VolumePassword password = MakePassword(kPassword);
        FormatParams params;
        params.path = kDiskPath;
        params.volumeSize = kImageSize - kHeaderOffset;
        params.fileSystem = FS_NTFS;
        params.password = &password;
        params.headerOffset = kHeaderOffset;
        ASSERT_EQ(FormatEncryptArea(params), VS_OK) << Shown();
    }

    // What the creator showed, for a failure's message.
    std::string Shown() const {
        std::string shown;
        for (const auto& entry : m_messages->entries()) {
            shown += entry.text.key + entry.text.fixedText + "; ";
        }
        return shown;
    }

    std::string Folder() const { return m_runtime->path() + "/drives/S"; }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }

    // The dismount's return code: 0 done, 6 files open.
    int Dismount(bool force = false) {
        int code = -1;
        ZscUnmountRequest(nullptr, kDriveS, force ? 1 : 0, &code);
        return code;
    }
};

TEST_F(NtfsFolderTest, FilesSurviveDismountAndRemountByteForByte) {
    ASSERT_EQ(Mount(), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    const std::vector<uint8_t> big = Pattern(3 * 1024 * 1024 + 1234, 7);
    const std::vector<uint8_t> small = Pattern(100, 8);
    ASSERT_EQ(WriteFile(In("big.bin"), big), 0);
    ASSERT_EQ(::mkdir(In("dir").c_str(), 0700), 0);
    ASSERT_EQ(WriteFile(In("dir/small.txt"), small), 0);
    // ntfs-3g is the block view's only writer while it serves the drive.
    const int writer = ::open(m_runtime->blockView('S').c_str(), O_WRONLY | O_CLOEXEC);
    EXPECT_LT(writer, 0);
    EXPECT_EQ(errno, EBUSY);
    if (writer >= 0) {
        ::close(writer);
    }

    ASSERT_EQ(Dismount(), 0);
    EXPECT_FALSE(IsMountPoint(Folder()));
    struct stat gone;
    EXPECT_NE(::stat(Folder().c_str(), &gone), 0);  // the letter is gone with the drive
    ASSERT_EQ(Mount(), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("big.bin"), ok) == big);
    EXPECT_TRUE(ok);
    EXPECT_TRUE(ReadFile(In("dir/small.txt"), ok) == small);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Dismount(), 0);
}

// ntfs-3g reaches the block view through the kernel's cache: its fsync must still put the
// data on the stick before it returns. Read behind the service's back, while still mounted.
TEST_F(NtfsFolderTest, FsyncedDataIsOnTheDeviceWhileStillMounted) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(1024 * 1024, 12);
    ASSERT_EQ(WriteFile(In("synced.bin"), bytes), 0);  // written, fsync'ed and closed

    // The creator wrote a header of its own: its keys decrypt the area.
    const std::vector<uint8_t> header = ReadBytes(m_volume.image, kHeaderOffset, 512);
    const VolumePassword password = MakePassword(kPassword);
    VolumeCryptoContext* opened = nullptr;
    ASSERT_EQ(OpenVolumeHeader(header.data(), password, &opened), VS_OK);
    TestVolume now;
    now.image = m_volume.image;
    now.keys.reset(opened);
    now.dataStart = opened->encryptedAreaStart;
    now.dataSize = opened->encryptedAreaLength;
    const std::string plain = m_runtime->path() + "/plain.img";
    ASSERT_TRUE(DecryptDataArea(now, plain));
    bool ok = false;
    const std::vector<uint8_t> image = ReadFile(plain, ok);
    ASSERT_TRUE(ok);
    // Clusters are 4 KiB: the first and the last 4 KiB of the file each lie in one.
    for (const size_t at : {size_t{0}, bytes.size() - 4096}) {
        const auto found =
            std::search(image.begin(), image.end(), bytes.begin() + at, bytes.begin() + at + 4096);
        EXPECT_NE(found, image.end()) << "bytes at " << at << " are not on the device";
    }
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(NtfsFolderTest, OpenFileHoldsUpTheDismountUntilForced) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> kept = Pattern(70000, 9);
    ASSERT_EQ(WriteFile(In("kept.bin"), kept), 0);
    const int fd = ::open(In("open.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, "abc", 3), 3);

    EXPECT_EQ(Dismount(), 6);
    EXPECT_TRUE(IsMountPoint(Folder()));  // nothing changed
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("kept.bin"), ok) == kept);
    EXPECT_EQ(Dismount(true), 0);
    EXPECT_FALSE(IsMountPoint(Folder()));
    char byte;
    EXPECT_LT(::pread(fd, &byte, 1, 0), 0);  // the forced dismount took the file away
    ::close(fd);

    ASSERT_EQ(Mount(), 1);
    EXPECT_TRUE(ReadFile(In("kept.bin"), ok) == kept);
    EXPECT_TRUE(ok);
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(NtfsFolderTest, ReadOnlyMountRefusesWrites) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(5000, 10);
    ASSERT_EQ(WriteFile(In("file.bin"), bytes), 0);
    ASSERT_EQ(Dismount(), 0);

    ASSERT_EQ(Mount(kDriveS, true), 1);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("file.bin"), ok) == bytes);
    EXPECT_TRUE(ok);
    EXPECT_EQ(WriteFile(In("new.bin"), bytes), EROFS);
    EXPECT_LT(::open(In("file.bin").c_str(), O_WRONLY | O_CLOEXEC), 0);
    EXPECT_EQ(errno, EROFS);
    EXPECT_NE(::mkdir(In("dir").c_str(), 0700), 0);
    EXPECT_NE(::unlink(In("file.bin").c_str()), 0);
    EXPECT_EQ(Dismount(), 0);
}

// ntfs-3g cannot label the file system it serves: the service stops it for the purpose and
// serves the folder again. Without ntfs-3g the label goes straight on the block view.
TEST_F(NtfsFolderTest, LabelIsSetAndTheFolderServedAgain) {
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> bytes = Pattern(9000, 11);
    ASSERT_EQ(WriteFile(In("file.bin"), bytes), 0);

    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"OLD")) << std::strerror(errno);
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"加密盘 S")) << std::strerror(errno);
    ASSERT_TRUE(IsMountPoint(Folder()));
    bool ok = false;
    EXPECT_TRUE(ReadFile(In("file.bin"), ok) == bytes);
    EXPECT_TRUE(ok);
    // A file open on the folder keeps it, and the label.
    const int fd = ::open(In("file.bin").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"OTHER"));
    EXPECT_EQ(errno, EBUSY);
    EXPECT_TRUE(IsMountPoint(Folder()));
    ::close(fd);
    // A label the tool would read as an option.
    EXPECT_FALSE(ZscSetVolumeLabel(kDriveS, u"-v"));
    EXPECT_EQ(errno, EINVAL);
    EXPECT_TRUE(IsMountPoint(Folder()));
    ASSERT_EQ(Dismount(), 0);

    // ntfs-3g locks the view while it serves it: the label is read with no folder served.
    ZscCloseHandle();
    ASSERT_TRUE(RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);
    ASSERT_EQ(Mount(), 1);
    const auto label = [&] {
        std::string output;
        RunTool({"ntfslabel", m_runtime->blockView('S')}, &output);
        return output;
    };
    EXPECT_EQ(label(), "加密盘 S\n");
    ASSERT_TRUE(ZscSetVolumeLabel(kDriveS, u"")) << std::strerror(errno);
    EXPECT_EQ(label(), "\n");
    EXPECT_EQ(Dismount(), 0);
}

// The pid of the ntfs-3g serving `mountPoint`, found by its command line; 0 when none runs.
pid_t HelperServing(const std::string& mountPoint) {
    std::error_code error;
    for (std::filesystem::directory_iterator it("/proc", error), end; !error && it != end;
         it.increment(error)) {
        std::ifstream file(it->path() / "cmdline");
        std::string words((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (words.rfind(std::string("ntfs-3g\0", 8), 0) == 0 &&
            words.size() > mountPoint.size() + 1 &&
            words.compare(words.size() - mountPoint.size() - 1, mountPoint.size() + 1,
                          mountPoint + '\0') == 0) {
            return static_cast<pid_t>(std::stol(it->path().filename().string()));
        }
    }
    return 0;
}

// An ntfs-3g that no longer answers (stopped here, as a hung one) holds nothing up for ever:
// the forced dismount ends it within its time limits and answers, and the letter is free.
TEST_F(NtfsFolderTest, AHelperThatHangsHoldsUpTheForcedDismountForALimitedTimeOnly) {
    ASSERT_EQ(Mount(), 1);
    const pid_t helper = HelperServing(Folder());
    ASSERT_GT(helper, 0);
    ASSERT_EQ(::kill(helper, SIGSTOP), 0);
    struct Release {
        pid_t helper;
        ~Release() { ::kill(helper, SIGKILL); }
    } release{helper};
    // Past the attributes the kernel may still answer a look at the folder with.
    std::this_thread::sleep_for(std::chrono::seconds(2));

    const int control = ConnectControl();
    ASSERT_GE(control, 0);
    UnmountRequest request{};
    request.driveNumber = kDriveS;
    request.ignoreOpenFiles = 1;
    std::vector<uint8_t> body(sizeof request);
    std::memcpy(body.data(), &request, sizeof request);
    const ZscRequestHeader header{IOCTL_ZSC_UNMOUNT, sizeof request};
    ASSERT_EQ(::send(control, &header, sizeof header, MSG_NOSIGNAL), sizeof header);
    ASSERT_EQ(::send(control, body.data(), body.size(), MSG_NOSIGNAL), body.size());
    // ntfs-3g gets 30 s to end after its unmount, then 2 s after SIGTERM before SIGKILL.
    pollfd entry{control, POLLIN, 0};
    const bool answered = ::poll(&entry, 1, 75000) == 1;
    ZscReplyHeader reply{};
    const bool replied =
        answered && ::recv(control, &reply, sizeof reply, MSG_WAITALL) == sizeof reply &&
        ::recv(control, body.data(), body.size(), MSG_WAITALL) == static_cast<ssize_t>(body.size());
    ::close(control);
    ASSERT_TRUE(answered) << "the dismount did not answer within 75 s";
    ASSERT_TRUE(replied);
    // Dismounted, but the killed helper may have held writes: not reported as clean.
    EXPECT_EQ(reply.result, static_cast<uint32_t>(EIO));
    EXPECT_FALSE(ZscIsMounted(kDiskPath));
}

// The service of a desktop user runs as that user, and so do the user's programs: an NTFS
// drive it reports mounted is served as the user's folder (through ntfs-3g, setuid root as the
// distribution installs it), and the service can take that folder down again itself.
class UserNtfsFolderTest : public NtfsFolderTest {
  protected:
    void SetUp() override {
        NtfsFolderTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) {
            return;
        }
        const passwd* nobody = ::getpwnam("nobody");
        if (nobody == nullptr) {
            SKIP_OR_FAIL_UNDER_CI() << "no user nobody";
        }
        m_uid = nobody->pw_uid;
        m_gid = nobody->pw_gid;
        // The root service that formatted the area goes; the user's takes the image over.
        ZscCloseHandle();
        if (const pid_t root = m_runtime->ServicePid(); root > 0) {
            ::kill(root, SIGTERM);
        }
        for (int i = 0; i < 500 && m_runtime->ServicePid() != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        char pattern[] = "/tmp/quvo-zsu-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        m_userRuntime = pattern;
        ASSERT_EQ(::chown(m_userRuntime.c_str(), m_uid, m_gid), 0);
        const std::string image = m_userRuntime + "/stick.img";
        ASSERT_EQ(::link(m_volume.image.c_str(), image.c_str()), 0);
        ASSERT_EQ(::chown(image.c_str(), m_uid, m_gid), 0);
        const std::string dosdevices = m_userRuntime + "/dosdevices";
        ASSERT_EQ(::mkdir(dosdevices.c_str(), 0700), 0);
        ASSERT_EQ(::symlink(image.c_str(), (dosdevices + "/Harddisk1").c_str()), 0);
        ASSERT_EQ(::chown(dosdevices.c_str(), m_uid, m_gid), 0);
        ASSERT_EQ(::lchown((dosdevices + "/Harddisk1").c_str(), m_uid, m_gid), 0);
        StartUserService();
        SetRuntimeDirectory(m_userRuntime);
        bool answered = false;
        for (int i = 0; i < 500 && !answered; ++i) {
            answered = ServiceAnswers();
            if (!answered) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        }
        ASSERT_TRUE(answered) << "the user's service did not start";
        ASSERT_EQ(ZscAttach(), 0);
    }
    void TearDown() override {
        ZscCloseHandle();
        if (!m_userRuntime.empty()) {
            CleanUpRuntime(m_userRuntime);
        }
        NtfsFolderTest::TearDown();
    }

    // Started as the user, with a log of its own.
    void StartUserService() {
        std::string log = "QUVO_LOG=" + m_userRuntime + "/service.log";
        std::string path = "PATH=/usr/bin:/bin";
        char* environment[] = {log.data(), path.data(), nullptr};
        StartDetachedService({QUVO_TEST_SERVICE, "--runtime-dir", m_userRuntime}, "", environment,
                             ServiceUser{m_uid, m_gid});
    }

    std::string UserFolder() const { return m_userRuntime + "/drives/S"; }

    uid_t m_uid = 0;
    gid_t m_gid = 0;
    std::string m_userRuntime;
};

TEST_F(UserNtfsFolderTest, AReportedMountIsServedAndItsDismountSeesTheOpenFiles) {
    if (Mount() != 1) {
        EXPECT_FALSE(ZscIsMounted(kDiskPath)) << "refused, yet left mounted";
        return;
    }
    std::ifstream log(m_userRuntime + "/service.log");
    const std::string logged((std::istreambuf_iterator<char>(log)),
                             std::istreambuf_iterator<char>());
    ASSERT_TRUE(IsMountPoint(UserFolder()))
        << "reported mounted, but no folder is served; the service's log:\n"
        << logged;

    // A file held open on the folder by a process of the user.
    int ready[2];
    int release[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(release), 0);
    const std::string file = UserFolder() + "/open.bin";
    const pid_t holder = ::fork();
    if (holder == 0) {
        ::close(ready[0]);
        ::close(release[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(m_gid) != 0 || ::setuid(m_uid) != 0) {
            ::_exit(1);
        }
        const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        const char byte = fd >= 0 && ::write(fd, "abc", 3) == 3 ? 1 : 0;
        [[maybe_unused]] const ssize_t told = ::write(ready[1], &byte, 1);
        char ignored;
        [[maybe_unused]] const ssize_t got = ::read(release[0], &ignored, 1);
        ::_exit(fd >= 0 && ::close(fd) == 0 ? 0 : 2);
    }
    ::close(ready[1]);
    ::close(release[0]);
    char opened = 0;
    ASSERT_EQ(::read(ready[0], &opened, 1), 1);
    ASSERT_EQ(opened, 1) << "the user cannot write on the folder";

    using Clock = std::chrono::steady_clock;
    auto start = Clock::now();
    const int busy = Dismount();
    const auto busyTook = Clock::now() - start;
    const bool stillMounted = IsMountPoint(UserFolder());
    ::close(release[1]);
    int status = 0;
    ::waitpid(holder, &status, 0);
    ::close(ready[0]);
    EXPECT_EQ(busy, 6) << "files are open on the folder";
    EXPECT_TRUE(stillMounted);
    EXPECT_LT(busyTook, std::chrono::seconds(5));
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the open file was lost";

    start = Clock::now();
    EXPECT_EQ(Dismount(), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::seconds(5));
    EXPECT_FALSE(IsMountPoint(UserFolder()));
}

}  // namespace
}  // namespace quvo::test

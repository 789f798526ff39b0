/*
 * Talks to the service over its control socket and checks what it lets through: which user may
 * connect, which device paths resolve, how broken requests are answered, and what happens when the
 * service is killed or cannot start. The raw tests build a record as bytes, send it with
 * RawRequest on a connection from ConnectControl and compare the error in the reply header. The
 * kill and start tests use the client calls instead, and wait until the old service is gone (pid
 * 0) before they judge the next attach.
 */
#include <fcntl.h>
#include <sys/socket.h>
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
#include "crypto/VolumeStatus.h"
#include "protocol/ZscText.h"
#include "volume/VolumeHeader.h"

namespace quvo::test {
namespace {

class ControlTest : public ServiceTest {
  protected:
    // Fields not set here stay 0 from the initialiser. The record is handed out as bytes so that a
    // test can damage it before sending, and `drive` is passed on unchecked so that 26 can be
    // tried.
    std::vector<uint8_t> MountRecord(const std::string& path, uint32_t drive = kDriveS) {
        MountRequest request{};
        StoreWireText(Utf8ToUtf16(path), request.volumePath, ZSC_PATH_UNITS);
        request.password = MakePassword(kPassword);
        request.driveNumber = drive;
        request.exclusiveAccess = 1;
        request.headerOffset = kHeaderOffset;
        std::vector<uint8_t> bytes(sizeof request);
        std::memcpy(bytes.data(), &request, sizeof request);
        return bytes;
    }
    // A record of the wrong size yields ~0u, so a comparison with 0 cannot succeed on a reply that
    // carried no full mount record.
    static uint32_t ReturnCode(const RawReply& reply) {
        uint32_t code = ~0u;
        if (reply.record.size() == sizeof(MountRequest)) {
            std::memcpy(&code, reply.record.data() + offsetof(MountRequest, returnCode), 4);
        }
        return code;
    }
};

TEST_F(ControlTest, ClientOfAnotherUserIsRefused) {
    const std::string socket = m_runtime->path() + "/" + ZSC_SOCKET_NAME;
    struct stat info;
    ASSERT_EQ(::stat(socket.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // As it is, the socket cannot even be reached.
    const int unreachable = RunAsNobody([] { return ConnectControl() < 0 && errno == EACCES; });
    // The lambda's bool arrives as exit value 1 or 0, so 200 stays free to mean that the user
    // could not be changed.
    if (unreachable == kSkippedChild) {
        SKIP_OR_FAIL_UNDER_CI() << "cannot run as nobody here";
    }
    EXPECT_EQ(unreachable, 1);

    // Opened up, it is reached, and the peer check turns the client away unanswered.
    ASSERT_EQ(::chmod(m_runtime->path().c_str(), 0711), 0);
    // 0711 on the folder lets others pass through it without listing it, and connecting to a Unix
    // socket needs write permission on the socket itself. Both must be open before the peer check
    // is what decides.
    ASSERT_EQ(::chmod(socket.c_str(), 0666), 0);
    // Three outcomes are told apart: 2 when no connection came about, 3 when the service answered,
    // 1 when it took the connection but sent no reply. The last one is expected.
    const int refused = RunAsNobody([] {
        const int fd = ConnectControl();
        if (fd < 0) {
            return 2;
        }
        const RawReply reply = RawRequest(fd, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4));
        return reply.answered ? 3 : 1;
    });
    ::chmod(socket.c_str(), 0600);
    ::chmod(m_runtime->path().c_str(), 0700);
    EXPECT_EQ(refused, 1);
    EXPECT_TRUE(ServiceAnswers());
}

TEST_F(ControlTest, DevicePathsAreResolvedThroughDosdevicesOnly) {
    const std::string folder = m_runtime->path() + "/folder";
    const std::string fifo = m_runtime->path() + "/fifo";
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
    // Opening a FIFO for reading blocks while it has no writer, so this case also shows that the
    // service answers instead of hanging.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    m_runtime->Link("Harddisk2", folder);
    m_runtime->Link("Harddisk3", "/dev/null");
    m_runtime->Link("Harddisk4", fifo);
    // The link points to itself, so following it ends in ELOOP.
    m_runtime->Link("Harddisk5", "Harddisk5");
    // Both links lead to the good image. When E: is refused, the reason is therefore the form of
    // the name and not the target, while zorcrypt42 is accepted further down.
    m_runtime->Link("E:", m_volume.image);
    m_runtime->Link("zorcrypt42", m_volume.image);

    struct Case {
        const char* path;
        uint32_t error;
    };
    // The image's own path names an existing file and still gets ENOENT, just like a missing link.
    // EACCES is kept for links that resolve to something other than a usable disk.
    const Case cases[] = {
        {"/etc/passwd", ENOENT},
        {m_volume.image.c_str(), ENOENT},
        {"\\??\\C:\\stick.img", ENOENT},
        {"\\Device\\Harddisk1\\Partition0\\..\\..\\stick.img", ENOENT},
        {"\\Device\\Harddisk01\\Partition0", ENOENT},
        {"\\Device\\Harddisk1\\Partition1", ENOENT},
        {"\\Device\\Harddisk9\\Partition0", ENOENT},  // no such link
        {"\\\\.\\E:", ENOENT},                        // a drive letter is no disk
        {"\\Device\\Harddisk2\\Partition0", EACCES},  // a folder
        {"\\Device\\Harddisk3\\Partition0", EACCES},  // a character device
        {"\\Device\\Harddisk4\\Partition0", EACCES},  // a FIFO
        {"\\Device\\Harddisk5\\Partition0", ELOOP},
    };
    const int fd = ConnectControl();
    ASSERT_GE(fd, 0);
    // The refused mounts share one connection, so a refusal must not end it.
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        const RawReply reply = RawRequest(fd, IOCTL_ZSC_MOUNT, 744, MountRecord(test.path));
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.result, test.error);
    }
    // The accepted forms of the same disk, by another name each.
    for (const char* path : {"\\\\.\\PhysicalDrive1", "\\\\.\\zorcrypt42", "\\??\\zorcrypt42"}) {
        SCOPED_TRACE(path);
        const RawReply mounted = RawRequest(fd, IOCTL_ZSC_MOUNT, 744, MountRecord(path));
        ASSERT_TRUE(mounted.answered);
        // The header's result tells whether the request was carried out, the return code inside
        // the record how the mount itself went. Both have to be 0.
        EXPECT_EQ(mounted.result, 0u);
        EXPECT_EQ(ReturnCode(mounted), 0u);
        // No password travels back.
        EXPECT_EQ(std::memcmp(mounted.record.data() + offsetof(MountRequest, password),
                              std::vector<uint8_t>(sizeof(VolumePassword)).data(),
                              sizeof(VolumePassword)),
                  0);
        // The same drive and the same image serve all three names, so each mount must be undone
        // before the next one can succeed.
        UnmountRequest request{};
        request.driveNumber = kDriveS;
        std::vector<uint8_t> bytes(sizeof request);
        std::memcpy(bytes.data(), &request, sizeof request);
        EXPECT_EQ(RawRequest(fd, IOCTL_ZSC_UNMOUNT, 16, bytes).result, 0u);
    }
    ::close(fd);
    int code = -1;
    MountOptions options;
    const VolumePassword secret = MakePassword(kPassword);
    // The client call reports a refused path as -1, where a successful mount gives 1.
    EXPECT_EQ(ZscSendMount(nullptr, kDriveS, "/etc/passwd", &secret, 0, 0, options, 0,
                           kHeaderOffset, &code),
              -1);
}

TEST_F(ControlTest, MalformedRequestsGetAnErrorAndTheServiceGoesOn) {
    // The drive number goes into the first four bytes and the rest stays 0, so `size` must be at
    // least 4.
    auto record32 = [](uint32_t drive, size_t size) {
        std::vector<uint8_t> bytes(size);
        std::memcpy(bytes.data(), &drive, 4);
        return bytes;
    };
    std::vector<uint8_t> unterminated = MountRecord("\\Device\\Harddisk1\\Partition0");
    for (size_t i = 0; i < ZSC_PATH_UNITS; ++i) {
        // Overwrites the low byte of each 16-bit unit in the path field, which starts at byte 16:
        // unit 0 at 16, unit 1 at 18. No unit is left 0, so the path has no end within its field.
        unterminated[16 + 2 * i] = 'x';
    }
    struct Case {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> body;
        uint32_t error;
    };
    // Drive numbers run from 0 (A) to 25 (Z), so 26 is the first one out of range, while 5 is
    // valid but has nothing mounted and gets ENXIO. A known code with a wrong size gives EINVAL; a
    // code not served gives ENOTTY whatever its size.
    const Case cases[] = {
        {"version, no record", IOCTL_ZSC_GET_VERSION, {}, EINVAL},
        {"version, 8 bytes", IOCTL_ZSC_GET_VERSION, std::vector<uint8_t>(8), EINVAL},
        {"mount, one byte short", IOCTL_ZSC_MOUNT, std::vector<uint8_t>(743), EINVAL},
        {"mount, one byte long", IOCTL_ZSC_MOUNT, std::vector<uint8_t>(745), EINVAL},
        {"list, short", IOCTL_ZSC_LIST_MOUNTED, std::vector<uint8_t>(13939), EINVAL},
        {"unknown code", 0x222008, std::vector<uint8_t>(4), ENOTTY},
        {"old version code", IOCTL_ZSC_OLD_GET_VERSION, std::vector<uint8_t>(4), ENOTTY},
        {"old list code", IOCTL_ZSC_OLD_LIST_MOUNTED, std::vector<uint8_t>(13940), ENOTTY},
        {"mount, drive 26", IOCTL_ZSC_MOUNT, MountRecord("\\\\.\\PhysicalDrive1", 26), EINVAL},
        {"mount, path unterminated", IOCTL_ZSC_MOUNT, unterminated, EINVAL},
        {"unmount, drive 26", IOCTL_ZSC_UNMOUNT, record32(26, 16), EINVAL},
        {"unmount, drive not mounted", IOCTL_ZSC_UNMOUNT, record32(5, 16), ENXIO},
        {"label, drive 26", IOCTL_ZSC_SET_LABEL, record32(26, 72), EINVAL},
    };
    const int fd = ConnectControl();
    ASSERT_GE(fd, 0);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        // The announced length matches the body even in the bad cases, so the stream stays in step
        // and the next request starts at the right byte.
        const RawReply reply =
            RawRequest(fd, test.code, static_cast<uint32_t>(test.body.size()), test.body);
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.result, test.error);
        // The same connection goes on.
        const RawReply version = RawRequest(fd, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4));
        ASSERT_TRUE(version.answered);
        EXPECT_EQ(version.result, 0u);
    }
    // A length beyond every record cannot be framed: an error, then the connection ends.
    const RawReply huge = RawRequest(fd, IOCTL_ZSC_MOUNT, 0xFFFFFFFF, {});
    ASSERT_TRUE(huge.answered);
    EXPECT_EQ(huge.result, static_cast<uint32_t>(EINVAL));
    EXPECT_FALSE(RawRequest(fd, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4)).answered);
    ::close(fd);

    // Half a request, then gone.
    const int half = ConnectControl();
    ASSERT_GE(half, 0);
    const ZscRequestHeader header{IOCTL_ZSC_MOUNT, 744};
    // Six bytes are less than a whole request. MSG_NOSIGNAL turns a closed peer into an error
    // instead of a SIGPIPE that would end the test process.
    ASSERT_EQ(::send(half, &header, 6, MSG_NOSIGNAL), 6);
    ::close(half);
    EXPECT_TRUE(ServiceAnswers());
    // A full mount shows more than the version request does: the abandoned mount request has left
    // nothing behind that blocks a real one.
    EXPECT_EQ(Mount(), 1);
}

TEST_F(ControlTest, KilledServiceLeavesTheHeaderOpenableAndANewOneStarts) {
    ASSERT_EQ(Mount(), 1);
    WriteBytes(m_runtime->blockView('S'), 0, Pattern(1 << 20, 9));
    const pid_t pid = m_runtime->ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // At most 500 rounds of 10 ms, so 5 s; the check after the loop decides whether the service
    // really ended.
    for (int i = 0; i < 500 && m_runtime->ServicePid() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(m_runtime->ServicePid(), 0);

    // Read straight from the image, without a service, to show that the kill left the header
    // intact and that the password still opens it.
    const std::vector<uint8_t> header =
        ReadBytes(m_volume.image, kHeaderOffset, VOLUME_HEADER_SIZE);
    ASSERT_EQ(header.size(), VOLUME_HEADER_SIZE);
    VolumeCryptoContext* opened = nullptr;
    EXPECT_EQ(OpenVolumeHeader(header.data(), MakePassword(kPassword), &opened), VS_OK);
    FreeVolumeContext(opened);

    // The dead mount answers at once instead of hanging, and the next service clears it.
    struct stat info;
    EXPECT_NE(::stat((m_runtime->path() + "/blk").c_str(), &info), 0);
    ZscCloseHandle();
    ASSERT_EQ(ZscAttach(), 0);
    EXPECT_EQ(Mount(), 1);
    // The megabyte written before the kill must come back through the new service's view.
    EXPECT_EQ(ReadBytes(m_runtime->blockView('S'), 0, 1 << 20), Pattern(1 << 20, 9));
}

TEST_F(ControlTest, AttachKeepsAnAnsweringServiceAndReportsAFailedStart) {
    const pid_t pid = m_runtime->ServicePid();
    EXPECT_EQ(ZscAttach(), 0);
    // An unchanged pid shows that attaching neither replaced the running service nor started a
    // second one.
    EXPECT_EQ(m_runtime->ServicePid(), pid);

    // The running service has to end first, since an attach that finds one answering would not try
    // the missing program at all.
    ZscRelease();
    ASSERT_EQ(m_runtime->ServicePid(), 0);
    ::setenv("QUVO_SERVICE", (m_runtime->path() + "/no-such-service").c_str(), 1);
    EXPECT_EQ(ZscAttach(), 1);
    ASSERT_FALSE(m_messages->entries().empty());
    EXPECT_EQ(m_messages->entries().back().text.fixedText,
              "Start Services error: " + std::to_string(ENOENT));
    EXPECT_FALSE(ZscHandleValid());
}

// A service that gives up names its reason, and the program shows it at once instead of
// waiting out its start time.
TEST_F(ControlTest, AttachNamesTheReasonOfAServiceThatCannotStart) {
    ZscRelease();
    ASSERT_EQ(m_runtime->ServicePid(), 0);
    const std::string blocker = m_runtime->path() + "/blk";
    ::rmdir(blocker.c_str());
    // A plain file now occupies the name where the service needs its block view folder, which
    // makes its start fail for a known reason.
    const int fd = ::open(blocker.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0);
    ::close(fd);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ZscAttach(), 1);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ASSERT_FALSE(m_messages->entries().empty());
    const std::string text = m_messages->entries().back().text.fixedText;
    // The code stands on the first line and the service's own reason follows after the line break,
    // so the two are checked separately.
    EXPECT_TRUE(text.starts_with("Start Services error: 1\n")) << text;
    EXPECT_NE(text.find(blocker + " is not a folder of this user"), std::string::npos) << text;
    ::unlink(blocker.c_str());
}

}  // namespace
}  // namespace quvo::test

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include "ServiceUnitSupport.h"
#include "crypto/VolumeStatus.h"
#include "protocol/ZscText.h"
#include "service/ControlServer.h"
#include "service/ControlSocket.h"

namespace quvo {
namespace {

// One connection's requests served by ControlServer::Serve over a socket pair.
class RequestFramingTest : public ::testing::Test {
  protected:
    void SetUp() override {
        int fds[2];
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
        m_client = fds[0];
        m_serverFd = fds[1];
        m_thread = std::thread([this] {
            m_server.Serve(m_serverFd);
            m_served = true;
        });
    }
    void TearDown() override {
        ::shutdown(m_client, SHUT_RDWR);
        m_thread.join();
        ::close(m_client);
        ::close(m_serverFd);
    }

    struct Reply {
        int status = -1;  // 0 when a whole reply came
        uint32_t result = 0;
        std::vector<uint8_t> record;
    };
    Reply Send(uint32_t code, const std::vector<uint8_t>& body, uint32_t length) {
        Reply reply;
        const ZscRequestHeader header{code, length};
        if (SendAll(m_client, &header, sizeof header) != 0 ||
            SendAll(m_client, body.data(), body.size()) != 0) {
            return reply;
        }
        ZscReplyHeader answer{};
        reply.status = ReceiveExactly(m_client, &answer, sizeof answer, 5000);
        if (reply.status == 0) {
            reply.result = answer.result;
            reply.record.resize(answer.length);
            reply.status = ReceiveExactly(m_client, reply.record.data(), answer.length, 5000);
        }
        return reply;
    }
    Reply Send(uint32_t code, const std::vector<uint8_t>& body) {
        return Send(code, body, static_cast<uint32_t>(body.size()));
    }
    uint32_t Version() {
        const Reply reply = Send(IOCTL_ZSC_GET_VERSION, std::vector<uint8_t>(4));
        uint32_t version = 0;
        if (reply.status == 0 && reply.result == 0 && reply.record.size() == 4) {
            std::memcpy(&version, reply.record.data(), 4);
        }
        return version;
    }

    test::ScratchDir m_scratch;
    MountTable m_table;
    std::atomic<uint32_t> m_connections{1};
    RequestHandler m_handler{m_table, ServiceConfig{m_scratch.path(), m_scratch / "dosdevices"},
                             m_connections};
    ControlServer m_server{m_handler, m_connections};
    int m_client = -1;
    int m_serverFd = -1;
    std::thread m_thread;
    std::atomic<bool> m_served{false};
};

template <typename Record>
std::vector<uint8_t> Bytes(const Record& record) {
    std::vector<uint8_t> bytes(sizeof record);
    std::memcpy(bytes.data(), &record, sizeof record);
    return bytes;
}

TEST_F(RequestFramingTest, WellFormedQueriesAreAnswered) {
    EXPECT_EQ(Version(), ENGINE_VERSION);
    const Reply count = Send(IOCTL_ZSC_REFCOUNT, std::vector<uint8_t>(4));
    ASSERT_EQ(count.status, 0);
    EXPECT_EQ(count.record, std::vector<uint8_t>({1, 0, 0, 0}));
    for (const uint32_t code : {IOCTL_ZSC_ANY_MOUNTED, IOCTL_ZSC_UNLOAD_BLOCKED}) {
        const Reply reply = Send(code, {9, 9, 9, 9});
        ASSERT_EQ(reply.status, 0);
        EXPECT_EQ(reply.result, 0u);
        EXPECT_EQ(reply.record, std::vector<uint8_t>(4, 0));
    }
    const Reply list = Send(IOCTL_ZSC_LIST_MOUNTED, std::vector<uint8_t>(13940, 0xAA));
    ASSERT_EQ(list.status, 0);
    EXPECT_EQ(list.record, std::vector<uint8_t>(13940, 0)) << "empty list, everything cleared";
    UnmountRequest all{};
    all.ignoreOpenFiles = 1;
    const Reply dismounted = Send(IOCTL_ZSC_UNMOUNT_ALL, Bytes(all));
    ASSERT_EQ(dismounted.status, 0);
    EXPECT_EQ(dismounted.result, 0u);
}

TEST_F(RequestFramingTest, MalformedRequestsGetAnErrorAndTheConnectionGoesOn) {
    UnmountRequest unmount{};
    unmount.driveNumber = 26;
    MountRequest mount{};
    mount.driveNumber = 26;
    MountRequest badPassword{};
    StoreWireText(u"\\Device\\Harddisk1\\Partition0", badPassword.volumePath, ZSC_PATH_UNITS);
    badPassword.password.Length = 65;
    LabelRequest label{};
    label.driveNumber = 3;
    for (char16_t& unit : label.label) {
        unit = u'x';  // no terminator
    }
    PartitionInfoRequest info{};
    StoreWireText(u"\\\\.\\PhysicalDrive1", info.devicePath, ZSC_PATH_UNITS);
    const struct {
        const char* what;
        uint32_t code;
        std::vector<uint8_t> body;
        uint32_t error;
    } cases[] = {
        {"32-bit request without a record", IOCTL_ZSC_GET_VERSION, {}, EINVAL},
        {"32-bit request, 5 bytes", IOCTL_ZSC_ANY_MOUNTED, std::vector<uint8_t>(5), EINVAL},
        {"unmount, 15 bytes", IOCTL_ZSC_UNMOUNT, std::vector<uint8_t>(15), EINVAL},
        {"mount, 745 bytes", IOCTL_ZSC_MOUNT, std::vector<uint8_t>(745), EINVAL},
        {"unknown code", 0x222030, std::vector<uint8_t>(4), ENOTTY},
        {"old version code", IOCTL_ZSC_OLD_GET_VERSION, std::vector<uint8_t>(4), ENOTTY},
        {"old list code", IOCTL_ZSC_OLD_LIST_MOUNTED, std::vector<uint8_t>(13940), ENOTTY},
        {"unmount drive 26", IOCTL_ZSC_UNMOUNT, Bytes(unmount), EINVAL},
        {"mount drive 26", IOCTL_ZSC_MOUNT, Bytes(mount), EINVAL},
        {"password longer than 64", IOCTL_ZSC_MOUNT, Bytes(badPassword), EINVAL},
        {"label without terminator", IOCTL_ZSC_SET_LABEL, Bytes(label), EINVAL},
        {"partition info, no such link", IOCTL_ZSC_PARTITION_INFO, Bytes(info), ENOENT},
    };
    for (const auto& test : cases) {
        const Reply reply = Send(test.code, test.body);
        ASSERT_EQ(reply.status, 0) << test.what;
        EXPECT_EQ(reply.result, test.error) << test.what;
        EXPECT_EQ(Version(), ENGINE_VERSION) << "after " << test.what;
    }
}

TEST_F(RequestFramingTest, UnframeableLengthEndsTheConnectionAfterItsError) {
    const Reply reply = Send(IOCTL_ZSC_MOUNT, {}, ZSC_MAX_RECORD + 1);
    ASSERT_EQ(reply.status, 0);
    EXPECT_EQ(reply.result, static_cast<uint32_t>(EINVAL));
    EXPECT_TRUE(reply.record.empty());
    for (int i = 0; i < 200 && !m_served; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(m_served);
}

TEST_F(RequestFramingTest, ConnectionEndsWhenThePeerLeavesMidRequest) {
    const ZscRequestHeader header{IOCTL_ZSC_LIST_MOUNTED, 13940};
    ASSERT_EQ(SendAll(m_client, &header, sizeof header), 0);
    ASSERT_EQ(SendAll(m_client, std::vector<uint8_t>(100).data(), 100), 0);
    ::shutdown(m_client, SHUT_WR);
    for (int i = 0; i < 200 && !m_served; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(m_served);
}

TEST(ReceiveExactlyTest, StalledPeerTimesOutAndClosedPeerIsTold) {
    int fds[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    uint8_t buffer[8];
    ASSERT_EQ(::send(fds[0], "abc", 3, 0), 3);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(ReceiveExactly(fds[1], buffer, 8, 100), ETIMEDOUT);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(2));
    ::close(fds[0]);
    EXPECT_EQ(ReceiveExactly(fds[1], buffer, 8, 100), -1) << "closed before the first byte";
    ::close(fds[1]);
}

}  // namespace
}  // namespace quvo

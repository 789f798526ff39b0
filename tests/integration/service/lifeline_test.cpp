// The program's life line: a watched control connection whose end takes its drives and the
// service with it, mounts of other clients that stay, and idle connections that cannot keep
// the service's places.
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "ServiceFixture.h"
#include "client/ZscConnection.h"
#include "service/ControlServer.h"

namespace quvo::test {
namespace {

using Clock = std::chrono::steady_clock;

class LifelineTest : public ServiceTest {
  protected:
    // Waits up to `limit` for `done`; true when it came.
    static bool Within(std::chrono::milliseconds limit, const std::function<bool()>& done) {
        const auto deadline = Clock::now() + limit;
        while (!done()) {
            if (Clock::now() >= deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }
    bool ViewMounted() const { return IsMountPoint(m_runtime->path() + "/blk"); }
    bool DriveThere() const { return ::access(m_runtime->blockView('S').c_str(), F_OK) == 0; }
};

TEST_F(LifelineTest, AWatchedConnectionThatEndsTakesItsDrivesAndTheServiceWithIt) {
    ASSERT_TRUE(ZscWatchConnection());
    ASSERT_EQ(Mount(), 1);
    // Written and synced just before the program dies: it must be on the stick afterwards.
    const std::vector<uint8_t> data = Pattern(1 << 20, 17);
    const int fd = ::open(m_runtime->blockView('S').c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::pwrite(fd, data.data(), data.size(), 4096), static_cast<ssize_t>(data.size()));
    ASSERT_EQ(::fsync(fd), 0);
    // A view still open does not hold the dismount up.
    ZscCloseHandle();
    EXPECT_TRUE(Within(std::chrono::seconds(5), [this] { return m_runtime->ServicePid() == 0; }));
    EXPECT_FALSE(ViewMounted());
    ::close(fd);

    ASSERT_EQ(ZscAttach(), 0);
    ASSERT_EQ(Mount(), 1);
    EXPECT_EQ(ReadBytes(m_runtime->blockView('S'), 4096, data.size()), data);
}

TEST_F(LifelineTest, MountsOfClientsThatNeverAskedOutliveTheirConnectionAndAWatchedOne) {
    // The fixture's handle is a one-shot client: it mounts and goes.
    ASSERT_EQ(Mount(), 1);
    ZscCloseHandle();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(DriveThere());

    // A watched connection that mounted nothing takes nothing with it, nor the service while
    // a drive is mounted.
    const pid_t pid = m_runtime->ServicePid();
    const int watched = ZscConnect();
    ASSERT_GE(watched, 0);
    uint32_t answer = 0;
    ASSERT_TRUE(ZscTransact(watched, IOCTL_ZSC_WATCH_CONNECTION, &answer, sizeof answer));
    EXPECT_EQ(answer, 1u);
    ::close(watched);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(DriveThere());
    EXPECT_EQ(m_runtime->ServicePid(), pid);

    // Once that drive goes, the service that served a watched program has nothing left.
    ASSERT_EQ(ZscAttach(), 0);
    EXPECT_EQ(ZscDismountDrive(nullptr, kDriveS, 1), 1);
    ZscCloseHandle();
    EXPECT_TRUE(Within(std::chrono::seconds(2), [this] { return m_runtime->ServicePid() == 0; }));
}

TEST_F(LifelineTest, IdleConnectionsAreDroppedAndAFullServiceSaysSo) {
    ZscCloseHandle();
    std::vector<int> idle;
    for (int i = 0; i < 70; ++i) {
        const int fd = ZscConnect();
        ASSERT_GE(fd, 0) << i;
        idle.push_back(fd);
    }
    const auto start = Clock::now();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));

    // Refused with an answer, not a reset.
    int fd = ZscConnect();
    ASSERT_GE(fd, 0);
    uint32_t version = 0;
    EXPECT_FALSE(ZscTransact(fd, IOCTL_ZSC_GET_VERSION, &version, sizeof version));
    EXPECT_EQ(errno, EUSERS);
    ::close(fd);

    // The idle ones go after the limit; then a new client is served.
    bool served = false;
    while (!served && Clock::now() - start < std::chrono::milliseconds(CONTROL_IDLE_LIMIT_MS) +
                                                 std::chrono::seconds(2)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        fd = ZscConnect();
        ASSERT_GE(fd, 0);
        served = ZscTransact(fd, IOCTL_ZSC_GET_VERSION, &version, sizeof version);
        ::close(fd);
    }
    const auto waited = Clock::now() - start;
    EXPECT_TRUE(served);
    EXPECT_GE(waited, std::chrono::milliseconds(CONTROL_IDLE_LIMIT_MS - 500));
    // Each idle connection has its own timer, started when the service accepted it: the last
    // ones may go a little after the first freed a place.
    for (const int idleFd : idle) {
        pollfd entry{idleFd, POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 2000), 1);
        EXPECT_NE(entry.revents & POLLHUP, 0);
        ::close(idleFd);
    }

    // One that has spoken stays however long it waits.
    ASSERT_EQ(ZscAttach(), 0);
    uint32_t mounted = 1;
    ASSERT_TRUE(ZscDeviceIoControl(IOCTL_ZSC_ANY_MOUNTED, &mounted, sizeof mounted));
    std::this_thread::sleep_for(std::chrono::milliseconds(CONTROL_IDLE_LIMIT_MS + 500));
    EXPECT_TRUE(ZscDeviceIoControl(IOCTL_ZSC_ANY_MOUNTED, &mounted, sizeof mounted));
}

}  // namespace
}  // namespace quvo::test

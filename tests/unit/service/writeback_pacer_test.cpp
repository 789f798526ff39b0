#include "service/WritebackPacer.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "ServiceUnitSupport.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "platform/FileIo.h"
#include "service/MountedDrive.h"

namespace quvo {
namespace {

using std::chrono::milliseconds;

// What the pacer asked of the raw layer, counted through its test seam.
std::atomic<int> g_writeOuts{0};
std::atomic<int> g_syncs{0};
std::atomic<int> g_failingSyncs{0};  // so many syncs fail with EIO, the first ones

int CountWriteOut(int) {
    ++g_writeOuts;
    return 0;
}

int CountSync(int) {
    ++g_syncs;
    if (g_failingSyncs.fetch_sub(1) > 0) {
        errno = EIO;
        return -1;
    }
    return 0;
}

// Waits up to ten seconds for `count` to reach `wanted`: the pacer works on a thread of its own.
bool ReachesCount(const std::atomic<int>& count, int wanted) {
    for (int i = 0; i < 1000 && count.load() < wanted; ++i) {
        std::this_thread::sleep_for(milliseconds(10));
    }
    return count.load() >= wanted;
}

class WritebackPacerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        g_writeOuts = 0;
        g_syncs = 0;
        g_failingSyncs = 0;
        SetRawWriteCalls({nullptr, &CountSync, &CountWriteOut});
        m_fd = ::open((m_scratch / "device").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(m_fd, 0);
    }
    void TearDown() override {
        SetRawWriteCalls({});
        ::close(m_fd);
    }

    test::ScratchDir m_scratch;
    int m_fd = -1;
};

// The pauses are long against a stall of a loaded machine between two calls of a test, which
// would be a pause of its own.
constexpr milliseconds kQuiet(200);

TEST_F(WritebackPacerTest, AFullStepIsWrittenOutAndAPauseSyncsOnce) {
    WritebackPacer pacer(m_fd, kQuiet);
    pacer.Wrote(WRITEBACK_STEP / 2);
    pacer.Wrote(WRITEBACK_STEP / 2);
    EXPECT_TRUE(ReachesCount(g_writeOuts, 1));
    EXPECT_TRUE(ReachesCount(g_syncs, 1));
    // Idle afterwards: nothing new was written, so nothing more is done.
    std::this_thread::sleep_for(3 * kQuiet);
    EXPECT_EQ(g_writeOuts.load(), 1);
    EXPECT_EQ(g_syncs.load(), 1);
    EXPECT_EQ(pacer.TakeError(), 0);
}

TEST_F(WritebackPacerTest, SmallWritesAreOnlySyncedOnceTheyPause) {
    WritebackPacer pacer(m_fd, kQuiet);
    for (int i = 0; i < 16; ++i) {
        pacer.Wrote(4096);
    }
    EXPECT_TRUE(ReachesCount(g_syncs, 1));
    std::this_thread::sleep_for(3 * kQuiet);
    EXPECT_EQ(g_syncs.load(), 1);
    EXPECT_EQ(g_writeOuts.load(), 0);
    // Writes after the sync are synced in turn.
    pacer.Wrote(512);
    EXPECT_TRUE(ReachesCount(g_syncs, 2));
}

TEST_F(WritebackPacerTest, ACallersOwnSyncLeavesThePacerNothingToSync) {
    WritebackPacer pacer(m_fd, kQuiet);
    pacer.Wrote(4096);
    EXPECT_EQ(pacer.Sync(), 0);
    std::this_thread::sleep_for(3 * kQuiet);
    EXPECT_EQ(g_syncs.load(), 1);  // the caller's
}

TEST_F(WritebackPacerTest, AFailedSyncIsTheAnswerOfTheNextCallOnly) {
    g_failingSyncs = 1;
    WritebackPacer pacer(m_fd, kQuiet);
    pacer.Wrote(4096);
    ASSERT_TRUE(ReachesCount(g_syncs, 1));
    std::this_thread::sleep_for(milliseconds(100));  // the failed sync's error is kept
    EXPECT_EQ(pacer.TakeError(), EIO);
    EXPECT_EQ(pacer.TakeError(), 0);
}

TEST_F(WritebackPacerTest, NothingIsStartedAfterStop) {
    WritebackPacer pacer(m_fd, kQuiet);
    pacer.Wrote(4096);
    pacer.Stop();
    const int syncs = g_syncs.load();
    pacer.Wrote(WRITEBACK_STEP);
    std::this_thread::sleep_for(3 * kQuiet);
    EXPECT_EQ(g_syncs.load(), syncs);
    EXPECT_EQ(g_writeOuts.load(), 0);
}

// A drive over a 2 MiB image, with its pacer.
struct TestDrive {
    explicit TestDrive(const std::string& image) {
        test::MakeFile(image, 4 * 1024 * 1024);
        DriveSettings settings;
        settings.driveNumber = 18;
        settings.dataStart = 1024 * 1024;
        settings.dataSize = 2 * 1024 * 1024;
        settings.inode = 2;
        uint8_t keys[64] = {1};
        ContextPtr context(AllocVolumeContext());
        if (context && InitContextKeys(*context, 1, MODE_XTS, keys) == VS_OK) {
            drive = std::make_unique<MountedDrive>(
                settings, ::open(image.c_str(), O_RDWR | O_CLOEXEC), std::move(context));
        }
    }
    std::unique_ptr<MountedDrive> drive;
};

// A drive's pacer syncs behind the writers; a sync of its that failed is the answer of the
// drive's next flush, although the flush's own sync works, and of every change after it.
TEST_F(WritebackPacerTest, AFailedSyncBehindTheWritersFailsTheDrivesLaterFlushesAndWrites) {
    TestDrive test(m_scratch / "stick.img");
    ASSERT_TRUE(test.drive);
    MountedDrive& drive = *test.drive;
    g_failingSyncs = 1;
    const std::vector<uint8_t> sector(512, 7);
    ASSERT_EQ(drive.WriteSectors(0, 1, sector.data()), 0);
    ASSERT_TRUE(ReachesCount(g_syncs, 1));           // the pacer's, which fails
    std::this_thread::sleep_for(milliseconds(100));  // ... and keeps its error
    EXPECT_EQ(drive.Flush(), EIO);
    EXPECT_EQ(drive.Flush(), EIO);
    EXPECT_EQ(drive.WriteSectors(1, 1, sector.data()), EIO);
    EXPECT_EQ(drive.Detach(), EIO);
}

// Two syncs of one descriptor that overlap wait for the same write-out, which fails; the kernel
// reports it once, to the first that looks. Here the first sync fails once a second one has
// begun, or after half a second (a slow stick); a later one returns 0 once the first returned.
struct OverlappingSyncs {
    std::mutex lock;
    std::condition_variable changed;
    int begun = 0;
    bool firstReturned = false;
};
OverlappingSyncs* g_overlapping = nullptr;

int OverlappingSync(int) {
    OverlappingSyncs& syncs = *g_overlapping;
    std::unique_lock<std::mutex> guard(syncs.lock);
    const int number = ++syncs.begun;
    syncs.changed.notify_all();
    if (number == 1) {
        syncs.changed.wait_for(guard, milliseconds(500), [&] { return syncs.begun > 1; });
        syncs.firstReturned = true;
        syncs.changed.notify_all();
        errno = EIO;
        return -1;
    }
    syncs.changed.wait_for(guard, std::chrono::seconds(2), [&] { return syncs.firstReturned; });
    return 0;
}

// A caller's sync that comes while another sync of the same writes is in progress, the pacer's
// or a second caller's: the write-out failed, and each caller hears of it, whichever sync the
// error went to. A later sync has nothing new to report.
TEST_F(WritebackPacerTest, ASyncDuringAnotherFailingSyncReportsTheFailure) {
    for (const bool firstIsPacer : {true, false}) {
        SCOPED_TRACE(firstIsPacer ? "the pacer's sync first" : "another caller's sync first");
        OverlappingSyncs syncs;  // outlives the pacer
        g_overlapping = &syncs;
        SetRawWriteCalls({nullptr, &OverlappingSync, &CountWriteOut});
        WritebackPacer pacer(m_fd, kQuiet);
        pacer.Wrote(4096);
        int otherSync = -1;
        std::thread other;
        if (!firstIsPacer) {
            other = std::thread([&] { otherSync = pacer.Sync(); });
        }
        {
            std::unique_lock<std::mutex> guard(syncs.lock);
            ASSERT_TRUE(syncs.changed.wait_for(guard, std::chrono::seconds(10),
                                               [&] { return syncs.begun == 1; }));
        }
        EXPECT_EQ(pacer.Sync(), EIO) << "the sync succeeded although the write-out failed";
        if (other.joinable()) {
            other.join();
            EXPECT_EQ(otherSync, EIO);
        }
        EXPECT_EQ(pacer.Sync(), 0) << "the failure was reported again";
        EXPECT_EQ(pacer.Failure(), EIO);
        pacer.Stop();
    }
}

}  // namespace
}  // namespace quvo

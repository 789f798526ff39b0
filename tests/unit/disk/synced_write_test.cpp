// Writes that change the stick's records count only once they are on the device: each is
// followed by a sync of the disk before the call reports success, and a failing sync fails
// the call with the sync's errno.
#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "RawWriteLog.h"
#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::kGiB;

struct WriteCase {
    const char* name;
    std::function<bool(char letter)> write;
};

const std::vector<WriteCase>& WriteCases() {
    static const std::vector<WriteCase> cases = {
        {"WriteSectors",
         [](char letter) {
             const std::vector<uint8_t> sector(512, 0x5A);
             return WriteSectors(letter, 2, 1, sector.data());
         }},
        {"WriteSectorsToHandle",
         [](char letter) {
             RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::ReadWrite);
             const std::vector<uint8_t> sectors(1024, 0xA5);
             return disk.valid() && WriteSectorsToHandle(disk, 5, 2, sectors.data());
         }},
        {"WriteDiskInfo",
         [](char letter) {
             DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(1000, 500), 500);
             return WriteDiskInfo(letter, record, true);
         }},
    };
    return cases;
}

class SyncedWriteTest : public ::testing::Test {
  protected:
    void SetUp() override {
        SetSleepFunction([](unsigned) {});
        NewStick();
    }
    void TearDown() override {
        PoolStop(true);  // the share format starts it
        test::ForgetStickFacts();
    }

    void NewStick() {
        test::ForgetStickFacts();
        m_image = m_folder.Image("stick.img", kStickSize);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "0123ABCD", false}}));
        m_letter = Disks().at(0).letter;
    }

    static constexpr uint64_t kStickSize = 2 * kGiB;

    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
};

TEST_F(SyncedWriteTest, EveryWriteIsSyncedBeforeTheCallSucceeds) {
    for (const WriteCase& c : WriteCases()) {
        SCOPED_TRACE(c.name);
        test::RawWriteLog log;
        ASSERT_TRUE(c.write(m_letter));
        EXPECT_TRUE(log.EveryWriteSynced());
    }
}

TEST_F(SyncedWriteTest, TheRepairOfSector1IsSynced) {
    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(1000, 500), 500);
    ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
    test::WriteRange(m_image, 512, std::vector<uint8_t>(512, 0));

    test::RawWriteLog log;
    DiskInfoRecord read;
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    EXPECT_EQ(read.encryptAreaStart, record.encryptAreaStart);
    EXPECT_TRUE(log.EveryWriteSynced());
}

TEST_F(SyncedWriteTest, AFailingSyncFailsTheWriteWithItsErrno) {
    // The record's copy in the last sector is the second sync: its failure counts as well.
    struct Failure {
        const char* name;
        size_t failingSync;
    };
    for (const WriteCase& c : WriteCases()) {
        for (const Failure f : {Failure{"first sync", 0}, Failure{"second sync", 1}}) {
            if (f.failingSync == 1 && std::string(c.name) != "WriteDiskInfo") {
                continue;  // a single sync
            }
            SCOPED_TRACE(std::string(c.name) + ", " + f.name);
            test::RawWriteLog log;
            log.FailSync(f.failingSync, EDQUOT);
            test::LogTail tail;
            errno = 0;
            EXPECT_FALSE(c.write(m_letter));
            EXPECT_EQ(errno, EDQUOT);
            EXPECT_NE(tail.Text().find("Write File error:" + std::to_string(EDQUOT)),
                      std::string::npos)
                << tail.Text();
        }
    }
}

// Which syncs of a run put earlier writes on the device, by their number among all syncs
// (a flush with nothing written before it is not one of them).
std::vector<size_t> SyncsOfWrites(const std::vector<test::RawWriteEvent>& events) {
    std::vector<size_t> syncs;
    size_t number = 0;
    bool pending = false;
    for (const test::RawWriteEvent& event : events) {
        if (event.kind == test::RawWriteEvent::Kind::Write) {
            pending = true;
        } else {
            if (pending) {
                syncs.push_back(number);
            }
            pending = false;
            ++number;
        }
    }
    return syncs;
}

TEST_F(SyncedWriteTest, ForDiskSyncsTheTableAndTheShareAndFailsWhenEitherSyncFails) {
    const uint64_t share = kStickSize - SHARE_OFFSET;
    std::vector<size_t> syncs;
    {
        test::RawWriteLog log;
        ASSERT_TRUE(ForDisk(m_letter, share));
        EXPECT_TRUE(log.EveryWriteSynced());
        const std::vector<test::RawWriteEvent> events = log.Events();
        const auto wrote = [&](uint64_t from, uint64_t to) {
            for (const test::RawWriteEvent& event : events) {
                if (event.kind == test::RawWriteEvent::Kind::Write && event.offset >= from &&
                    event.offset < to) {
                    return true;
                }
            }
            return false;
        };
        EXPECT_TRUE(wrote(0, 512)) << "the partition table";
        EXPECT_TRUE(wrote(SHARE_OFFSET, SHARE_OFFSET + share)) << "the share's file system";
        syncs = SyncsOfWrites(events);
    }
    // The table and the share are synced apart: the table on its own handle, the share once
    // formatted.
    ASSERT_GE(syncs.size(), 2u);
    for (const size_t failing : syncs) {
        SCOPED_TRACE("failing sync " + std::to_string(failing));
        NewStick();
        test::RawWriteLog log;
        log.FailSync(failing, EDQUOT);
        errno = 0;
        EXPECT_FALSE(ForDisk(m_letter, share));
        EXPECT_EQ(errno, EDQUOT);
    }
}

}  // namespace
}  // namespace quvo

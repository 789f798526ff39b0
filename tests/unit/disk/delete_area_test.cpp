// Deleting the encrypt area on the disk side: a failure before the share format leaves the
// stick as it was (table and record put back, synced), one after it is reported half done
// with the record gone, so that a repair search is what finds the area.
#include "disk/DeleteArea.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <vector>

#include "RawWriteLog.h"
#include "StickTestSupport.h"
#include "disk/DiskHandlers.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::kMiB;
using Bytes = std::vector<uint8_t>;

class DeleteAreaTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kStickSize = 256 * kMiB;

    void SetUp() override {
        SetSleepFunction([](unsigned) {});
        test::ForgetStickFacts();
        m_image = m_folder.Image("stick.img", kStickSize);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "0123ABCD", false}}));
        m_letter = Disks().at(0).letter;
        // A prepared stick: a 100 MB share and a record of an area behind it.
        ASSERT_TRUE(ForDisk(m_letter, ShareSize(150, 50)));
        DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(150, 50), 50);
        ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
        m_recordStart = record.encryptAreaStart;
    }
    void TearDown() override {
        PoolStop(true);
        test::ForgetStickFacts();
    }

    Bytes Sector(uint64_t number) const { return test::ReadRange(m_image, number * 512, 512); }
    Bytes LastSector() const { return Sector(kStickSize / 512 - 1); }

    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
    uint64_t m_recordStart = 0;
};

TEST_F(DeleteAreaTest, AFailureBeforeTheFormatPutsTheStickBack) {
    const Bytes table = Sector(0);
    const Bytes record = Sector(1);
    const Bytes copy = LastSector();
    // Sync 0 flushes the share volume as it is locked, 1 and 2 put the cleared record down,
    // 3 flushes the share again as the repartition locks it, 4 would put down the new table.
    test::RawWriteLog log;
    log.FailSync(4, EIO);
    EXPECT_EQ(DeleteEncryptArea(m_letter), DeleteOutcome::NothingChanged);
    EXPECT_TRUE(log.EveryWriteSynced());
    EXPECT_EQ(Sector(0), table);
    EXPECT_EQ(Sector(1), record);
    EXPECT_EQ(LastSector(), copy);
    DiskInfoRecord read;
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    EXPECT_EQ(read.encryptAreaStart, m_recordStart);
}

TEST_F(DeleteAreaTest, AFailureOnceTheFormatBeganIsHalfDoneWithoutARecord) {
    test::RawWriteLog log;
    log.FailSync(5, EIO);  // the share format's, after the table's
    EXPECT_EQ(DeleteEncryptArea(m_letter), DeleteOutcome::HalfDone);
    DiskInfoRecord read;
    EXPECT_FALSE(CheckDiskInfo(m_letter, read)) << "the repair search needs no valid record";
}

TEST_F(DeleteAreaTest, ADeleteLeavesOneShareOverTheStickAndNoRecord) {
    EXPECT_EQ(DeleteEncryptArea(m_letter), DeleteOutcome::Deleted);
    DiskInfoRecord read;
    EXPECT_FALSE(CheckDiskInfo(m_letter, read));
    const Bytes table = Sector(0);
    const uint32_t sectors = static_cast<uint32_t>(table[458]) | (table[459] << 8) |
                             (table[460] << 16) | (static_cast<uint32_t>(table[461]) << 24);
    EXPECT_EQ(uint64_t{sectors} * 512, kStickSize - SHARE_OFFSET);
}

TEST_F(DeleteAreaTest, AGoneStickChangesNothing) {
    EXPECT_EQ(DeleteEncryptArea('Y'), DeleteOutcome::NothingChanged);
}

}  // namespace
}  // namespace quvo

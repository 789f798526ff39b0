// The disk-information record in sector 1 and its backup in the true last sector.
#include "disk/DiskInfo.h"

#include <gtest/gtest.h>

#include <vector>

#include "CiSkip.h"
#include "FaultyImage.h"
#include "RecordingMessageSink.h"
#include "StickTestSupport.h"
#include "disk/SectorIo.h"
#include "disk/UsbDisk.h"

namespace quvo {
namespace {

using test::kGiB;

// Checks that the record reaches both of its places on the stick, that a damaged first sector is
// rebuilt from the copy, and that the user is told once and in the right tone. The fixture offers
// one large image and reads the sectors straight from it, so the tests compare bytes on the disk
// as well as what CheckDiskInfo returns. A message sink opened just before a check catches what
// that check shows. The text here is what a successful restore must say, and what a failed one
// must not.
constexpr char kRepairWarning[] =
    "磁盘信息出现错误,已经成功恢复. 温馨提醒: "
    "不要使用启动盘工具之类的磁盘工具对优盘进行操作,否则会导致数据丢失!";

class DiskInfoTest : public ::testing::Test {
  protected:
    static constexpr uint64_t kSize = 16 * kGiB;
    // This is 17179868672, beyond 32 bits. Cut to 32 bits it becomes 4294966784, still inside the
    // image, so a truncated offset would write there without failing; the first test looks at that
    // spot.
    static constexpr uint64_t kLastSectorOffset = kSize - 512;

    void SetUp() override {
        test::ForgetStickFacts();
        m_image = m_folder.Image("stick.img", kSize);
        ASSERT_TRUE(test::UseSticks(m_folder, {{m_image, "0123ABCD", false}}));
        m_letter = Disks().at(0).letter;
        // Sector 1 beyond the record belongs to nobody and must survive.
        test::WriteRange(m_image, 512, std::vector<uint8_t>(512, 0x77));
    }
    void TearDown() override { test::ForgetStickFacts(); }

    std::vector<uint8_t> Sector1() const { return test::ReadRange(m_image, 512, 512); }
    std::vector<uint8_t> LastSector() const {
        return test::ReadRange(m_image, kLastSectorOffset, 512);
    }

    test::StickFolder m_folder;
    std::string m_image;
    char m_letter = 0;
};

TEST_F(DiskInfoTest, RecordGoesToSector1AndTheTrueLastSector) {
    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(16000, 12000), 12000);
    record.magic = 0;  // set from the flag
    ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
    // WriteDiskInfo changes the caller's record too, so encoding it afterwards gives the bytes
    // expected on the disk, magic included.
    EXPECT_EQ(record.magic, DISK_INFO_MAGIC);

    uint8_t expected[DISK_INFO_SIZE];
    EncodeDiskInfo(record, expected);
    const std::vector<uint8_t> sector1 = Sector1();
    EXPECT_EQ(std::vector<uint8_t>(sector1.begin(), sector1.begin() + 64),
              std::vector<uint8_t>(expected, expected + 64));
    // The record takes 64 bytes of the sector, and the other 448 must keep the filler from SetUp.
    EXPECT_EQ(std::vector<uint8_t>(sector1.begin() + 64, sector1.end()),
              std::vector<uint8_t>(448, 0x77));
    // The copy is the whole of sector 1, filler included, not just the record.
    EXPECT_EQ(LastSector(), sector1);
    // Nothing at the last sector's offset cut to 32 bits.
    EXPECT_EQ(test::ReadRange(m_image, kLastSectorOffset & 0xFFFFFFFFu, 512),
              std::vector<uint8_t>(512, 0));

    test::RecordingMessageSink sink;
    DiskInfoRecord read;
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    EXPECT_EQ(read.encryptAreaStart, record.encryptAreaStart);
    EXPECT_TRUE(sink.entries().empty());
}

TEST_F(DiskInfoTest, AWipedSector1IsRestoredFromTheLastSectorWithOneWarning) {
    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(16000, 8000), 8000);
    ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
    const std::vector<uint8_t> written = Sector1();
    // This wipes the filler as well, so the comparison with `written` shows that the full sector
    // comes back and not only the 64 bytes of the record.
    test::WriteRange(m_image, 512, std::vector<uint8_t>(512, 0));

    test::RecordingMessageSink sink;
    DiskInfoRecord read;
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    EXPECT_EQ(read.encryptAreaStart, record.encryptAreaStart);
    EXPECT_EQ(Sector1(), written);
    // Repaired: the next check finds sector 1 valid and says nothing more.
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    const auto shown = sink.entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Warning);
    EXPECT_EQ(shown[0].text, MessageText::Fixed(kRepairWarning));
}

TEST_F(DiskInfoTest, AFailedRestoreIsAnErrorNotASuccessAndTheCopyStillServes) {
    DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(16000, 8000), 8000);
    ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
    test::WriteRange(m_image, 512, std::vector<uint8_t>(512, 0));
    // Made read-only after the wipe, which has to write to the image itself.
    test::ReadOnlyImage readOnly(m_image);
    // If the protection had not taken hold, the restore would succeed and the test would be
    // exercising the wrong path.
    ASSERT_TRUE(readOnly.applied());

    test::RecordingMessageSink sink;
    DiskInfoRecord read;
    ASSERT_TRUE(CheckDiskInfo(m_letter, read));
    EXPECT_EQ(read.encryptAreaStart, record.encryptAreaStart);
    // Sector 1 is still blank, so the record just read can only have come from the copy.
    EXPECT_EQ(Sector1(), std::vector<uint8_t>(512, 0));
    const auto shown = sink.entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].kind, MessageKind::Error);
    EXPECT_NE(shown[0].text, MessageText::Fixed(kRepairWarning));
}

TEST_F(DiskInfoTest, NoValidCopyMeansNoEncryptArea) {
    struct Case {
        const char* name;
        bool writeDeleted;  // WriteDiskInfo with the valid flag cleared, as deletion does
        bool damageBoth;    // otherwise: a valid record, then both copies damaged
    };
    // The cases share one image and their order counts: "never prepared" has to run before
    // anything is written. The last one writes a valid record over the deleted one before damaging
    // it.
    for (const Case c : {Case{"never prepared", false, false}, Case{"deleted", true, false},
                         Case{"both damaged", false, true}}) {
        SCOPED_TRACE(c.name);
        if (c.writeDeleted) {
            DiskInfoRecord fresh;
            ASSERT_TRUE(WriteDiskInfo(m_letter, fresh, false));
            EXPECT_EQ(fresh.magic, 0u);
            for (const std::vector<uint8_t>& sector : {Sector1(), LastSector()}) {
                const std::vector<uint8_t> head(sector.begin(), sector.begin() + 8);
                // Deleting writes a record with a zero magic to both places rather than blanking
                // them: the next four bytes still hold 1, low byte first.
                EXPECT_EQ(head, (std::vector<uint8_t>{0, 0, 0, 0, 1, 0, 0, 0}));
            }
        }
        if (c.damageBoth) {
            DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(100, 50), 50);
            ASSERT_TRUE(WriteDiskInfo(m_letter, record, true));
            test::WriteRange(m_image, 512, {0x00});
            // One zeroed byte of the magic is enough to spoil a copy, the first byte in sector 1
            // and the fourth here. Both have to be hit, since a single valid copy would be
            // restored from.
            test::WriteRange(m_image, kLastSectorOffset + 3, {0x00});
        }
        test::RecordingMessageSink sink;
        DiskInfoRecord read;
        EXPECT_FALSE(CheckDiskInfo(m_letter, read));
        // Having no record is an ordinary state of a stick, so the check reports it by its result
        // and shows nothing.
        EXPECT_TRUE(sink.entries().empty());
    }
}

TEST_F(DiskInfoTest, AGoneStickHasNoRecord) {
    DiskInfoRecord record;
    // 0 is what the stick search returns when it finds none, and 'Y' is a letter with no drive in
    // the table; reading and writing must refuse both.
    EXPECT_FALSE(WriteDiskInfo(0, record, true));
    EXPECT_FALSE(CheckDiskInfo(0, record));
    EXPECT_FALSE(WriteDiskInfo('Y', record, true));
    EXPECT_FALSE(CheckDiskInfo('Y', record));
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// A worn sector 1 that cannot be read at all is as lost as a wiped one: the copy in the last
// sector still names the area.
TEST(DiskInfoUnreadableTest, AnUnreadableSector1IsReadFromTheLastSector) {
    constexpr uint64_t kSize = 64 * test::kMiB;
    test::ForgetStickFacts();
    test::StickFolder folder;
    const std::string backing = folder.Image("backing.img", kSize);
    const DiskInfoRecord record = MakeDiskInfoRecord(ShareSize(10, 5), 5);
    std::vector<uint8_t> sector(512, 0);
    EncodeDiskInfo(record, sector.data());
    test::WriteRange(backing, 512, sector);
    test::WriteRange(backing, kSize - 512, sector);

    test::FaultyImage faulty(backing, folder.File("fuse"), 512, 1024);
    if (!faulty.mounted()) {
        SKIP_OR_FAIL_UNDER_CI() << faulty.why();
    }
    ASSERT_TRUE(test::UseSticks(folder, {{faulty.path(), "0123ABCD", false}}));
    const char letter = Disks().at(0).letter;
    uint8_t probe[512];
    ASSERT_TRUE(ReadSectors(letter, 0, 1, probe)) << "the stick reads apart from sector 1";
    ASSERT_FALSE(ReadSectors(letter, 1, 1, probe)) << "sector 1 cannot be read";

    test::RecordingMessageSink sink;
    DiskInfoRecord read;
    EXPECT_TRUE(CheckDiskInfo(letter, read));
    EXPECT_EQ(read.encryptAreaStart, record.encryptAreaStart);
    test::ForgetStickFacts();
}

}  // namespace
}  // namespace quvo

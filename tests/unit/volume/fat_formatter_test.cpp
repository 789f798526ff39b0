/*
 * Checks which sectors WriteFatFileSystem touches and what it puts there, by formatting a share
 * partition inside a larger disk image and reading the sectors back. Each test prepares a layout,
 * has the fixture fill part of the image with a marker, formats, and compares; a surviving marker
 * shows a sector that was left alone. The layout is also an output: a serial drawn during the
 * format is read from it afterwards.
 */
#include "format/FatFormatter.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "FatTestSupport.h"
#include "crypto/VolumeStatus.h"
#include "format/FatBootSector.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

using test::Image;
using test::kShareFirstSector;
using test::MakeLayout;

constexpr uint8_t kMarker = 0xE5;

// Sectors the formatter writes in quick mode.
uint64_t MetadataSectors(const FatLayout& layout) {
    // For 2000 sectors this is 2 reserved + 2 × 6 FAT + 16384 / 512 = 32 root sectors, 46 in all,
    // so sector 46 is the first one of the data area.
    return layout.reservedSectors + uint64_t{layout.fatCount} * layout.fatLength +
           layout.rootDirectorySize / 512;
}

std::vector<uint8_t> Sector(uint8_t fill) {
    return std::vector<uint8_t>(512, fill);
}

// An image of the share partition's disk whose sectors from `markedFrom` to `markedTo` hold a
// marker, so that what the formatter wrote and what it left alone can be told apart.
class FatFormatterTest : public ::testing::Test {
  protected:
    // markedTo is an absolute disk sector and exclusive. The image ends one sector behind the
    // partition, so a larger value than that would make it grow.
    void MakeImage(const FatLayout& layout, uint64_t markedTo) {
        m_image = std::make_unique<Image>(m_dir.File("disk.img"),
                                          (kShareFirstSector + layout.sectorCount + 1) * 512ULL);
        ASSERT_TRUE(m_image->valid());
        const std::vector<uint8_t> marker(1 << 20, kMarker);
        for (uint64_t at = (kShareFirstSector - 1) * 512; at < markedTo * 512;) {
            const size_t n = std::min<uint64_t>(marker.size(), markedTo * 512 - at);
            ASSERT_EQ(pwrite(m_image->fd(), marker.data(), n, static_cast<off_t>(at)),
                      static_cast<ssize_t>(n));
            at += n;
        }
    }
    std::vector<uint8_t> At(uint64_t fsSector) const {
        return m_image->Sector(kShareFirstSector + fsSector);
    }

    // Declared before the image so that the image is destroyed first, while its directory still
    // exists.
    test::TempDir m_dir;
    std::unique_ptr<Image> m_image;
};

// Quick format at sector 63: boot area, both FATs and the root directory are written, the
// sector in front and the first data sector are not.
TEST_F(FatFormatterTest, QuickFormatWritesExactlyTheMetadata) {
    struct Case {
        uint32_t sectors;
        std::vector<uint8_t> fatStart;
    };
    // FAT12 packs its two reserved entries into three bytes, so the fourth byte is already a free
    // cluster. FAT16 fills four bytes with them, and FAT32 adds a third entry that ends the root
    // directory's chain at cluster 2.
    const Case cases[] = {
        {2000, {0xF8, 0xFF, 0xFF, 0x00}},
        {65536, {0xF8, 0xFF, 0xFF, 0xFF}},
        {4194304, {0xF8, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F, 0xFF, 0xFF, 0xFF, 0x0F}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + " sectors");
        FatLayout layout = MakeLayout(c.sectors, "QUVO SHARE ");
        test::UseShareGeometry(layout);
        const uint64_t metadata = MetadataSectors(layout);
        MakeImage(layout, kShareFirstSector + metadata + 1);

        ASSERT_EQ(WriteFatFileSystem(kShareFirstSector, layout, m_image->fd(), nullptr, true),
                  VS_OK);

        EXPECT_EQ(m_image->Sector(kShareFirstSector - 1), Sector(kMarker));
        EXPECT_EQ(At(metadata), Sector(kMarker));

        // Built from the layout after the format, so this checks where the sector lands, not the
        // builder's own field values.
        std::vector<uint8_t> boot(512);
        BuildFatBootSector(layout, boot.data());
        EXPECT_EQ(At(0), boot);

        std::vector<uint8_t> signatureOnly = Sector(0);
        signatureOnly[510] = 0x55;
        signatureOnly[511] = 0xAA;
        uint64_t zeroFrom = 1;
        if (layout.fatType == 32) {
            std::vector<uint8_t> fsInfo(512);
            BuildFsInfoSector(fsInfo.data(), layout);
            EXPECT_EQ(At(1), fsInfo);
            for (uint64_t s = 2; s <= 5; ++s) {
                EXPECT_EQ(At(s), signatureOnly) << "sector " << s;
            }
            EXPECT_EQ(At(6), At(0));  // the backup, serial included
            EXPECT_EQ(At(7), At(1));
            zeroFrom = 8;
        }

        // Everything else is zero but the start of each FAT.
        std::vector<uint8_t> firstFat = Sector(0);
        std::copy(c.fatStart.begin(), c.fatStart.end(), firstFat.begin());
        for (uint64_t s = zeroFrom; s < metadata; ++s) {
            // Wraps around for reserved sectors, which the first condition below rules out. With 2
            // reserved sectors and FATs of 6, sectors 2 and 8 are starts, while 14 gives 12,
            // already past both FATs.
            const uint64_t inFats = s - layout.reservedSectors;
            const bool fatStart = s >= layout.reservedSectors &&
                                  inFats < uint64_t{layout.fatCount} * layout.fatLength &&
                                  inFats % layout.fatLength == 0;
            const std::vector<uint8_t> sector = At(s);
            if (sector != (fatStart ? firstFat : Sector(0))) {
                ADD_FAILURE() << "sector " << s << " of " << metadata;
                break;
            }
        }
    }
}

// The marker reaches one sector past the partition, so zeroing that stops short or runs over shows
// up.
TEST_F(FatFormatterTest, FullFormatZeroesTheDataAreaToTheEnd) {
    FatLayout layout = MakeLayout(2000);
    MakeImage(layout, kShareFirstSector + layout.sectorCount + 1);

    ASSERT_EQ(WriteFatFileSystem(kShareFirstSector, layout, m_image->fd(), nullptr, false), VS_OK);

    EXPECT_EQ(At(MetadataSectors(layout)), Sector(0));
    EXPECT_EQ(At(layout.sectorCount - 1), Sector(0));
    EXPECT_EQ(At(layout.sectorCount), Sector(kMarker));
}

TEST_F(FatFormatterTest, SerialComesFromThePoolAndIsWrittenAsDrawn) {
    ASSERT_EQ(PoolStart(), 0);
    FatLayout first = MakeLayout(20000);
    first.fixedSerial = false;
    // Copied before the first format, so it cannot carry the serial drawn there.
    FatLayout second = first;
    MakeImage(first, kShareFirstSector + 1);

    ASSERT_EQ(WriteFatFileSystem(kShareFirstSector, first, m_image->fd(), nullptr, true), VS_OK);
    // Kept now because the second format overwrites this sector.
    const std::vector<uint8_t> boot = At(0);
    ASSERT_EQ(WriteFatFileSystem(kShareFirstSector, second, m_image->fd(), nullptr, true), VS_OK);
    PoolStop(true);

    // 20000 sectors give FAT16, whose extended boot fields start at byte 36 with the serial 3
    // bytes in; FAT32 keeps it elsewhere.
    EXPECT_EQ(test::LittleEndianAt(boot, 36 + 3, 4), first.volumeSerial);
    EXPECT_EQ(test::LittleEndianAt(At(0), 36 + 3, 4), second.volumeSerial);
    EXPECT_NE(first.volumeSerial, second.volumeSerial);  // 1 in 2^32 to fail by chance
}

TEST_F(FatFormatterTest, NoSerialWithoutThePoolAndNothingWritten) {
    // Makes the outcome independent of whether an earlier test left the pool running.
    PoolStop(true);
    FatLayout layout = MakeLayout(20000);
    layout.fixedSerial = false;
    MakeImage(layout, kShareFirstSector + 1);

    EXPECT_EQ(WriteFatFileSystem(kShareFirstSector, layout, m_image->fd(), nullptr, true),
              VS_WEAK_KEY);
    EXPECT_EQ(At(0), Sector(kMarker));
}

}  // namespace
}  // namespace quvo

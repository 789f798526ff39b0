#include "format/FatBootSector.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatTestSupport.h"

namespace quvo {
namespace {

using test::LittleEndianAt;
using test::MakeLayout;

struct Number {
    size_t offset;
    size_t size;
    uint64_t value;
};
struct Text {
    size_t offset;
    std::string bytes;
};

// Checks every listed field and that each byte no field covers is zero.
void ExpectSector(const std::vector<uint8_t>& sector, const std::vector<Number>& numbers,
                  const std::vector<Text>& texts) {
    ASSERT_EQ(sector.size(), 512u);
    std::vector<bool> covered(512, false);
    for (const Number& n : numbers) {
        EXPECT_EQ(LittleEndianAt(sector, n.offset, n.size), n.value) << "offset " << n.offset;
        for (size_t i = 0; i < n.size; ++i) {
            covered[n.offset + i] = true;
        }
    }
    for (const Text& t : texts) {
        EXPECT_EQ(std::string(sector.begin() + static_cast<long>(t.offset),
                              sector.begin() + static_cast<long>(t.offset + t.bytes.size())),
                  t.bytes)
            << "offset " << t.offset;
        for (size_t i = 0; i < t.bytes.size(); ++i) {
            covered[t.offset + i] = true;
        }
    }
    for (size_t i = 0; i < sector.size(); ++i) {
        if (!covered[i]) {
            EXPECT_EQ(sector[i], 0) << "offset " << i;
        }
    }
}

std::vector<uint8_t> BootSector(const FatLayout& layout) {
    std::vector<uint8_t> sector(512, 0xCC);  // a builder that skips a byte leaves 0xCC
    BuildFatBootSector(layout, sector.data());
    return sector;
}

// Fields every type shares, before the type-specific part.
std::vector<Number> CommonFields(uint64_t clusterSize, uint64_t reserved, uint64_t rootEntries,
                                 uint64_t total16, uint64_t fatLength16, uint64_t sectorsPerTrack,
                                 uint64_t heads, uint64_t hidden, uint64_t total32) {
    return {
        {11, 2, 512},     {13, 1, clusterSize}, {14, 2, reserved},
        {16, 1, 2},       {17, 2, rootEntries}, {19, 2, total16},
        {21, 1, 0xF8},    {22, 2, fatLength16}, {24, 2, sectorsPerTrack},
        {26, 2, heads},   {28, 4, hidden},      {32, 4, total32},
        {510, 2, 0xAA55},
    };
}

// The extended block at `base`: drive 0, reserved 0, signature 0x29, serial; label and type
// are texts.
void AddExtended(std::vector<Number>& numbers, std::vector<Text>& texts, size_t base,
                 uint32_t serial, const char* label, const char* type) {
    numbers.push_back({base + 0, 1, 0x00});
    numbers.push_back({base + 1, 1, 0});
    numbers.push_back({base + 2, 1, 0x29});
    numbers.push_back({base + 3, 4, serial});
    texts.push_back({base + 7, label});
    texts.push_back({base + 18, type});
}

const std::vector<Text> kHead = {{0, "\xEB\x3C\x90"}, {3, "MSDOS5.0"}};

TEST(FatBootSectorTest, Fat12WithTheSharePartitionGeometry) {
    FatLayout layout = MakeLayout(2000, "QUVO SHARE ", 0xA1B2C3D4);
    test::UseShareGeometry(layout);
    std::vector<Number> numbers = CommonFields(1, 2, 512, 2000, 6, 63, 255, 63, 0);
    std::vector<Text> texts = kHead;
    AddExtended(numbers, texts, 36, 0xA1B2C3D4, "QUVO SHARE ", "FAT12   ");
    ExpectSector(BootSector(layout), numbers, texts);
}

TEST(FatBootSectorTest, Fat16At32MiBUsesTheWideTotalField) {
    const FatLayout layout = MakeLayout(65536, "NO NAME    ", 0x01020304);
    std::vector<Number> numbers = CommonFields(2, 2, 512, 0, 128, 1, 1, 0, 65536);
    std::vector<Text> texts = kHead;
    AddExtended(numbers, texts, 36, 0x01020304, "NO NAME    ", "FAT16   ");
    ExpectSector(BootSector(layout), numbers, texts);
}

TEST(FatBootSectorTest, Fat32AddsItsBlockAndMovesTheExtendedOne) {
    FatLayout layout = MakeLayout(4194304, "QUVO SHARE ", 0xFEDCBA98);
    test::UseShareGeometry(layout);
    // FAT12/16 fields that FAT32 keeps zero: root entries and the 16-bit FAT length.
    std::vector<Number> numbers = CommonFields(8, 32, 0, 0, 0, 63, 255, 63, 4194304);
    const std::vector<Number> fat32 = {
        {36, 4, 4088},  // FAT length
        {40, 2, 0},     // flags
        {42, 2, 0},     // version
        {44, 4, 2},     // root directory cluster
        {48, 2, 1},     // FSInfo sector
        {50, 2, 6},     // backup boot sector
    };
    numbers.insert(numbers.end(), fat32.begin(), fat32.end());
    std::vector<Text> texts = kHead;
    AddExtended(numbers, texts, 64, 0xFEDCBA98, "QUVO SHARE ", "FAT32   ");
    ExpectSector(BootSector(layout), numbers, texts);
}

TEST(FatBootSectorTest, FsInfoCountsEveryClusterButTheRootDirectorys) {
    const FatLayout layout = MakeLayout(4194304);
    std::vector<uint8_t> sector(512, 0xCC);
    BuildFsInfoSector(sector.data(), layout);
    ExpectSector(sector,
                 {
                     {488, 4, 523262 - 1},  // free clusters: one cluster holds the root
                     {492, 4, 2},           // next-free hint
                     {508, 4, 0xAA550000},  // 00 00 55 AA
                 },
                 {{0, "RRaA"}, {484, "rrAa"}});
}

}  // namespace
}  // namespace quvo

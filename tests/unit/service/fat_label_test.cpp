#include "service/FatLabel.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "CiSkip.h"
#include "ServiceUnitSupport.h"
#include "crypto/VolumeStatus.h"
#include "volume/FatFormatter.h"
#include "volume/FatLayout.h"

namespace quvo {
namespace {

// Sectors of an image file, as the label writer sees a drive.
class FileSectors final : public SectorDevice {
  public:
    FileSectors(const std::string& path, uint64_t sectors)
        : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), m_sectors(sectors) {}
    ~FileSectors() override { ::close(m_fd); }
    FileSectors(const FileSectors&) = delete;
    FileSectors& operator=(const FileSectors&) = delete;
    int ReadSectors(uint64_t first, uint32_t count, uint8_t* buffer) override {
        return Transfer(first, count, buffer, false);
    }
    int WriteSectors(uint64_t first, uint32_t count, const uint8_t* buffer) override {
        return Transfer(first, count, const_cast<uint8_t*>(buffer), true);
    }
    uint64_t SectorCount() const override { return m_sectors; }

  private:
    int Transfer(uint64_t first, uint32_t count, uint8_t* buffer, bool write) {
        if (first + count > m_sectors) {
            return ENOSPC;
        }
        const size_t bytes = size_t{count} * 512;
        const off_t offset = static_cast<off_t>(first * 512);
        const ssize_t done =
            write ? ::pwrite(m_fd, buffer, bytes, offset) : ::pread(m_fd, buffer, bytes, offset);
        return done == static_cast<ssize_t>(bytes) ? 0 : EIO;
    }
    int m_fd;
    uint64_t m_sectors;
};

// The smallest of a few sizes that our formatter gives the FAT type `type`.
uint32_t SectorsForType(uint32_t type) {
    for (const uint32_t sectors : {2000u, 4096u, 8192u, 20000u, 131072u, 1048576u, 4194304u}) {
        FatLayout layout;
        layout.sectorCount = sectors;
        ComputeFatLayout(layout);
        if (layout.fatType == type) {
            return sectors;
        }
    }
    return 0;
}

// A FAT image formatted by our own formatter, with its layout.
struct FatImage {
    std::string path;
    FatLayout layout;
};

FatImage Format(const test::ScratchDir& scratch, uint32_t type) {
    FatImage image;
    image.path = scratch / ("fat" + std::to_string(type) + ".img");
    std::memcpy(image.layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    image.layout.sectorCount = SectorsForType(type);
    ComputeFatLayout(image.layout);
    image.layout.fixedSerial = true;
    image.layout.volumeSerial = 0x2468ACE0;
    test::MakeFile(image.path, uint64_t{image.layout.sectorCount} * 512);
    const int fd = ::open(image.path.c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_EQ(WriteFatFileSystem(0, image.layout, fd, nullptr, true), VS_OK);
    ::close(fd);
    return image;
}

std::vector<uint8_t> ReadAt(const std::string& path, uint64_t offset, size_t size) {
    std::vector<uint8_t> bytes(size);
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::pread(fd, bytes.data(), size, static_cast<off_t>(offset)),
              static_cast<ssize_t>(size));
    ::close(fd);
    return bytes;
}

// The first sector and the size of the root directory (FAT32: its first cluster), from the
// layout the formatter was given.
void RootDirectory(const FatLayout& layout, uint64_t& first, size_t& bytes) {
    first = layout.reservedSectors + uint64_t{layout.fatCount} * layout.fatLength;
    bytes =
        layout.fatType == 32 ? size_t{layout.clusterSize} * 512 : size_t{layout.rootEntries} * 32;
}

// Names of the volume-label entries in the root directory.
std::vector<std::string> LabelEntries(const FatImage& image) {
    uint64_t first = 0;
    size_t bytes = 0;
    RootDirectory(image.layout, first, bytes);
    const std::vector<uint8_t> root = ReadAt(image.path, first * 512, bytes);
    std::vector<std::string> labels;
    for (size_t at = 0; at + 32 <= root.size() && root[at] != 0; at += 32) {
        const uint8_t attributes = root[at + 11];
        if (root[at] != 0xE5 && attributes != 0x0F && (attributes & 0x08) != 0) {
            labels.emplace_back(root.begin() + static_cast<long>(at),
                                root.begin() + static_cast<long>(at) + 11);
        }
    }
    return labels;
}

std::string BootLabel(const FatImage& image, uint64_t sector) {
    const size_t offset = image.layout.fatType == 32 ? 71 : 43;
    const std::vector<uint8_t> boot = ReadAt(image.path, sector * 512, 512);
    return std::string(boot.begin() + static_cast<long>(offset),
                       boot.begin() + static_cast<long>(offset) + 11);
}

class FatLabelTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(FatLabelTest, LabelIsSetReplacedAndRemovedAsTheCheckersSeeIt) {
    if (!test::ToolPresent("mlabel") || !test::ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "mtools or dosfstools missing";
    }
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    test::ScratchDir scratch;
    ASSERT_NE(SectorsForType(GetParam()), 0u);
    const FatImage image = Format(scratch, GetParam());
    ASSERT_EQ(image.layout.fatType, GetParam());
    FileSectors device(image.path, image.layout.sectorCount);
    std::string output;

    for (const char16_t* label : {u"Quvo 1", u"second"}) {
        ASSERT_EQ(SetFatLabel(device, label), 0);
        const std::string expected = label[0] == u'Q' ? "QUVO 1     " : "SECOND     ";
        EXPECT_EQ(BootLabel(image, 0), expected);
        if (image.layout.fatType == 32) {
            EXPECT_EQ(BootLabel(image, 6), expected) << "the backup boot sector follows";
        }
        EXPECT_EQ(LabelEntries(image), std::vector<std::string>{expected});
        EXPECT_EQ(test::RunTool({"mlabel", "-s", "-i", image.path, "::"}, output), 0);
        EXPECT_NE(output.find(expected.substr(0, expected.find_last_not_of(' ') + 1)),
                  std::string::npos)
            << output;
        EXPECT_EQ(test::RunTool({"fsck.fat", "-n", image.path}, output), 0) << output;
    }

    ASSERT_EQ(SetFatLabel(device, u""), 0);
    EXPECT_EQ(BootLabel(image, 0), "NO NAME    ");
    EXPECT_TRUE(LabelEntries(image).empty());
    EXPECT_EQ(test::RunTool({"mlabel", "-s", "-i", image.path, "::"}, output), 0);
    EXPECT_NE(output.find("no label"), std::string::npos) << output;
    EXPECT_EQ(test::RunTool({"fsck.fat", "-n", image.path}, output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(EveryFatType, FatLabelTest, ::testing::Values(12u, 16u, 32u));

TEST(FatLabelErrorsTest, WhatIsNoFatFileSystemIsLeftAlone) {
    test::ScratchDir scratch;
    test::MakeFile(scratch / "zero.img", 1 << 20);
    FileSectors zeros(scratch / "zero.img", 2048);
    EXPECT_EQ(SetFatLabel(zeros, u"DATA"), EOPNOTSUPP);
    EXPECT_EQ(ReadAt(scratch / "zero.img", 0, 512), std::vector<uint8_t>(512, 0));

    // A FAT boot sector that claims 4096-byte sectors, which a view of 512-byte ones is not.
    const FatImage image = Format(scratch, 16);
    std::vector<uint8_t> boot = ReadAt(image.path, 0, 512);
    boot[11] = 0x00;
    boot[12] = 0x10;
    const int fd = ::open(image.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, boot.data(), 512, 0), 512);
    ::close(fd);
    FileSectors device(image.path, image.layout.sectorCount);
    EXPECT_EQ(SetFatLabel(device, u"DATA"), EOPNOTSUPP);
}

TEST(FatLabelErrorsTest, FullRootDirectoryLeavesTheBootSectorAsItWas) {
    test::ScratchDir scratch;
    const FatImage image = Format(scratch, 16);
    uint64_t first = 0;
    size_t bytes = 0;
    RootDirectory(image.layout, first, bytes);
    std::vector<uint8_t> root(bytes);
    for (size_t at = 0; at < bytes; at += 32) {
        std::string name = "F";
        name += std::to_string(100000 + at / 32);
        name += "TXT";
        std::memcpy(root.data() + at, (name + "    ").data(), 11);
        root[at + 11] = 0x20;  // archive: an empty file
    }
    const int fd = ::open(image.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, root.data(), bytes, static_cast<off_t>(first * 512)),
              static_cast<ssize_t>(bytes));
    ::close(fd);
    FileSectors device(image.path, image.layout.sectorCount);
    EXPECT_EQ(SetFatLabel(device, u"DATA"), ENOSPC);
    EXPECT_EQ(BootLabel(image, 0), "NO NAME    ");
}

TEST(MakeFatLabelTest, TextsAndTheLabelsTheyGive) {
    const struct {
        const char16_t* text;
        const char* label;  // nullptr: refused
    } cases[] = {
        {u"", "           "},
        {u"data", "DATA       "},
        {u"Quvo 1", "QUVO 1     "},
        {u"trailing   ", "TRAILING   "},
        {u"ABCDEFGHIJK", "ABCDEFGHIJK"},
        {u"A-B_C!#$%&'", "A-B_C!#$%&'"},
        {u"(){}@^`~", "(){}@^`~   "},
        {u"ABCDEFGHIJKL", nullptr},
        {u" lead", nullptr},
        {u"a.b", nullptr},
        {u"a*b", nullptr},
        {u"a\"b", nullptr},
        {u"a/b", nullptr},
        {u"a[b]", nullptr},
        {u"a|b", nullptr},
        {u"caf\u00E9", nullptr},
        {u"tab\t", nullptr},
    };
    for (const auto& test : cases) {
        char label[FAT_LABEL_SIZE];
        const int error = MakeFatLabel(test.text, label);
        if (test.label == nullptr) {
            EXPECT_EQ(error, EINVAL);
        } else {
            ASSERT_EQ(error, 0);
            EXPECT_EQ(std::string(label, FAT_LABEL_SIZE), test.label);
        }
    }
}

}  // namespace
}  // namespace quvo

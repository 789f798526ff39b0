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
#include "ToolRunner.h"
#include "crypto/VolumeStatus.h"
#include "fat/FdBlockDevice.h"
#include "fat/VolumeLabel.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "platform/CodePageText.h"

namespace quvo {
namespace {

// The label as the service hands it to the FAT module.
int SetLabel(fat::BlockDevice& device, const std::u16string& text, uint32_t codePage = 0) {
    uint8_t label[FAT_LABEL_SIZE];
    const int error = MakeFatLabel(text, codePage, label);
    return error != 0 ? error : -fat::SetVolumeLabel(device, label);
}

// The image's sectors as the FAT module's device; the descriptor lives as long as it does.
class ImageDevice {
  public:
    ImageDevice(const std::string& path, uint64_t sectors)
        : m_fd(::open(path.c_str(), O_RDWR | O_CLOEXEC)), m_device(m_fd, 0, sectors, false) {}
    ~ImageDevice() { ::close(m_fd); }
    ImageDevice(const ImageDevice&) = delete;
    ImageDevice& operator=(const ImageDevice&) = delete;
    operator fat::BlockDevice&() { return m_device; }

  private:
    int m_fd;
    fat::FdBlockDevice m_device;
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
    ImageDevice device(image.path, image.layout.sectorCount);
    std::string output;

    for (const char16_t* label : {u"Quvo 1", u"second"}) {
        ASSERT_EQ(SetLabel(device, label), 0);
        const std::string expected = label[0] == u'Q' ? "QUVO 1     " : "SECOND     ";
        EXPECT_EQ(BootLabel(image, 0), expected);
        if (image.layout.fatType == 32) {
            EXPECT_EQ(BootLabel(image, 6), expected) << "the backup boot sector follows";
        }
        EXPECT_EQ(LabelEntries(image), std::vector<std::string>{expected});
        EXPECT_EQ(test::RunTool({"mlabel", "-s", "-i", image.path, "::"}, &output), 0);
        EXPECT_NE(output.find(expected.substr(0, expected.find_last_not_of(' ') + 1)),
                  std::string::npos)
            << output;
        EXPECT_EQ(test::RunTool({"fsck.fat", "-n", image.path}, &output), 0) << output;
    }

    ASSERT_EQ(SetLabel(device, u""), 0);
    EXPECT_EQ(BootLabel(image, 0), "NO NAME    ");
    EXPECT_TRUE(LabelEntries(image).empty());
    EXPECT_EQ(test::RunTool({"mlabel", "-s", "-i", image.path, "::"}, &output), 0);
    EXPECT_NE(output.find("no label"), std::string::npos) << output;
    EXPECT_EQ(test::RunTool({"fsck.fat", "-n", image.path}, &output), 0) << output;
}

INSTANTIATE_TEST_SUITE_P(EveryFatType, FatLabelTest, ::testing::Values(12u, 16u, 32u));

TEST(FatLabelErrorsTest, WhatIsNoFatFileSystemIsLeftAlone) {
    test::ScratchDir scratch;
    test::MakeFile(scratch / "zero.img", 1 << 20);
    ImageDevice zeros(scratch / "zero.img", 2048);
    EXPECT_EQ(SetLabel(zeros, u"DATA"), EINVAL) << "no FAT boot sector";
    EXPECT_EQ(ReadAt(scratch / "zero.img", 0, 512), std::vector<uint8_t>(512, 0));

    // A FAT boot sector that claims 4096-byte sectors, which a view of 512-byte ones is not.
    const FatImage image = Format(scratch, 16);
    std::vector<uint8_t> boot = ReadAt(image.path, 0, 512);
    boot[11] = 0x00;
    boot[12] = 0x10;
    const int fd = ::open(image.path.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_EQ(::pwrite(fd, boot.data(), 512, 0), 512);
    ::close(fd);
    ImageDevice device(image.path, image.layout.sectorCount);
    EXPECT_EQ(SetLabel(device, u"DATA"), EINVAL);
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
    ImageDevice device(image.path, image.layout.sectorCount);
    EXPECT_EQ(SetLabel(device, u"DATA"), ENOSPC);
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
        uint8_t label[FAT_LABEL_SIZE];
        const int error = MakeFatLabel(test.text, 0, label);
        if (test.label == nullptr) {
            EXPECT_EQ(error, EINVAL);
        } else {
            ASSERT_EQ(error, 0);
            EXPECT_EQ(std::string(reinterpret_cast<char*>(label), FAT_LABEL_SIZE), test.label);
        }
    }
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string bytes;
    for (const int value : values) {
        bytes.push_back(static_cast<char>(value));
    }
    return bytes;
}

TEST(MakeFatLabelTest, LabelsInTheCodePageOfTheLanguage) {
    const struct {
        const char16_t* text;
        uint32_t codePage;
        std::string label;  // empty: refused
    } cases[] = {
        // "Quvo" and three characters of two bytes each.
        {u"Quvo\u52A0\u5BC6\u533A", CODE_PAGE_GBK,
         "QUVO" + Bytes({0xBC, 0xD3, 0xC3, 0xDC, 0xC7, 0xF8}) + " "},
        // The last trail byte is '[', which a check of bytes would refuse.
        {u"quvo\u52A0\u5BC6\u5340", CODE_PAGE_BIG5,
         "QUVO" + Bytes({0xA5, 0x5B, 0xB1, 0x4B, 0xB0, 0xCF}) + " "},
        // A trail byte 'a' stays as it is; only ASCII letters are raised.
        {u"\u4E64x", CODE_PAGE_GBK, Bytes({0x81, 0x61}) + "X        "},
        {u"caf\u00E9", CODE_PAGE_WESTERN, "CAF" + Bytes({0xE9}) + "       "},
        {u"Quvo Safe", CODE_PAGE_WESTERN, "QUVO SAFE  "},
        // Twelve bytes in GBK.
        {u"\u52A0\u5BC6\u533A\u52A0\u5BC6\u533A", CODE_PAGE_GBK, ""},
        // Simplified only: Big5 lacks it, and nothing stands in for it.
        {u"\u533A", CODE_PAGE_BIG5, ""},
        {u"\u52A0", CODE_PAGE_WESTERN, ""},
        {u"caf\u00E9", 0, ""},
        {u"\u52A0*", CODE_PAGE_GBK, ""},
        {u"\u52A0\t", CODE_PAGE_GBK, ""},
        {u"x", 437, ""},  // a code page this program does not write
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(std::u16string_view(test.text).size());
        uint8_t label[FAT_LABEL_SIZE];
        const int error = MakeFatLabel(test.text, test.codePage, label);
        if (test.label.empty()) {
            EXPECT_EQ(error, EINVAL) << test.codePage;
        } else {
            ASSERT_EQ(error, 0) << test.codePage;
            EXPECT_EQ(std::string(reinterpret_cast<char*>(label), FAT_LABEL_SIZE), test.label);
        }
    }
}

// A label whose first byte is 0xE5 (a GBK lead byte) must not read as a free entry: the
// entry stores 0x05, the boot sector the byte itself, and both read back as the label.
TEST(FatLabelCodePageTest, LeadByteE5IsEscapedInTheRootEntry) {
    test::ScratchDir scratch;
    for (const uint32_t type : {16u, 32u}) {
        SCOPED_TRACE(type);
        const FatImage image = Format(scratch, type);
        ImageDevice device(image.path, image.layout.sectorCount);
        ASSERT_EQ(SetLabel(device, u"\u54ABQ", CODE_PAGE_GBK), 0);
        const std::string stored = Bytes({0xE5, 0xEB}) + "Q        ";
        EXPECT_EQ(BootLabel(image, 0), stored);
        EXPECT_EQ(LabelEntries(image),
                  std::vector<std::string>{Bytes({0x05, 0xEB}) + stored.substr(2)});

        // Replaced, not added twice, and read back through a mount.
        ASSERT_EQ(SetLabel(device, u"\u54AB", CODE_PAGE_GBK), 0);
        EXPECT_EQ(LabelEntries(image).size(), 1u);
        uint8_t boot[512];
        ASSERT_EQ(static_cast<fat::BlockDevice&>(device).ReadSectors(0, 1, boot), 0);
        fat::VolumeGeometry geometry;
        ASSERT_EQ(fat::ParseBootSector(boot, image.layout.sectorCount, geometry), 0);
        fat::VolumeCore core(device, geometry, true);
        uint8_t label[FAT_LABEL_SIZE];
        ASSERT_EQ(fat::ReadVolumeLabel(core, label), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(label), FAT_LABEL_SIZE),
                  Bytes({0xE5, 0xEB}) + "         ");
    }
}

}  // namespace
}  // namespace quvo

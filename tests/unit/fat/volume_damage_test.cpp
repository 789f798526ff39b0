#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <functional>
#include <string>
#include <vector>

#include "FatFsTestSupport.h"

// Damaged volumes: refused at mount or failing with EIO where the damage is met, never a
// crash or an endless walk.
namespace quvo::test {
namespace {

using BootPatch = std::function<void(std::vector<uint8_t>&)>;

void Put16(std::vector<uint8_t>& sector, size_t offset, uint32_t value) {
    sector[offset] = static_cast<uint8_t>(value);
    sector[offset + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& sector, size_t offset, uint32_t value) {
    Put16(sector, offset, value & 0xFFFF);
    Put16(sector, offset + 2, value >> 16);
}

uint32_t Get32(const std::vector<uint8_t>& sector, size_t offset) {
    return static_cast<uint32_t>(LittleEndianAt(sector, offset, 4));
}

struct BootCase {
    const char* what;
    int fatType;  // the volume the patch applies to
    BootPatch patch;
};

void PrintTo(const BootCase& c, std::ostream* out) {
    *out << c.what;
}

class BootSectorTest : public ::testing::TestWithParam<BootCase> {};

TEST_P(BootSectorTest, RefusedAtMount) {
    const BootCase& c = GetParam();
    TempDir dir;
    uint32_t sectors = 0;
    for (const FatKind& kind : kFatKinds) {
        sectors = kind.fatType == c.fatType ? kind.sectors : sectors;
    }
    FatImage image(dir.File("volume.img"), sectors);
    ASSERT_TRUE(image.valid());
    std::vector<uint8_t> boot = image.Read(0, 512);
    c.patch(boot);
    image.Write(0, boot);

    Mounted volume;
    volume.device = image.Device();
    EXPECT_EQ(fat::FatVolume::Mount(*volume.device, {}, volume.volume), -EINVAL);
    EXPECT_EQ(volume.volume, nullptr);
}

const BootCase kBootCases[] = {
    {"NoSignature", 16, [](auto& s) { s[510] = 0; }},
    {"NoJump", 16, [](auto& s) { s[0] = 0; }},
    {"SectorSize1024", 16, [](auto& s) { Put16(s, 11, 1024); }},
    {"SectorSize0", 32, [](auto& s) { Put16(s, 11, 0); }},
    {"ClusterSize0", 16, [](auto& s) { s[13] = 0; }},
    {"ClusterSize3", 12, [](auto& s) { s[13] = 3; }},
    {"NoReservedSector", 16, [](auto& s) { Put16(s, 14, 0); }},
    {"NoFat", 16, [](auto& s) { s[16] = 0; }},
    {"NoFat32", 32, [](auto& s) { s[16] = 0; }},
    {"BadMedia", 12, [](auto& s) { s[21] = 0x12; }},
    {"LargerThanDevice16", 12, [](auto& s) { Put16(s, 19, 0xFFFF); }},
    {"LargerThanDevice32", 32, [](auto& s) { Put32(s, 32, Get32(s, 32) + 1); }},
    {"NoSectors", 16, [](auto& s) { Put16(s, 19, 0), Put32(s, 32, 0); }},
    // FATs far shorter than their data region: a few entries short is slack that the usable
    // count absorbs, but not so short that the clusters left would make another FAT type.
    {"FatTooShort", 16, [](auto& s) { Put16(s, 22, 1); }},
    {"Fat32TooShort", 32, [](auto& s) { Put32(s, 36, 10); }},
    {"FatsFillTheVolume", 16, [](auto& s) { Put16(s, 22, 0x8000); }},
    {"NoRootEntries", 16, [](auto& s) { Put16(s, 17, 0); }},
    {"RootClusterZero", 32, [](auto& s) { Put32(s, 44, 0); }},
    {"RootClusterBeyond", 32, [](auto& s) { Put32(s, 44, 0x0FFFFFF0); }},
    {"Fat32Version", 32, [](auto& s) { Put16(s, 42, 1); }},
    // Cluster counts that do not fit the type the parameter block describes: FAT32's many
    // clusters behind a 16-bit FAT, and a FAT12 count behind a FAT32 parameter block.
    {"Fat32CountWith16BitFat", 32, [](auto& s) { Put16(s, 22, Get32(s, 36) & 0xFFFF); }},
    {"Fat12CountAsFat32", 12,
     [](auto& s) {
         Put32(s, 36, s[22] | (s[23] << 8));
         Put16(s, 22, 0);
         Put16(s, 17, 0);
         Put32(s, 44, 2);
     }},
    {"Garbage", 16,
     [](auto& s) {
         for (size_t i = 0; i < 510; ++i) {
             s[i] = static_cast<uint8_t>(i * 37 + 11);
         }
     }},
};

INSTANTIATE_TEST_SUITE_P(Damaged, BootSectorTest, ::testing::ValuesIn(kBootCases),
                         [](const auto& param) { return std::string(param.param.what); });

TEST(BootSectorDevice, EmptyOrZeroDevicesAreRefused) {
    TempDir dir;
    Image image(dir.File("zero.img"), 1 << 20);
    ASSERT_TRUE(image.valid());
    std::unique_ptr<fat::FatVolume> volume;
    fat::FdBlockDevice empty(image.fd(), 0, 0, false);
    EXPECT_EQ(fat::FatVolume::Mount(empty, {}, volume), -EIO);
    fat::FdBlockDevice zeros(image.fd(), 0, 2048, false);
    EXPECT_EQ(fat::FatVolume::Mount(zeros, {}, volume), -EINVAL);
    // A device shorter than the file system it holds.
    FatImage fat16(dir.File("fat16.img"), 40000);
    ASSERT_TRUE(fat16.valid());
    fat::FdBlockDevice cut(open(fat16.path().c_str(), O_RDONLY | O_CLOEXEC), 0, 39999, true);
    EXPECT_EQ(fat::FatVolume::Mount(cut, {}, volume), -EINVAL);
}

// Damage inside a volume that mounts: loops and wild cluster numbers in chains, entries that
// point outside the volume, sizes the chain cannot hold.
class ChainDamageTest : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.valid());
        m_image = std::make_unique<FatImage>(m_dir.File("volume.img"), GetParam().sectors);
        ASSERT_TRUE(m_image->valid());
        Mounted volume;
        ASSERT_TRUE(MountImage(*m_image, volume));
        ASSERT_EQ(PutFile(*volume.volume, "/FILE.BIN", std::string(3 * Cluster(), 'f')), 0);
        ASSERT_EQ(PutFile(*volume.volume, "/OTHER.BIN", "other"), 0);
        ASSERT_EQ(volume->MakeDirectory("/DIR"), 0);
        ASSERT_EQ(PutFile(*volume.volume, "/DIR/INNER.TXT", "inner"), 0);
        ASSERT_EQ(volume->Unmount(), 0);
        m_file = RootEntries().at("FILE    BIN");
        m_directory = RootEntries().at("DIR        ");
    }

    uint32_t Cluster() const { return m_image->clusterBytes(); }

    std::vector<uint8_t> RootBytes() const {
        return GetParam().fatType == 32
                   ? m_image->Read(m_image->ClusterOffset(2), Cluster())
                   : m_image->Read(m_image->RootOffset(), m_image->layout().rootDirectorySize);
    }
    uint64_t RootBase() const {
        return GetParam().fatType == 32 ? m_image->ClusterOffset(2) : m_image->RootOffset();
    }
    std::map<std::string, uint32_t> RootEntries() const { return ShortEntries(RootBytes()); }

    // Rewrites a root entry's first cluster or size, found by its short name.
    void PatchRootEntry(const std::string& name, uint32_t cluster, uint32_t size) {
        const std::vector<uint8_t> root = RootBytes();
        for (size_t at = 0; at + 32 <= root.size(); at += 32) {
            if (std::string(root.begin() + at, root.begin() + at + 11) == name) {
                std::vector<uint8_t> entry(root.begin() + at, root.begin() + at + 32);
                Put16(entry, 20, cluster >> 16);
                Put16(entry, 26, cluster & 0xFFFF);
                Put32(entry, 28, size);
                m_image->Write(RootBase() + at, entry);
                return;
            }
        }
        ADD_FAILURE() << name << " not found";
    }

    void ExpectFileRefused(fat::FatVolume& volume) {
        fat::FileHandle handle = 0;
        EXPECT_EQ(volume.Open("/FILE.BIN", O_RDONLY, handle), -EIO);
        EXPECT_EQ(volume.Open("/FILE.BIN", O_RDWR | O_TRUNC, handle), -EIO);
        EXPECT_EQ(volume.Truncate("/FILE.BIN", 1), -EIO);
        // The rest of the volume is unaffected.
        std::string other;
        EXPECT_EQ(GetFile(volume, "/OTHER.BIN", other), 0);
        EXPECT_EQ(other, "other");
        EXPECT_EQ(GetFile(volume, "/DIR/INNER.TXT", other), 0);
        fat::VolumeStatistics statistics;
        EXPECT_EQ(volume.StatFs(statistics), 0);
    }

    TempDir m_dir;
    std::unique_ptr<FatImage> m_image;
    uint32_t m_file = 0;
    uint32_t m_directory = 0;
};

TEST_P(ChainDamageTest, FileChainThatLoops) {
    const uint32_t third = m_image->FatEntry(0, m_image->FatEntry(0, m_file));
    m_image->SetFatEntry(third, m_file);
    const uint32_t freeBefore = m_image->CountFreeClusters();
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    ExpectFileRefused(*volume.volume);
    // Removing the file removes its entry but leaves the looping chain for a checker.
    EXPECT_EQ(volume->Unlink("/FILE.BIN"), 0);
    EXPECT_EQ(volume->Unmount(), 0);
    EXPECT_EQ(m_image->CountFreeClusters(), freeBefore);
    EXPECT_EQ(m_image->FatEntry(0, third), m_file);
    EXPECT_EQ(RootEntries().count("FILE    BIN"), 0u);
}

TEST_P(ChainDamageTest, ChainLinkBeyondTheVolume) {
    m_image->SetFatEntry(m_file, m_image->clusterCount() + 2);
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    ExpectFileRefused(*volume.volume);
}

TEST_P(ChainDamageTest, ChainLinkToAFreeOrReservedCluster) {
    for (uint32_t link : {0u, 1u}) {
        SCOPED_TRACE(link);
        m_image->SetFatEntry(m_file, link);
        Mounted volume;
        ASSERT_TRUE(MountImage(*m_image, volume));
        ExpectFileRefused(*volume.volume);
    }
}

TEST_P(ChainDamageTest, EntryPointingOutsideTheVolume) {
    for (uint32_t cluster : {m_image->clusterCount() + 2, 1u}) {
        SCOPED_TRACE(cluster);
        PatchRootEntry("FILE    BIN", cluster, 3 * Cluster());
        Mounted volume;
        ASSERT_TRUE(MountImage(*m_image, volume));
        ExpectFileRefused(*volume.volume);
        fat::FileAttributes attributes;
        EXPECT_EQ(volume->GetAttributes("/FILE.BIN", attributes), 0);
        // Removing it frees nothing it does not own.
        const uint32_t freeBefore = m_image->CountFreeClusters();
        EXPECT_EQ(volume->Unlink("/FILE.BIN"), 0);
        ASSERT_EQ(volume->Unmount(), 0);
        EXPECT_EQ(m_image->CountFreeClusters(), freeBefore);
        ASSERT_TRUE(MountImage(*m_image, volume));
        ASSERT_EQ(PutFile(*volume.volume, "/FILE.BIN", "again"), 0);
        ASSERT_EQ(volume->Unmount(), 0);
    }
}

TEST_P(ChainDamageTest, SizeLargerThanTheChain) {
    PatchRootEntry("FILE    BIN", m_file, 4 * Cluster());
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    ExpectFileRefused(*volume.volume);
}

TEST_P(ChainDamageTest, DirectoryChainThatLoopsOrLeavesTheVolume) {
    for (uint32_t link : {m_directory, m_image->clusterCount() + 5}) {
        SCOPED_TRACE(link);
        m_image->SetFatEntry(m_directory, link);
        Mounted volume;
        ASSERT_TRUE(MountImage(*m_image, volume));
        std::vector<fat::DirectoryEntry> entries;
        EXPECT_EQ(volume->ReadDirectory("/DIR", entries), -EIO);
        fat::FileAttributes attributes;
        EXPECT_EQ(volume->GetAttributes("/DIR/INNER.TXT", attributes), -EIO);
        EXPECT_EQ(volume->MakeDirectory("/DIR/NEW"), -EIO);
        EXPECT_EQ(volume->RemoveDirectory("/DIR"), -EIO);
        EXPECT_EQ(volume->Rename("/OTHER.BIN", "/DIR/OTHER.BIN", 0), -EIO);
        // The root still lists it.
        ASSERT_EQ(volume->ReadDirectory("/", entries), 0);
        EXPECT_EQ(entries.size(), 3u);
    }
}

TEST_P(ChainDamageTest, DirectoryEntryPointingOutsideTheVolume) {
    PatchRootEntry("DIR        ", m_image->clusterCount() + 100, 0);
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    std::vector<fat::DirectoryEntry> entries;
    EXPECT_EQ(volume->ReadDirectory("/DIR", entries), -EIO);
    fat::FileHandle handle = 0;
    EXPECT_EQ(volume->Create("/DIR/X", O_WRONLY, handle), -EIO);
    EXPECT_EQ(volume->Rename("/DIR", "/DIR2", 0), -EIO);
    EXPECT_EQ(volume->RemoveDirectory("/DIR"), -EIO);
}

TEST_P(ChainDamageTest, DamagedLongNamesFallBackToTheShortName) {
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    ASSERT_EQ(PutFile(*volume.volume, "/A long name.txt", "long"), 0);
    ASSERT_EQ(PutFile(*volume.volume, "/Second long name.txt", "second"), 0);
    ASSERT_EQ(volume->Unmount(), 0);

    // First name: one long-name part with a wrong checksum. Second: its short entry deleted,
    // which leaves the long-name parts as orphans.
    std::vector<uint8_t> root = RootBytes();
    size_t firstLong = 0;
    size_t secondShort = 0;
    for (size_t at = 0; at + 32 <= root.size() && root[at] != 0; at += 32) {
        const std::string name(root.begin() + at, root.begin() + at + 11);
        if (name == "ALONGN~1TXT") {
            firstLong = at - 32;
        } else if (name == "SECOND~1TXT") {
            secondShort = at;
        }
    }
    ASSERT_NE(firstLong, 0u);
    ASSERT_NE(secondShort, 0u);
    ASSERT_EQ(root[firstLong + 11], 0x0F);
    m_image->Write(RootBase() + firstLong + 13, {static_cast<uint8_t>(root[firstLong + 13] ^ 1)});
    m_image->Write(RootBase() + secondShort, {0xE5});
    // And a volume label entry where the entries end, as other systems write it.
    size_t end = 0;
    while (root[end] != 0) {
        end += 32;
    }
    std::vector<uint8_t> label(32, 0);
    std::copy_n("QUVO LABEL ", 11, label.begin());
    label[11] = 0x08;
    m_image->Write(RootBase() + end, label);

    ASSERT_TRUE(MountImage(*m_image, volume));
    EXPECT_EQ(volume->Label(), "QUVO LABEL");
    EXPECT_EQ(Names(*volume.volume, "/"),
              (std::vector<std::string>{"ALONGN~1.TXT", "DIR", "FILE.BIN", "OTHER.BIN"}));
    std::string data;
    ASSERT_EQ(GetFile(*volume.volume, "/alongn~1.txt", data), 0);
    EXPECT_EQ(data, "long");
    // New entries reuse the orphans' slots without harm.
    ASSERT_EQ(PutFile(*volume.volume, "/Third long name.txt", "third"), 0);
    ASSERT_EQ(GetFile(*volume.volume, "/THIRD LONG NAME.TXT", data), 0);
    EXPECT_EQ(data, "third");
}

INSTANTIATE_TEST_SUITE_P(Types, ChainDamageTest, ::testing::ValuesIn(kFatKinds), KindName);

}  // namespace
}  // namespace quvo::test

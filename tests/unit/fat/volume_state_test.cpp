#include <fcntl.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "FatFsTestSupport.h"

// What the volume records about itself: the clean-shutdown bit, the FSInfo figures, the free
// count, and FAT copies that stay identical.
namespace quvo::test {
namespace {

class VolumeStateTest : public ::testing::TestWithParam<FatKind> {
  protected:
    void SetUp() override {
        ASSERT_TRUE(m_dir.valid());
        m_image = std::make_unique<FatImage>(m_dir.File("volume.img"), GetParam().sectors);
        ASSERT_TRUE(m_image->valid());
    }

    // The clean-shutdown bit of FAT entry 1 in each copy; FAT12 has none.
    std::vector<bool> CleanBits() const {
        std::vector<bool> bits;
        const uint32_t bit = GetParam().fatType == 16 ? 0x8000 : 0x08000000;
        for (uint32_t copy = 0; copy < 2; ++copy) {
            bits.push_back((m_image->FatEntry(copy, 1) & bit) != 0);
        }
        return bits;
    }

    uint32_t FsInfoField(size_t offset) const {
        return static_cast<uint32_t>(LittleEndianAt(m_image->Read(512, 512), offset, 4));
    }

    // Some files and directories, written, renamed and partly removed.
    void Churn(fat::FatVolume& volume) {
        ASSERT_EQ(volume.MakeDirectory("/dir"), 0);
        for (int i = 0; i < 20; ++i) {
            const std::string name = "/dir/file " + std::to_string(i);
            ASSERT_EQ(PutFile(volume, name, std::string(1500 * i, static_cast<char>('a' + i))), 0);
        }
        for (int i = 0; i < 20; i += 3) {
            ASSERT_EQ(volume.Unlink("/dir/file " + std::to_string(i)), 0);
        }
        ASSERT_EQ(volume.Rename("/dir/file 1", "/moved", 0), 0);
        ASSERT_EQ(volume.Truncate("/dir/file 5", 100), 0);
    }

    TempDir m_dir;
    std::unique_ptr<FatImage> m_image;
};

TEST_P(VolumeStateTest, CleanBitIsClearedWhileMountedAndSetOnUnmount) {
    if (GetParam().fatType == 12) {
        Mounted volume;
        ASSERT_TRUE(MountImage(*m_image, volume));
        EXPECT_EQ(m_image->FatEntry(0, 1), 0xFFFu);  // FAT12 has no such bit
        EXPECT_EQ(volume->Unmount(), 0);
        EXPECT_EQ(m_image->FatEntry(0, 1), 0xFFFu);
        return;
    }
    EXPECT_EQ(CleanBits(), (std::vector<bool>{true, true}));
    {
        Mounted readOnly;
        ASSERT_TRUE(MountImage(*m_image, readOnly, true));
        EXPECT_EQ(CleanBits(), (std::vector<bool>{true, true}));
        EXPECT_FALSE(readOnly->WasDirtyAtMount());
    }
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    EXPECT_FALSE(volume->WasDirtyAtMount());
    EXPECT_EQ(CleanBits(), (std::vector<bool>{false, false}));
    ASSERT_EQ(PutFile(*volume.volume, "/x", "x"), 0);
    EXPECT_EQ(volume->Unmount(), 0);
    EXPECT_EQ(CleanBits(), (std::vector<bool>{true, true}));

    // A volume left in use (as after a crash) is reported so at the next mount.
    const uint32_t bit = GetParam().fatType == 16 ? 0x8000 : 0x08000000;
    m_image->SetFatEntry(1, m_image->FatEntry(0, 1) & ~bit);
    ASSERT_TRUE(MountImage(*m_image, volume));
    EXPECT_TRUE(volume->WasDirtyAtMount());
    EXPECT_EQ(volume->Unmount(), 0);
    EXPECT_EQ(CleanBits(), (std::vector<bool>{true, true}));
}

// Passes everything through to the image, except that its first flush reports that writes
// before it did not all reach the device, as a stick whose write-out failed does.
class FirstFlushFailsDevice final : public fat::BlockDevice {
  public:
    explicit FirstFlushFailsDevice(fat::BlockDevice& device) : m_device(device) {}
    int ReadSectors(uint64_t sector, uint32_t count, void* buffer) override {
        return m_device.ReadSectors(sector, count, buffer);
    }
    int WriteSectors(uint64_t sector, uint32_t count, const void* buffer) override {
        return m_device.WriteSectors(sector, count, buffer);
    }
    int Flush() override { return m_flushes++ == 0 ? -EIO : m_device.Flush(); }
    uint64_t SectorCount() const override { return m_device.SectorCount(); }

  private:
    fat::BlockDevice& m_device;
    int m_flushes = 0;
};

// The clean mark may only go out once the writes before it are known to be on the device: a
// volume whose last writes were lost must stay marked in use, so that it is checked before use.
TEST_P(VolumeStateTest, UnmountWhoseWritesAreReportedLostLeavesTheVolumeMarkedInUse) {
    if (GetParam().fatType == 12) {
        GTEST_SKIP() << "FAT12 has no clean-shutdown bit";
    }
    const auto image = m_image->Device();
    FirstFlushFailsDevice device(*image);
    std::unique_ptr<fat::FatVolume> volume;
    ASSERT_EQ(fat::FatVolume::Mount(device, fat::MountOptions{}, volume), 0);
    ASSERT_EQ(PutFile(*volume, "/data.bin", std::string(20000, 'd')), 0);
    EXPECT_EQ(volume->Unmount(), -EIO);
    EXPECT_EQ(CleanBits(), (std::vector<bool>{false, false}))
        << "marked clean although the flush reported the writes before the mark lost";
}

TEST_P(VolumeStateTest, FreeCountAndFatCopiesAgreeWithTheDisk) {
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    Churn(*volume.volume);
    ASSERT_EQ(volume->Sync(), 0);
    fat::VolumeStatistics statistics;
    ASSERT_EQ(volume->StatFs(statistics), 0);
    EXPECT_EQ(statistics.freeClusters, m_image->CountFreeClusters());
    EXPECT_EQ(statistics.totalClusters, m_image->clusterCount());
    EXPECT_EQ(statistics.clusterBytes, m_image->clusterBytes());
    EXPECT_EQ(statistics.maxNameLength, 255u);
    EXPECT_EQ(volume->Unmount(), 0);

    const size_t fatBytes = size_t{m_image->layout().fatLength} * 512;
    EXPECT_EQ(m_image->Read(m_image->FatOffset(0), fatBytes),
              m_image->Read(m_image->FatOffset(1), fatBytes));

    // A fresh mount counts the same.
    ASSERT_TRUE(MountImage(*m_image, volume));
    ASSERT_EQ(volume->StatFs(statistics), 0);
    EXPECT_EQ(statistics.freeClusters, m_image->CountFreeClusters());
}

TEST_P(VolumeStateTest, FsInfoIsUnknownWhileMountedAndExactAfterSyncOrUnmount) {
    if (GetParam().fatType != 32) {
        GTEST_SKIP() << "only FAT32 has an FSInfo sector";
    }
    constexpr size_t kFree = 488;
    constexpr size_t kNext = 492;
    Mounted volume;
    ASSERT_TRUE(MountImage(*m_image, volume));
    EXPECT_EQ(FsInfoField(kFree), 0xFFFFFFFFu);
    Churn(*volume.volume);
    ASSERT_EQ(volume->Sync(), 0);
    EXPECT_EQ(FsInfoField(kFree), m_image->CountFreeClusters());
    // The next change to the FATs takes the figure back to unknown first.
    ASSERT_EQ(PutFile(*volume.volume, "/after sync", std::string(10000, 's')), 0);
    EXPECT_EQ(FsInfoField(kFree), 0xFFFFFFFFu);
    EXPECT_EQ(volume->Unmount(), 0);

    EXPECT_EQ(FsInfoField(kFree), m_image->CountFreeClusters());
    const uint32_t hint = FsInfoField(kNext);
    EXPECT_GE(hint, 2u);
    EXPECT_LT(hint, m_image->clusterCount() + 2);
    // The signatures are untouched.
    EXPECT_EQ(FsInfoField(0), 0x41615252u);
    EXPECT_EQ(FsInfoField(484), 0x61417272u);
}

INSTANTIATE_TEST_SUITE_P(Types, VolumeStateTest, ::testing::ValuesIn(kFatKinds), KindName);

}  // namespace
}  // namespace quvo::test

namespace quvo::test {
namespace {

// Sizes at which the formatter's choice of type meets the cluster-count rules: just below
// and above the FAT12/FAT16 bound (where the formatter's estimate and the real count part),
// and FAT32 volumes with fewer clusters than the FAT32 minimum that it makes near 256 MiB.
TEST(FormatterSizes, EveryVolumeTheFormatterMakesMounts) {
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    for (const uint32_t sectors : {2000u, 4142u, 4143u, 4150u, 4151u, 524745u, 524800u, 525256u}) {
        SCOPED_TRACE(std::to_string(sectors) + " sectors");
        FatImage image(dir.File("volume.img"), sectors);
        ASSERT_TRUE(image.valid());
        Mounted volume;
        ASSERT_TRUE(MountImage(image, volume));
        const std::string data(3000, 'd');
        ASSERT_EQ(PutFile(*volume.volume, "/a file.txt", data), 0);
        ASSERT_EQ(volume->Unmount(), 0);
        ASSERT_TRUE(MountImage(image, volume));
        std::string stored;
        ASSERT_EQ(GetFile(*volume.volume, "/a file.txt", stored), 0);
        EXPECT_EQ(stored, data);
    }
}

}  // namespace
}  // namespace quvo::test

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWriteLog.h"
#include "ServiceUnitSupport.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "fat/FatVolume.h"
#include "fat/FdBlockDevice.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "platform/FileIo.h"
#include "service/DriveFolder.h"
#include "service/MountedDrive.h"

// The FAT module on a mounted drive, as the drive folder serves it: what reaches the stick
// when a write of the drive fails.
namespace quvo {
namespace {

constexpr uint64_t kDataStart = 1024 * 1024 + 131072;
constexpr uint32_t kVolumeSectors = 40000;  // FAT16: it has a clean-shutdown bit
constexpr uint64_t kDataSize = uint64_t{kVolumeSectors} * 512;
constexpr size_t kLongWrite = 256 * 1024;  // goes behind the caller

ContextPtr MakeKeys() {
    uint8_t keys[MASTER_KEY_AREA_SIZE];
    for (size_t i = 0; i < sizeof keys; ++i) {
        keys[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ContextPtr context(AllocVolumeContext());
    if (context && InitContextKeys(*context, 1, MODE_XTS, keys) != VS_OK) {
        context.reset();
    }
    if (context) {
        std::memcpy(context->masterKeyArea, keys, sizeof keys);
    }
    return context;
}

// Every write of the stick from kLongWrite bytes on takes a while and then fails, as a stick
// does that cannot take a run of sectors; shorter writes work. For its lifetime.
class LongWritesFail {
  public:
    LongWritesFail() { SetRawWriteCalls({&Write, nullptr, nullptr}); }
    ~LongWritesFail() { SetRawWriteCalls({}); }
    LongWritesFail(const LongWritesFail&) = delete;
    LongWritesFail& operator=(const LongWritesFail&) = delete;

  private:
    static ssize_t Write(int fd, const void* data, size_t size, off_t offset) {
        if (size >= kLongWrite) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            errno = EIO;
            return -1;
        }
        return ::pwrite(fd, data, size, offset);
    }
};

class DriveFolderTest : public ::testing::Test {
  protected:
    // A stick image with a fresh FAT volume in its encrypted data area, as a drive of it.
    std::shared_ptr<MountedDrive> FreshDrive() {
        test::MakeFile(m_image, kDataStart + kDataSize + 131072);
        FatLayout layout;
        std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
        layout.sectorCount = kVolumeSectors;
        layout.fixedSerial = true;
        layout.volumeSerial = 0x13572468;
        ComputeFatLayout(layout);
        m_layout = layout;
        const int fd = ::open(m_image.c_str(), O_RDWR | O_CLOEXEC);
        ContextPtr keys = MakeKeys();
        EXPECT_EQ(WriteFatFileSystem(kDataStart / 512, layout, fd, keys.get(), true), VS_OK);
        ::fsync(fd);
        ::flock(fd, LOCK_EX | LOCK_NB);
        DriveSettings settings;
        settings.driveNumber = 18;
        settings.dataStart = kDataStart;
        settings.dataSize = kDataSize;
        settings.inode = 2;
        return std::make_shared<MountedDrive>(settings, fd, MakeKeys());
    }

    // The volume as the stick holds it now, decrypted into a plain image and mounted from
    // there, read-only.
    struct Snapshot {
        std::unique_ptr<fat::FdBlockDevice> device;
        std::unique_ptr<fat::FatVolume> volume;
        int fd = -1;
        ~Snapshot() {
            volume.reset();
            device.reset();
            if (fd >= 0) {
                ::close(fd);
            }
        }
    };
    void TakeSnapshot(Snapshot& snapshot) {
        std::vector<uint8_t> bytes(kDataSize);
        const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_EQ(::pread(fd, bytes.data(), bytes.size(), static_cast<off_t>(kDataStart)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        ContextPtr keys = MakeKeys();
        DecryptUnits(bytes.data(), kDataStart / 512, kVolumeSectors, *keys);
        const std::string plain = m_scratch / "snapshot.img";
        test::MakeFile(plain, kDataSize);
        snapshot.fd = ::open(plain.c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_EQ(::pwrite(snapshot.fd, bytes.data(), bytes.size(), 0),
                  static_cast<ssize_t>(bytes.size()));
        snapshot.device =
            std::make_unique<fat::FdBlockDevice>(snapshot.fd, 0, kVolumeSectors, true);
        fat::MountOptions options;
        options.readOnly = true;
        ASSERT_EQ(fat::FatVolume::Mount(*snapshot.device, options, snapshot.volume), 0);
    }

    // Whether FAT entry 1 on the stick says the volume was unmounted cleanly.
    bool MarkedClean() {
        std::vector<uint8_t> sector(512);
        const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
        const uint64_t fatSector = m_layout.reservedSectors;
        EXPECT_EQ(::pread(fd, sector.data(), sector.size(),
                          static_cast<off_t>(kDataStart + fatSector * 512)),
                  512);
        ::close(fd);
        ContextPtr keys = MakeKeys();
        DecryptUnits(sector.data(), kDataStart / 512 + fatSector, 1, *keys);
        EXPECT_EQ(m_layout.fatType, 16);
        return (sector[3] & 0x80) != 0;
    }

    test::ScratchDir m_scratch;
    const std::string m_image = m_scratch / "stick.img";
    FatLayout m_layout;
};

// A file's data goes behind the caller and fails on the stick. The file's fsync must report
// it, also when a reader of the drive's block view closed its handle in between (its flush
// settles the drive too); and the FAT chain and the entry that the module writes after the
// data must not reach the stick, or the stick shows a file whose bytes were never written
// (whatever its clusters held before).
TEST_F(DriveFolderTest, DataThatFailsBehindTheCallerIsReportedAndClaimedByNothing) {
    const std::vector<uint8_t> data(kLongWrite, 0x5A);
    for (const bool viewReaderClosesFirst : {false, true}) {
        SCOPED_TRACE(viewReaderClosesFirst ? "a view reader closes before the fsync"
                                           : "the fsync comes first");
        bool wentBehind = false;
        // The data goes behind only while a cipher helper is free to take it; otherwise the
        // write fails at once, is refused, and a fresh stick tries again.
        for (int attempt = 0; attempt < 20 && !wentBehind; ++attempt) {
            std::shared_ptr<MountedDrive> drive = FreshDrive();
            std::unique_ptr<DriveFolder> folder;
            ASSERT_EQ(DriveFolder::Open(*drive, folder), 0);
            fat::FatVolume& volume = folder->volume();
            fat::FileHandle handle = 0;
            ASSERT_EQ(volume.Create("/data.bin", O_WRONLY, handle), 0);
            int64_t written = 0;
            int fsynced = 0;
            {
                const LongWritesFail failing;
                written = volume.Write(handle, 0, data.data(), data.size());
                if (written >= 0 && viewReaderClosesFirst) {
                    drive->Settle();  // the block view's flush of a reader's handle
                }
                fsynced = volume.Fsync(handle);  // waits for what went behind
            }
            if (written < 0) {
                EXPECT_EQ(written, -EIO);
                continue;
            }
            wentBehind = true;
            EXPECT_EQ(written, static_cast<int64_t>(data.size()));
            EXPECT_EQ(fsynced, -EIO) << "fsync succeeded although the write it covers failed";

            Snapshot snapshot;
            ASSERT_NO_FATAL_FAILURE(TakeSnapshot(snapshot));
            fat::FileAttributes attributes;
            ASSERT_EQ(snapshot.volume->GetAttributes("/data.bin", attributes), 0);
            if (attributes.size == 0) {
                break;  // nothing claimed: sound
            }
            EXPECT_EQ(attributes.size, data.size());
            fat::FileHandle readHandle = 0;
            ASSERT_EQ(snapshot.volume->Open("/data.bin", O_RDONLY, readHandle), 0);
            std::vector<uint8_t> stored(data.size());
            ASSERT_EQ(snapshot.volume->Read(readHandle, 0, stored.data(), stored.size()),
                      static_cast<int64_t>(stored.size()));
            EXPECT_TRUE(stored == data) << "the stick's FAT and entry claim " << attributes.size
                                        << " bytes of data.bin that never reached it";
        }
        ASSERT_TRUE(wentBehind) << "no write went behind the caller";
    }
}

// The drive's own write-out of what the folder wrote fails in the background. From then on the
// stick no longer holds what the FAT module believes it does: further changes must be refused,
// and the unmount must not mark the volume clean.
TEST_F(DriveFolderTest, AFailedWriteOutStopsChangesAndLeavesTheVolumeMarkedInUse) {
    test::RawWriteLog log;
    log.FailSync(0, EIO);  // the first sync of the stick: the drive's own, once writes pause
    std::shared_ptr<MountedDrive> drive = FreshDrive();
    std::unique_ptr<DriveFolder> folder;
    ASSERT_EQ(DriveFolder::Open(*drive, folder), 0);
    fat::FatVolume& volume = folder->volume();
    const std::string data(20000, 'a');
    const auto put = [&volume, &data](const std::string& path) {
        fat::FileHandle handle = 0;
        int rc = volume.Create(path, O_WRONLY, handle);
        if (rc != 0) {
            return rc;
        }
        const int64_t written = volume.Write(handle, 0, data.data(), data.size());
        rc = written < 0 ? static_cast<int>(written) : 0;
        const int released = volume.Release(handle);
        return rc != 0 ? rc : released;
    };
    ASSERT_EQ(put("/first.txt"), 0);
    // The drive syncs on its own once the writes pause, and that sync fails.
    int settled = 0;
    for (int i = 0; i < 1000 && settled == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        settled = drive->Settle();
    }
    ASSERT_EQ(settled, EIO) << "the drive's own sync did not fail, or was not reported";

    EXPECT_NE(put("/second.txt"), 0) << "a change accepted after the write-out failed";
    EXPECT_NE(folder->StopAfterRemoval(), 0) << "the failed write-out is reported by the unmount";
    // Read from the image as the unmount left it, synced or not.
    EXPECT_FALSE(MarkedClean()) << "marked clean although its writes were lost";
}

}  // namespace
}  // namespace quvo

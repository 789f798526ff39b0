#include "format/FatFormatter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <limits>

#include "crypto/VolumeStatus.h"
#include "format/FatBootSector.h"
#include "format/FormatProgress.h"
#include "format/SectorWriter.h"
#include "platform/ByteOrder.h"
#include "pool/RandomPool.h"

namespace quvo {
namespace {

// The start of the first sector of each FAT: entry 0 holds the media byte, entry 1 and, for
// FAT32, the root directory's cluster 2 are marked end of chain.
void BuildFirstFatSector(const FatLayout& layout, uint8_t* sector) {
    std::memset(sector, 0, FAT_SECTOR_SIZE);
    switch (layout.fatType) {
        case 12:
            WriteLittleEndian<uint32_t>(sector, 0x00FFFF00 | layout.media);  // F8 FF FF 00
            break;
        case 16:
            WriteLittleEndian<uint32_t>(sector, 0xFFFFFF00 | layout.media);  // F8 FF FF FF
            break;
        default:
            WriteLittleEndian<uint32_t>(sector, 0x0FFFFF00 | layout.media);  // F8 FF FF 0F
            WriteLittleEndian<uint32_t>(sector + 4, 0x0FFFFFFF);             // FF FF FF 0F
            WriteLittleEndian<uint32_t>(sector + 8, 0x0FFFFFFF);             // FF FF FF 0F
            break;
    }
}

// The sector sequence of one run; the first failing write ends it.
class FatWriter {
  public:
    FatWriter(int fd, SectorWriteState& state, VolumeCryptoContext* context)
        : m_fd(fd), m_state(state), m_context(context) {}

    bool Put(const uint8_t* sector) { return QueueSector(m_fd, sector, m_state, m_context); }
    bool PutZeros(uint64_t count) { return QueueZeroSectors(m_fd, count, m_state, m_context); }
    // Zero sectors until `end` sectors of the file system are written.
    bool PutZerosUpTo(uint64_t end) { return Written() >= end || PutZeros(end - Written()); }
    uint64_t Written() const { return m_state.sector - m_state.firstSector; }

  private:
    int m_fd;
    SectorWriteState& m_state;
    VolumeCryptoContext* m_context;
};

// Reserved sectors: boot sector, and for FAT32 FSInfo, the spare boot-signature sectors and
// the backup copies at 6 and 7; then zeros up to the first FAT.
bool WriteReservedSectors(FatWriter& writer, const FatLayout& layout) {
    uint8_t boot[FAT_SECTOR_SIZE];
    BuildFatBootSector(layout, boot);
    if (!writer.Put(boot)) {
        return false;
    }
    if (layout.fatType == 32) {
        uint8_t fsInfo[FAT_SECTOR_SIZE];
        BuildFsInfoSector(fsInfo, layout);
        uint8_t signatureOnly[FAT_SECTOR_SIZE] = {};
        signatureOnly[510] = 0x55;
        signatureOnly[511] = 0xAA;
        if (!writer.Put(fsInfo)) {
            return false;
        }
        for (int s = 2; s < FAT32_BACKUP_BOOT_SECTOR; ++s) {
            if (!writer.Put(signatureOnly)) {
                return false;
            }
        }
        if (!writer.Put(boot) || !writer.Put(fsInfo)) {
            return false;
        }
    }
    return writer.PutZerosUpTo(layout.reservedSectors);
}

bool WriteFats(FatWriter& writer, const FatLayout& layout) {
    uint8_t first[FAT_SECTOR_SIZE];
    BuildFirstFatSector(layout, first);
    for (uint32_t fat = 0; fat < layout.fatCount; ++fat) {
        if (!writer.Put(first) || !writer.PutZeros(layout.fatLength - 1)) {
            return false;
        }
    }
    return true;
}

bool DrawSerial(FatLayout& layout) {
    if (layout.fixedSerial) {
        return true;
    }
    uint8_t serial[4];
    if (!PoolGetBytes(serial, sizeof serial, false)) {
        return false;
    }
    layout.volumeSerial = ReadLittleEndian<uint32_t>(serial);
    return true;
}

}  // namespace

int WriteFatFileSystem(uint64_t firstSector, FatLayout& layout, int fd,
                       VolumeCryptoContext* context, bool quick) {
    // The boot area, the FATs and the root directory are written whatever the size: a volume
    // too small for them would be written past its end.
    if (!FatLayoutFits(layout)) {
        errno = ENOSPC;
        return VS_SYSTEM_ERROR;
    }
    constexpr uint64_t kMaxOffset = static_cast<uint64_t>(std::numeric_limits<off_t>::max());
    if (firstSector > kMaxOffset / FAT_SECTOR_SIZE) {
        errno = EOVERFLOW;
        return VS_SEEK_FAILED;
    }
    const off_t start = static_cast<off_t>(firstSector * FAT_SECTOR_SIZE);
    const off_t reached = lseek(fd, start, SEEK_SET);
    if (reached != start) {
        if (reached >= 0) {
            errno = ESPIPE;  // a device that ignores positioning cannot take the file system
        }
        return VS_SEEK_FAILED;
    }
    if (!DrawSerial(layout)) {
        return VS_WEAK_KEY;
    }
    SectorWriteState state;
    if (!BeginSectorWrites(state, firstSector)) {
        return VS_NO_MEMORY;
    }

    FatWriter writer(fd, state, context);
    const bool written = WriteReservedSectors(writer, layout) && WriteFats(writer, layout) &&
                         writer.PutZeros(layout.rootDirectorySize / FAT_SECTOR_SIZE) &&
                         (quick || writer.PutZerosUpTo(layout.sectorCount));
    if (!written) {
        return VS_SYSTEM_ERROR;
    }
    ReportProgress(layout.sectorCount);
    if (!FlushSectors(fd, state, context) || !WaitForSectorWrites()) {
        return VS_SYSTEM_ERROR;
    }
    return VS_OK;
}

}  // namespace quvo

#include "disk/PartitionHint.h"

#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "platform/ByteOrder.h"

namespace quvo {
namespace {

constexpr size_t kFirstEntry = 446;  // partition entry 1 in sector 0
constexpr uint8_t kShareType = 0x06;

}  // namespace

bool ImpliedEncryptAreaStart(char letter, uint64_t& start) {
    uint8_t sector[STICK_SECTOR_SIZE];
    uint64_t diskSize = 0;
    if (!ReadSectors(letter, 0, 1, sector) || !GetDiskTotalSize(letter, diskSize)) {
        return false;
    }
    const uint8_t* entry = sector + kFirstEntry;
    if (sector[510] != 0x55 || sector[511] != 0xAA || entry[4] != kShareType ||
        ReadLittleEndian<uint32_t>(entry + 8) != SHARE_FIRST_SECTOR) {
        return false;
    }
    const uint64_t shareSize = uint64_t{ReadLittleEndian<uint32_t>(entry + 12)} * STICK_SECTOR_SIZE;
    const uint64_t implied = EncryptAreaStart(shareSize);
    if (shareSize == 0 || implied >= diskSize) {
        return false;
    }
    start = implied;
    return true;
}

}  // namespace quvo

#include "settings/SettingsBlock.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "disk/WriteProtect.h"
#include "log/Log.h"
#include "platform/ByteOrder.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsCipher.h"

namespace quvo {
namespace {

constexpr size_t kPlainSize = 176;  // magic, length, record, padding to whole blocks
constexpr size_t kRecordOffset = 8;
static_assert(kRecordOffset + CONFIG_RECORD_SIZE + 8 == kPlainSize);

// The settings backup sits in front of the record's backup in the disk's last sector.
bool BackupSector(char letter, uint32_t& sector) {
    uint64_t size = 0;
    uint32_t bytesPerSector = 0;
    if (!GetDiskTotalSize(letter, size, &bytesPerSector) || bytesPerSector == 0) {
        return false;
    }
    const uint64_t count = size / bytesPerSector;
    if (count < 3 || count - 2 > 0xFFFFFFFFu) {
        return false;
    }
    sector = static_cast<uint32_t>(count - 2);
    return true;
}

// Reads and decrypts one copy of the block; true when it holds the magic.
bool ReadBlock(char letter, uint32_t sector, uint8_t* plain) {
    uint8_t block[STICK_SECTOR_SIZE];
    if (!ReadSectors(letter, sector, 1, block)) {
        return false;
    }
    return SettingsDecrypt(g_deviceId, block, plain, sizeof block) &&
           ReadLittleEndian<uint32_t>(plain) == CONFIG_MAGIC;
}

}  // namespace

bool ReadCfg(char letter) {
    std::memset(&g_config, 0, sizeof g_config);
    uint8_t plain[STICK_SECTOR_SIZE];
    uint8_t block[STICK_SECTOR_SIZE];
    // An unreadable sector 2 falls back to the backup as a damaged one does: settings left at
    // zeros here would be what the next save writes over that backup.
    const bool readable = ReadSectors(letter, SETTINGS_SECTOR, 1, block);
    if (!readable || !SettingsDecrypt(g_deviceId, block, plain, sizeof block) ||
        ReadLittleEndian<uint32_t>(plain) != CONFIG_MAGIC) {
        if (readable) {
            LogAt(LOG_ERROR, "magic error");  // the sector layer logs a failed read itself
        }
        uint32_t backup = 0;
        if (!BackupSector(letter, backup) || !ReadBlock(letter, backup, plain)) {
            return false;
        }
    }
    // A longer length word than the record is cut; a shorter one leaves the rest zero.
    const size_t length =
        std::min<size_t>(ReadLittleEndian<uint32_t>(plain + 4), CONFIG_RECORD_SIZE);
    std::memcpy(&g_config, plain + kRecordOffset, length);
    return true;
}

bool SaveCfg(char letter) {
    LogTrace(TRACE_ENTER, "CVUDIdovoApp::SaveCfg");
    if (g_stickWriteProtected) {
        LogAt(LOG_WARNING, "Settings not saved: the stick is write-protected");
        LogTrace(TRACE_EXIT, "CVUDIdovoApp::SaveCfg");
        errno = EROFS;
        return false;
    }
    uint8_t plain[kPlainSize] = {};
    WriteLittleEndian<uint32_t>(plain, CONFIG_MAGIC);
    WriteLittleEndian<uint32_t>(plain + 4, CONFIG_RECORD_SIZE);
    std::memcpy(plain + kRecordOffset, &g_config, sizeof g_config);

    uint8_t block[STICK_SECTOR_SIZE] = {};
    bool result = SettingsEncrypt(g_deviceId, plain, block, kPlainSize) &&
                  WriteSectors(letter, SETTINGS_SECTOR, 1, block);
    if (result) {
        uint32_t backup = 0;
        result = BackupSector(letter, backup) && WriteSectors(letter, backup, 1, block);
    }
    LogTrace(TRACE_EXIT, "CVUDIdovoApp::SaveCfg");
    return result;
}

}  // namespace quvo

#include "app/HeaderSearch.h"

#include <cerrno>
#include <string>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeStatus.h"
#include "disk/SectorIo.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "log/Log.h"
#include "platform/RawDevice.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

constexpr uint64_t kCandidateStep = 2048;  // sectors: one MB of share size

bool HeaderOpens(const uint8_t* sector, const VolumePassword& password) {
    VolumeCryptoContext* context = nullptr;
    const int status = OpenVolumeHeader(sector, password, &context);
    const ContextPtr keys(context);
    return status == VS_OK;
}

// One candidate: whatever the read gives, the buffer is tried, as the search always did.
bool TryCandidate(const RawHandle& disk, uint64_t sector, uint8_t* buffer,
                  const PasswordTrials& trials, bool& readOk, size_t& trial) {
    readOk = sector <= UINT32_MAX &&
             ReadSectorsFromHandle(disk, static_cast<uint32_t>(sector), 1, buffer);
    for (trial = 0; trial < trials.size(); ++trial) {
        if (HeaderOpens(buffer, trials.password(trial))) {
            return true;
        }
    }
    return false;
}

}  // namespace

HeaderSearchResult FindLostHeader(char letter, const PasswordTrials& trials, uint64_t& headerOffset,
                                  size_t& trial) {
    SecureBuffer buffer(STICK_SECTOR_SIZE);
    const std::string path = GetUSBDDiskPath(letter);
    LogAt(LOG_INFO, "Disk Path is:%s", path.c_str());
    const RawHandle disk = OpenDevice(path, Access::Read);
    if (!disk.valid() || !buffer.valid()) {
        LogAt(LOG_ERROR, "Error: %d", errno);
        return HeaderSearchResult::DiskFailed;
    }
    for (uint64_t sector = HeaderSearchSector(0, false);; sector += kCandidateStep) {
        bool readOk = false;
        const uint64_t second = sector + SHARE_SIZE_EXTRA / STICK_SECTOR_SIZE;
        for (const uint64_t candidate : {sector, second}) {
            if (TryCandidate(disk, candidate, buffer.data(), trials, readOk, trial)) {
                headerOffset = candidate * STICK_SECTOR_SIZE;
                LogAt(LOG_ERROR, "OK");
                return HeaderSearchResult::Found;
            }
        }
        if (!readOk) {
            return HeaderSearchResult::NotFound;  // past the end of the disk
        }
    }
}

}  // namespace quvo

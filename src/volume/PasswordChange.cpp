#include "volume/PasswordChange.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "client/ZscClient.h"
#include "crypto/SecureBuffer.h"
#include "log/Log.h"
#include "platform/RawDevice.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

constexpr uint64_t kHiddenHeaderPosition = 65536;
constexpr uint64_t kOldHiddenHeaderFromEnd = 1536;
constexpr uint32_t kReservedFillFlags = 2;

bool IsDevicePath(const char* path) {
    return strncasecmp(path, "\\Device", 7) == 0;
}

// The device or file the header lives on, open for reading and writing.
struct Target {
    RawHandle device;
    int fileFd = -1;
    ~Target() {
        if (fileFd >= 0) {
            close(fileFd);
        }
    }
    int fd() const { return fileFd >= 0 ? fileFd : device.fd(); }
};

bool OpenTarget(const char* path, bool device, Target& target) {
    if (device) {
        target.device = OpenDevice(path, Access::ReadWrite);
        return target.device.valid();
    }
    target.fileFd = open(path, O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    return target.fileFd >= 0;
}

// The partition length the service reports, else the length of what we opened.
bool TargetSize(const char* path, bool device, const Target& target, uint64_t& size) {
    if (device) {
        PartitionInformation information{};
        if (ZscPartitionInfo(path, information) && information.partitionLength > 0) {
            size = static_cast<uint64_t>(information.partitionLength);
            return true;
        }
        return QueryLength(target.device, size);
    }
    struct stat status {};
    if (fstat(target.fileFd, &status) != 0) {
        return false;
    }
    size = static_cast<uint64_t>(status.st_size);
    return true;
}

// A short read or one past the end counts as a sector of zeros, as a missing header would.
void ReadHeaderSector(int fd, uint64_t offset, uint8_t* sector) {
    if (!ReadAllAt(fd, sector, VOLUME_HEADER_SIZE, offset)) {
        std::memset(sector, 0, VOLUME_HEADER_SIZE);
    }
}

// Stops the pool's poller at the end of the change, keeping what it gathered.
struct PoolRun {
    ~PoolRun() { PoolStop(false); }
};

struct RewriteValues {
    int prf;
    uint64_t hiddenVolumeSize;
    bool fillReserved;
};

// Five passes over one header position, each with a new salt; the last one stays.
int RewriteHeader(int fd, VolumeCryptoContext& opened, const VolumePassword& newPassword,
                  const RewriteValues& values, uint64_t offset, uint64_t headerOffset) {
    SecureBuffer header(VOLUME_HEADER_SIZE);
    if (!header.valid()) {
        return VS_NO_MEMORY;
    }
    for (int pass = 1; pass <= HEADER_REWRITE_PASSES; ++pass) {
        VolumeHeaderFields fields;
        fields.algorithm = opened.algorithm;
        fields.mode = opened.mode;
        fields.prf = values.prf;
        fields.masterKeyArea = opened.masterKeyArea;
        fields.volumeSizeField = opened.volumeSize;
        fields.hiddenVolumeSize = values.hiddenVolumeSize;
        fields.encryptedAreaStart = opened.encryptedAreaStart;
        fields.encryptedAreaLength = opened.encryptedAreaLength;
        fields.requiredProgramVersion = opened.requiredProgramVersion;
        fields.headerFlags = opened.headerFlags;
        fields.wipePass = pass < HEADER_REWRITE_PASSES;
        const int status = BuildVolumeHeader(header.data(), newPassword, fields).status;
        if (status != VS_OK) {
            return status;
        }
        if (!WriteAllAt(fd, header.data(), VOLUME_HEADER_SIZE, offset)) {
            LogAt(LOG_ERROR, "Write volume header error:%d", errno);
            return VS_SYSTEM_ERROR;
        }
        if (values.fillReserved) {
            const int fill =
                FillReservedHeaderArea(fd, opened, opened.volumeSize, true, false, headerOffset);
            if (fill != VS_OK) {
                return fill;
            }
        }
        // Each pass reaches the device before the next one overwrites it.
        if (!SyncData(fd)) {
            LogAt(LOG_ERROR, "Write volume header error:%d", errno);
            return VS_SYSTEM_ERROR;
        }
    }
    return VS_OK;
}

}  // namespace

int ChangeVolumePassword(const char* path, const VolumePassword* oldPassword,
                         const VolumePassword* newPassword, int prf, uint64_t headerOffset) {
    if (oldPassword->Length == 0 || newPassword->Length == 0) {
        return -1;
    }
    // The kernel path opens directly here: no alias is needed to reach the raw disk.
    const bool device = IsDevicePath(path);
    Target target;
    if (!OpenTarget(path, device, target)) {
        return VS_SYSTEM_ERROR;
    }
    uint64_t size = 0;
    if (!TargetSize(path, device, target, size)) {
        return VS_SYSTEM_ERROR;
    }
    if (size == 0) {
        return VS_BAD_SIZE;
    }
    if (PoolStart() != 0) {
        return VS_SYSTEM_ERROR;
    }
    PoolRun poolRun;

    uint64_t positions[3];
    int positionCount = 0;
    positions[positionCount++] = 0;
    if (size >= 2 * kHiddenHeaderPosition) {
        positions[positionCount++] = kHiddenHeaderPosition;
    }
    if (size >= kOldHiddenHeaderFromEnd) {
        positions[positionCount++] = size - kOldHiddenHeaderFromEnd;
    }

    SecureBuffer sector(VOLUME_HEADER_SIZE);
    if (!sector.valid()) {
        return VS_NO_MEMORY;
    }
    ContextPtr opened;
    uint64_t foundAt = 0;
    int status = VS_BAD_PASSWORD;
    for (int i = 0; i < positionCount; ++i) {
        ReadHeaderSector(target.fd(), headerOffset + positions[i], sector.data());
        VolumeCryptoContext* raw = nullptr;
        status = OpenVolumeHeader(sector.data(), *oldPassword, &raw);
        opened.reset(raw);
        if (status == VS_WEAK_KEY) {
            status = VS_OK;
        }
        if (status != VS_BAD_PASSWORD) {
            foundAt = positions[i];
            break;
        }
    }
    sector.wipe();
    if (status != VS_OK) {
        return status;
    }
    if ((opened->headerFlags & HEADER_FLAG_SYSTEM) != 0) {
        return VS_SYSTEM_HEADER;
    }
    if (prf != 0) {
        opened->prf = prf;
    }
    PoolSetHash(opened->prf);

    const bool hiddenPosition = foundAt != 0;
    RewriteValues values{};
    values.prf = opened->prf;
    values.hiddenVolumeSize = hiddenPosition ? opened->hiddenVolumeSize : 0;
    values.fillReserved = device && !opened->legacy && !opened->hiddenVolume &&
                          opened->headerVersion == HEADER_VERSION &&
                          opened->headerFlags == kReservedFillFlags;
    status = RewriteHeader(target.fd(), *opened, *newPassword, values, headerOffset + foundAt,
                           headerOffset);
    if (status != VS_OK || hiddenPosition) {
        return status;
    }
    values.fillReserved = false;
    const int backup =
        RewriteHeader(target.fd(), *opened, *newPassword, values,
                      opened->encryptedAreaStart + opened->encryptedAreaLength, headerOffset);
    if (backup != VS_OK) {
        // Not a wrong password: the change has happened where it counts.
        LogAt(LOG_ERROR, "Backup header not rewritten, status %d", backup);
        return PASSWORD_CHANGED_BACKUP_FAILED;
    }
    return VS_OK;
}

int RestorePrimaryHeader(const char* path, const VolumePassword* password, uint64_t headerOffset,
                         uint64_t backupHeaderOffset) {
    if (password->Length == 0) {
        return -1;
    }
    const bool device = IsDevicePath(path);
    Target target;
    if (!OpenTarget(path, device, target)) {
        return VS_SYSTEM_ERROR;
    }
    SecureBuffer sector(VOLUME_HEADER_SIZE);
    if (!sector.valid()) {
        return VS_NO_MEMORY;
    }
    ReadHeaderSector(target.fd(), backupHeaderOffset, sector.data());
    VolumeCryptoContext* raw = nullptr;
    int status = OpenVolumeHeader(sector.data(), *password, &raw);
    ContextPtr opened(raw);
    sector.wipe();
    if (status == VS_WEAK_KEY) {
        status = VS_OK;
    }
    if (status != VS_OK) {
        return status;
    }
    // A backup that is not where its own fields put it belongs to another volume.
    if (opened->encryptedAreaStart != headerOffset + HEADER_GROUP_SIZE ||
        opened->encryptedAreaStart + opened->encryptedAreaLength != backupHeaderOffset ||
        opened->hiddenVolume || (opened->headerFlags & HEADER_FLAG_SYSTEM) != 0) {
        return VS_BAD_SIZE;
    }
    if (PoolStart() != 0) {
        return VS_SYSTEM_ERROR;
    }
    PoolRun poolRun;
    PoolSetHash(opened->prf);
    RewriteValues values{};
    values.prf = opened->prf;
    values.hiddenVolumeSize = 0;
    values.fillReserved = device && !opened->legacy && opened->headerVersion == HEADER_VERSION &&
                          opened->headerFlags == kReservedFillFlags;
    return RewriteHeader(target.fd(), *opened, *password, values, headerOffset, headerOffset);
}

}  // namespace quvo

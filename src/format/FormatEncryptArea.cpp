#include "format/FormatEncryptArea.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"
#include "format/FormatProgress.h"
#include "format/MountedFileSystem.h"
#include "format/NtfsFormat.h"
#include "format/PreparedHeaders.h"
#include "format/SectorWriter.h"
#include "format/WriterThread.h"
#include "log/Log.h"
#include "platform/Messages.h"
#include "platform/RawDevice.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

constexpr int kExclusiveOpenAttempts = 10;
constexpr uint64_t kMaxFatSectors = 1ull << 32;

// Keeps the failing call's errno across the clean-up that follows it.
struct Failure {
    int status = VS_OK;
    int error = 0;
    int Set(int newStatus) {
        status = newStatus;
        error = errno;
        return status;
    }
};

// Exclusive first (retried while something else still holds the disk), shared as the last
// resort, so that the formatting is not refused for a share partition that is in use: the
// volume lies behind it.
RawHandle OpenForWriting(const std::string& path) {
    for (int attempt = 1; attempt <= kExclusiveOpenAttempts; ++attempt) {
        RawHandle handle = OpenDevice(path, Access::Write, true);
        if (attempt > 1) {
            usleep(50 * 1000);
        }
        if (handle.valid()) {
            return handle;
        }
    }
    return OpenDevice(path, Access::Write, false);
}

// The FAT or empty data area, through the writer thread.
int FormatData(const FormatParams& params, int fd, uint64_t firstDataSector, uint64_t dataSectors,
               VolumeCryptoContext& context) {
    if (params.fileSystem != FS_NONE && params.fileSystem != FS_FAT &&
        params.fileSystem != FS_NTFS) {
        return VS_BAD_PARAMETER;
    }
    FatLayout layout{};
    if (params.fileSystem == FS_FAT) {
        if (dataSectors >= kMaxFatSectors) {
            return VS_BAD_SIZE;
        }
        std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
        layout.sectorCount = static_cast<uint32_t>(dataSectors);
        layout.clusterSize = params.clusterSize;
        ComputeFatLayout(layout);
        if (params.realClusterSize != nullptr) {
            *params.realClusterSize = layout.clusterSize * FAT_SECTOR_SIZE;
        }
    }
    if (params.device != 0 && !StartWriterThread()) {
        return VS_SYSTEM_ERROR;
    }
    int status;
    if (params.fileSystem == FS_FAT) {
        status = WriteFatFileSystem(firstDataSector, layout, fd, &context, params.quickFormat != 0);
    } else {
        status = FormatDataArea(firstDataSector, dataSectors, fd, params.quickFormat != 0);
        if (status == VS_OK) {
            status =
                InitContextKeys(context, context.algorithm, context.mode, context.masterKeyArea);
        }
    }
    const int error = errno;
    if (params.device != 0) {
        StopWriterThread();
    }
    errno = error;
    return status;
}

}  // namespace

int FormatDataArea(uint64_t firstSector, uint64_t sectorCount, int fd, bool quick) {
    const off_t target = static_cast<off_t>(firstSector * FAT_SECTOR_SIZE);
    if (lseek(fd, target, SEEK_SET) != target) {
        return VS_SYSTEM_ERROR;
    }
    std::vector<uint8_t> buffer;
    try {
        buffer.resize(WRITE_BUFFER_SIZE);
    } catch (const std::bad_alloc&) {
        errno = ENOMEM;
        return VS_NO_MEMORY;
    }
    if (!quick) {
        // Only the quick format is ever asked for; a full one would write the whole area.
        errno = EINVAL;
        return VS_BAD_PARAMETER;
    }
    ReportProgress(static_cast<uint32_t>(sectorCount));
    return VS_OK;
}

int FormatEncryptArea(const FormatParams& params) {
    if (params.volumeSize <= 2 * HEADER_GROUP_SIZE) {
        return VS_BAD_SIZE;
    }
    const uint64_t dataOffset = params.headerOffset + HEADER_GROUP_SIZE;
    const uint64_t dataSize = VolumeDataAreaSize(params.volumeSize);
    const uint64_t dataSectors = dataSize / VOLUME_HEADER_SIZE;
    const uint64_t firstDataSector = dataOffset / VOLUME_HEADER_SIZE;

    SecureBuffer header(VOLUME_HEADER_SIZE);
    if (!header.valid()) {
        return VS_NO_MEMORY;
    }
    PreparedHeaders own;
    PreparedHeaders* prepared = params.prepared;
    if (prepared == nullptr || !prepared->Matches(params)) {
        prepared = &own;
        own.Start(params);
    }
    ContextPtr context;
    if (const int status = prepared->TakePrimary(header.data(), context); status != VS_OK) {
        return status;
    }
    int status = VS_OK;

    // The kernel path opens directly here: no alias is needed to reach the raw disk.
    RawHandle device;
    Failure failure;
    if (params.device != 0 && IsFileSystemMounted(params.path)) {
        device = DismountFileSystem(params.path);
        if (!device.valid()) {
            ShowKeyError("FORMAT_CANT_DISMOUNT_FILESYS");
            return VS_REPORTED;
        }
    }
    if (!device.valid()) {
        device = OpenForWriting(params.path);
        if (!device.valid()) {
            ShowSystemError(errno);
            ShowKeyError("CANT_ACCESS_VOL");
            return VS_REPORTED;
        }
    }
    if (params.device != 0 && IsFileSystemMounted(params.path)) {
        ShowKeyError("FORMAT_CANT_DISMOUNT_FILESYS");
        return VS_REPORTED;
    }

    // Primary header group: the header, then zeros that the reserved-area fill replaces.
    std::vector<uint8_t> group(HEADER_GROUP_SIZE, 0);
    std::memcpy(group.data(), header.data(), VOLUME_HEADER_SIZE);
    header.wipe();
    if (!WriteAllAt(device.fd(), group.data(), group.size(), params.headerOffset)) {
        failure.Set(VS_SYSTEM_ERROR);
    }

    if (failure.status == VS_OK) {
        status = FormatData(params, device.fd(), firstDataSector, dataSectors, *context);
        if (status != VS_OK) {
            failure.Set(status);
        }
    }

    // The backup header after the data area, then both reserved areas.
    if (failure.status == VS_OK) {
        const uint8_t* primaryReserved = nullptr;
        const uint8_t* backupReserved = nullptr;
        status = prepared->TakeRest(header.data(), primaryReserved, backupReserved);
        if (status != VS_OK) {
            failure.Set(status);
        } else if (!WriteAllAt(device.fd(), header.data(), VOLUME_HEADER_SIZE,
                               dataOffset + dataSize) ||
                   !WriteAllAt(device.fd(), primaryReserved, HEADER_RESERVED_SIZE,
                               params.headerOffset + VOLUME_HEADER_SIZE) ||
                   !WriteAllAt(device.fd(), backupReserved, HEADER_RESERVED_SIZE,
                               dataOffset + dataSize + VOLUME_HEADER_SIZE)) {
            LogAt(LOG_ERROR, "Write backup header or reserved header area error:%d", errno);
            failure.Set(VS_SYSTEM_ERROR);
        }
        header.wipe();
    }

    if (!FlushBuffers(device) && failure.status == VS_OK) {
        failure.Set(VS_SYSTEM_ERROR);
    }
    device.Close();
    if (failure.status != VS_OK) {
        LogAt(LOG_ERROR, "Format encrypt area error:%d, status %d", failure.error, failure.status);
        errno = failure.error;
        return failure.status;
    }

    if (params.fileSystem == FS_NTFS) {
        return FormatNtfsStep(params);
    }
    return VS_OK;
}

}  // namespace quvo

#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "protocol/VolumePassword.h"

// The control protocol between the program and the encryption service `zorcrypt`: request
// codes and the records both sides exchange. The records keep the layouts of the driver
// interface byte for byte (little-endian, sizes and offsets checked below); every field lies
// on its natural boundary, so no packing is needed and no member is ever misaligned.
//
// On the control socket a request is the 32-bit code, a 32-bit record length and the record;
// the reply is a 32-bit result (0 = the call succeeded, else an errno value), a 32-bit length
// and the record as the service filled it.
namespace quvo {

static_assert(std::endian::native == std::endian::little,
              "the records are sent in the host's order, which must be little-endian");

// Request codes (device type 0x22, buffered, any access: (0x22 << 16) | (function << 2)).
enum : uint32_t {
    IOCTL_ZSC_GET_VERSION = 0x222004,     // out: 32-bit version
    IOCTL_ZSC_MOUNT = 0x22200C,           // MountRequest
    IOCTL_ZSC_UNMOUNT = 0x222010,         // UnmountRequest
    IOCTL_ZSC_UNMOUNT_ALL = 0x222014,     // UnmountRequest
    IOCTL_ZSC_LIST_MOUNTED = 0x222018,    // MountedList
    IOCTL_ZSC_REFCOUNT = 0x222020,        // in/out: 32-bit open handles on the control device
    IOCTL_ZSC_UNLOAD_BLOCKED = 0x222024,  // out: 32-bit, non-zero: must not be unloaded
    IOCTL_ZSC_ANY_MOUNTED = 0x222028,     // out: 32-bit, non-zero: some volume is mounted
    IOCTL_ZSC_PARTITION_INFO = 0x222038,  // PartitionInfoRequest
    IOCTL_ZSC_RESOLVE_LINK = 0x222044,    // LinkRequest
    // Codes of older drivers that the program tries as a fallback; this service answers them
    // as unknown requests (ENOTTY).
    IOCTL_ZSC_OLD_GET_VERSION = 0x72018,
    IOCTL_ZSC_OLD_LIST_MOUNTED = 0x72004,
    // Requests the original driver never needed (functions from 0x820 on).
    IOCTL_ZSC_SET_LABEL = 0x222080,     // LabelRequest: volume label of a mounted drive
    IOCTL_ZSC_MOUNT_BACKUP = 0x222084,  // BackupMountRequest: mount through the backup header
    // in/out: 32-bit, sent as 0. From now on this connection is its program's life line: the
    // drives mounted on it, before or after, belong to it. When it closes with any of them
    // still mounted (the program died), the service flushes and dismounts them with force, as
    // unmount-all with force does. Once such a connection was seen, the service ends when
    // nothing is mounted and no connection is left. Answers 1.
    IOCTL_ZSC_WATCH_CONNECTION = 0x222088,
    IOCTL_ZSC_GIVE_DEVICE = 0x22208C,  // DeviceGrantRequest, with the descriptor attached
};

constexpr uint32_t ZSC_PATH_UNITS = 260;  // UTF-16 units of every path field, terminator included
constexpr uint32_t ZSC_DRIVE_COUNT = 26;  // drive numbers 0 = A ... 25 = Z
constexpr uint32_t ZSC_LABEL_UNITS = 32;

// Mount return codes are the engine's status codes (VS_*); the unmount requests use these.
enum : uint32_t { ZSC_UNMOUNT_DONE = 0, ZSC_UNMOUNT_FILES_OPEN = 6 };

// IOCTL_ZSC_MOUNT, 744 bytes.
struct MountRequest {
    uint32_t returnCode;                     // 0: written by the service: 0 = mounted, else VS_*
    uint32_t driverFields[3];                // 4: written by the service; sent as zero, not read
    char16_t volumePath[ZSC_PATH_UNITS];     // 16: "\Device\Harddisk<n>\Partition0", terminated
    VolumePassword password;                 // 536: Length 0 when none is given
    uint32_t cachePassword;                  // 608: 0
    uint32_t driveNumber;                    // 612: 0 = A ... 25 = Z
    uint32_t bytesPerSector;                 // 616: of the host file system; 0 for devices
    uint32_t readOnly;                       // 620
    uint32_t removable;                      // 624
    uint32_t exclusiveAccess;                // 628: 1; 0 on the shared retry
    uint32_t useMountManager;                // 632
    uint32_t preserveTimestamps;             // 636
    uint32_t systemEncryptionScope;          // 640: 0
    uint32_t systemEncryptionDisk;           // 644: disk number for that case
    uint32_t reserved648;                    // 648: zero
    uint32_t protectHiddenVolume;            // 652: 0
    VolumePassword protectedVolumePassword;  // 656: zero
    uint8_t reserved728[8];                  // 728: zero
    uint64_t headerOffset;                   // 736: H, byte offset of the header on the disk
};

// IOCTL_ZSC_UNMOUNT and IOCTL_ZSC_UNMOUNT_ALL, 16 bytes.
struct UnmountRequest {
    uint32_t driveNumber;      // 0: 0 for "all"
    uint32_t ignoreOpenFiles;  // 4: 1 = force
    uint32_t driverField;      // 8: written by the service, not read
    uint32_t returnCode;       // 12: 0 done, 6 files are open
};

// Further per-drive data of the mounted list; the program does not read it.
struct MountedDriveData {
    uint32_t dataAreaSizeLow;  // bytes of the block view
    uint32_t dataAreaSizeHigh;
    uint32_t readOnly;
    uint32_t removable;
};

// IOCTL_ZSC_LIST_MOUNTED, 13940 bytes.
struct MountedList {
    uint32_t driveMask;                                     // 0: bit i = drive i
    char16_t volumePaths[ZSC_DRIVE_COUNT][ZSC_PATH_UNITS];  // 4: as given at mount
    MountedDriveData drives[ZSC_DRIVE_COUNT];               // 13524
};

// The system's partition information record, 32 bytes.
struct PartitionInformation {
    int64_t startingOffset;       // 0
    int64_t partitionLength;      // 8: the device's length in bytes
    uint32_t hiddenSectors;       // 16
    uint32_t partitionNumber;     // 20
    uint8_t partitionType;        // 24
    uint8_t bootIndicator;        // 25
    uint8_t recognizedPartition;  // 26
    uint8_t rewritePartition;     // 27
    uint8_t reserved[4];          // 28
};

// IOCTL_ZSC_PARTITION_INFO, 560 bytes.
struct PartitionInfoRequest {
    char16_t devicePath[ZSC_PATH_UNITS];  // 0
    PartitionInformation information;     // 520: written by the service
    uint8_t reserved[8];                  // 552
};

// IOCTL_ZSC_RESOLVE_LINK, 1040 bytes.
struct LinkRequest {
    char16_t linkPath[ZSC_PATH_UNITS];  // 0
    char16_t target[ZSC_PATH_UNITS];    // 520: written by the service
};

// IOCTL_ZSC_SET_LABEL, 72 bytes: the new label of a mounted drive's file system. FAT: the boot
// sector field and the root directory's label entry, written through the encryption (by the
// served folder's own file system when the drive is served as one) in the code page the
// request names (EINVAL for a label FAT or that code page cannot hold). NTFS: by ntfslabel on the
// block view, with the drive's ntfs-3g stopped for the purpose (EBUSY while files are open on its
// folder; EINVAL for a label that begins with '-'). Other file systems give EOPNOTSUPP, an
// unmounted drive ENXIO, a read-only mount EROFS. An empty label removes it.
struct LabelRequest {
    uint32_t driveNumber;             // 0
    uint32_t codePage;                // 4: FAT labels: 936, 950 or 1252; 0: printable ASCII only
    char16_t label[ZSC_LABEL_UNITS];  // 8: UTF-16, terminated
};

// IOCTL_ZSC_MOUNT_BACKUP, 752 bytes: a mount request whose header is read from the backup
// position instead of H. The volume keeps its place (data at H + 128 KiB); the backup must lie
// right behind the data area its own fields give (H + 128 KiB + D), else the status is
// VS_BAD_SIZE. The drive is always presented read-only, whatever the request asks: a volume
// whose primary header does not open with this password is either damaged or holds a newer
// password, and neither may be written to before the user has chosen.
struct BackupMountRequest {
    MountRequest mount;           // 0: as IOCTL_ZSC_MOUNT, headerOffset = H
    uint64_t backupHeaderOffset;  // 744: byte offset of the backup header on the disk
};

// IOCTL_ZSC_GIVE_DEVICE, 524 bytes: an open descriptor of a whole disk that the service could
// not open itself (a user without root: the disk manager opened it for the program), sent
// with the request as SCM_RIGHTS ancillary data on its first byte. The path must name a disk
// (the forms of the mount request) whose dosdevices link leads to the very device the
// descriptor is open on, else EACCES; no descriptor gives EBADF. The service keeps it for this
// connection only and opens that disk through a duplicate of it wherever its own open is
// refused, for the mounts and queries asked on this connection; it is closed when the
// connection ends (mounts keep their own duplicates). `writable` is written by the service:
// 1 when the descriptor allows writing.
struct DeviceGrantRequest {
    char16_t devicePath[ZSC_PATH_UNITS];  // 0: "\Device\Harddisk<n>\Partition0", terminated
    uint32_t writable;                    // 520: written by the service
};

// The frame in front of every record on the socket.
struct ZscRequestHeader {
    uint32_t code;
    uint32_t length;
};
struct ZscReplyHeader {
    uint32_t result;
    uint32_t length;
};

// The largest record either side ever sends.
constexpr uint32_t ZSC_MAX_RECORD = 13940;

static_assert(sizeof(MountRequest) == 744);
static_assert(offsetof(MountRequest, volumePath) == 16);
static_assert(offsetof(MountRequest, password) == 536);
static_assert(offsetof(MountRequest, cachePassword) == 608);
static_assert(offsetof(MountRequest, driveNumber) == 612);
static_assert(offsetof(MountRequest, bytesPerSector) == 616);
static_assert(offsetof(MountRequest, readOnly) == 620);
static_assert(offsetof(MountRequest, removable) == 624);
static_assert(offsetof(MountRequest, exclusiveAccess) == 628);
static_assert(offsetof(MountRequest, useMountManager) == 632);
static_assert(offsetof(MountRequest, preserveTimestamps) == 636);
static_assert(offsetof(MountRequest, systemEncryptionScope) == 640);
static_assert(offsetof(MountRequest, systemEncryptionDisk) == 644);
static_assert(offsetof(MountRequest, protectHiddenVolume) == 652);
static_assert(offsetof(MountRequest, protectedVolumePassword) == 656);
static_assert(offsetof(MountRequest, headerOffset) == 736);
static_assert(sizeof(UnmountRequest) == 16);
static_assert(offsetof(UnmountRequest, returnCode) == 12);
static_assert(sizeof(MountedList) == 13940);
static_assert(offsetof(MountedList, volumePaths) == 4);
static_assert(offsetof(MountedList, drives) == 13524);
static_assert(sizeof(PartitionInformation) == 32);
static_assert(sizeof(PartitionInfoRequest) == 560);
static_assert(offsetof(PartitionInfoRequest, information) == 520);
static_assert(offsetof(PartitionInfoRequest, information.partitionLength) == 528);
static_assert(sizeof(LinkRequest) == 1040);
static_assert(offsetof(LinkRequest, target) == 520);
static_assert(sizeof(LabelRequest) == 72);
static_assert(sizeof(BackupMountRequest) == 752);
static_assert(offsetof(BackupMountRequest, backupHeaderOffset) == 744);
static_assert(sizeof(DeviceGrantRequest) == 524);
static_assert(sizeof(ZscRequestHeader) == 8 && sizeof(ZscReplyHeader) == 8);
static_assert(sizeof(MountedList) == ZSC_MAX_RECORD);

// The record length a request code expects: 4 for the 32-bit requests, the record size for
// the others. False for a code this service does not know (the old codes included).
bool ZscRecordLength(uint32_t code, uint32_t& length);

// Name of the control socket and the pid file in the runtime directory.
constexpr const char* ZSC_SOCKET_NAME = "ZorSCrypt";
constexpr const char* ZSC_PID_FILE_NAME = "zorcrypt.pid";
// Where a service that cannot start leaves the reason (one line of text) for the program that
// started it; the program removes it before each start.
constexpr const char* ZSC_START_FAILURE_FILE_NAME = "zorcrypt.failed";

}  // namespace quvo

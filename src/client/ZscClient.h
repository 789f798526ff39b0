#pragma once

#include <cstdint>
#include <string>

#include "protocol/VolumePassword.h"
#include "protocol/ZscProtocol.h"

// The program's side of the encryption service `zorcrypt`: starting it, mounting and
// dismounting volumes, the queries the volume code needs, and the platform's answers to the
// shell notifications. All requests go through one process-wide handle (the connected control
// socket), invalid until ZscAttach succeeds; requests from two threads are sent one after the
// other.
namespace quvo {

// The front end's window that owns a request's messages. Unused on this platform: messages
// have no owner here.
using OwnerWindow = void*;

// Mount options as the callers fill them.
struct MountOptions {
    uint32_t readOnly = 0;  // only passed on: the service presents the drive read-only
    uint32_t removable = 0;
    uint32_t protectHiddenVolume = 0;
    uint32_t preserveTimestamps = 0;
    uint32_t systemEncryptionScope = 0;
    VolumePassword protectedVolumePassword{};
};

// Drive-change events of AnnounceDriveChange.
enum : uint32_t {
    DBT_DEVICEARRIVAL = 0x8000,
    DBT_DEVICEQUERYREMOVE = 0x8003,
    DBT_DEVICEREMOVECOMPLETE = 0x8004,
};

// Version ids of OsAtLeast: 7 = 5.0, 8 = 5.1, 10 = 5.2, 11 = 6.0, 13 = 6.1.
enum : int { OS_WIN2000 = 7, OS_WINXP = 8, OS_WIN2003 = 10, OS_VISTA = 11, OS_WIN7 = 13 };

// 0 attached; 1 the service could not be reached or asked; 15 version mismatch; else what
// ZscInstall returned. An answering service is kept without a version check.
int ZscAttach();
// Starts the service: the executable named by QUVO_SERVICE, else `zorcrypt` next to the
// running program, detached, with our runtime directory, and waits (at most 5 s) until it
// answers the version request. 0 success, 1 failure ("Start Services error: %d" shown).
int ZscInstall();

// True when mounted. Empty path: false; path already mounted: warning, false. The protected
// volume's password in `options` is wiped before it returns.
bool ZscMountDrive(OwnerWindow owner, int driveNumber, const char* volumePath,
                   const VolumePassword* password, MountOptions& options, uint64_t headerOffset,
                   int* returnCode);
// As ZscMountDrive, with the header read from the backup at `backupHeaderOffset`; the drive is
// always mounted read-only.
bool ZscMountDriveFromBackup(int driveNumber, const char* volumePath,
                             const VolumePassword* password, MountOptions& options,
                             uint64_t headerOffset, uint64_t backupHeaderOffset, int* returnCode);
// -1: already mounted, letter in use, or the request itself failed (errno kept); 0: the
// service refused (its code in *returnCode, e.g. 3 for a wrong password) or no password was
// given; 1 mounted; 2 mounted with shared access.
int ZscSendMount(OwnerWindow owner, int driveNumber, const char* volumePath,
                 const VolumePassword* password, int cachePassword, int sharedAccess,
                 MountOptions& options, int quiet, uint64_t headerOffset, int* returnCode);

// 1 dismounted (or the letter is not in use), 0 failed; `returnCode` may be null.
int ZscDismountDrive(OwnerWindow owner, int driveNumber, int force, int* returnCode = nullptr);
// The dismount request itself, retried while open files refuse it (10 tries, 50 ms apart).
int ZscUnmountRequest(OwnerWindow owner, int driveNumber, int force, int* returnCode);
// 1 everything dismounted (or nothing was mounted), else 0 as the rules for open files say.
int ZscDismountAll(OwnerWindow owner, int force, int interactive, int retries, int delayMs);

// Gives the service the disks this program was granted by the system's disk manager (a user
// without root), once per handle, so that the service, which may not open them either, mounts
// and reads them through duplicates; the service keeps them while the handle stays open.
// Failures are logged: the request that needs the disk then fails on its own.
void ZscGiveGrantedDisks();

// Tells the service that the process-wide handle is this program's life line: when it closes
// with drives of ours still mounted (the program died), the service dismounts them and, left
// with nothing, ends. False with errno (ENOTTY from a service that does not know the request).
bool ZscWatchConnection();
// Whether a drive is still there: mounted, dismounted by someone else, or gone with the
// service (which closed the handle or no longer answers on it).
enum class ZscDriveState { Mounted, NotMounted, ServiceGone };
ZscDriveState ZscDriveStateOf(int driveNumber);
// After the service has gone: the handle is closed, the mounts it left dead are cleared and
// its letters forgotten, so that nothing later sends on a broken connection.
void ZscForgetService();

// At exit: stops the service unless it forbids that (ZscUnload), or just lets it go.
void ZscRelease();
// Stops the service when nothing is mounted and nobody else holds the control device: 1
// stopped (the handle stays invalid), 0 not stopped, 1 also without a handle.
int ZscUnload();

bool ZscIsMounted(const char* volumePath);
// The device's partition information (the whole disk for the accepted paths).
bool ZscPartitionInfo(const char* devicePath, PartitionInformation& information);
// The target of a device link: the file or device it leads to.
bool ZscResolveLink(const std::u16string& path, std::u16string& target);
// The drive number whose "\DosDevices\X:" link leads where `devicePath` leads; -1 when none.
int DriveLetterOfDevice(const std::u16string& devicePath);
// Sets the volume label of a mounted drive's file system. A FAT label is written in
// `codePage` (a Windows code page number, platform/CodePage.h; 0 allows printable ASCII
// only). False with errno.
bool ZscSetVolumeLabel(int driveNumber, const std::u16string& label, uint32_t codePage = 0);

// Arrival and remove-complete update the platform's letters of mounted drives; there is no
// shell to notify here. `driveMask` 0 means the one drive.
void AnnounceDriveChange(uint32_t event, int driveNumber, uint32_t driveMask = 0);
// Opens the drive's folder (drives/<letter> of the runtime directory) with xdg-open when a
// desktop is present and the folder exists; never through a shell.
void OpenDriveWindow(int driveNumber);
// Nothing to close on this platform: file manager windows are not ours to close.
void CloseDriveWindows(OwnerWindow owner, int driveNumber);

// Defines the raw alias "zorcrypt<pid>" of a whole-disk kernel path in the dosdevices folder;
// `openablePath` is "\\.\zorcrypt<pid>". 0 success, 1 failure (errno kept).
int MakeRawDeviceAlias(const char* kernelPath, std::string& aliasName, std::string& openablePath);
// Removes exactly that alias (only while it still leads where the kernel path leads).
void DropRawDeviceAlias(const char* kernelPath, const std::string& aliasName);

// Whether the running system is at least the version of `versionId`. This platform stands
// above every version the ids name; an unknown id is false.
bool OsAtLeast(int versionId);

}  // namespace quvo

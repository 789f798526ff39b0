#pragma once

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>

// What serves a mounted drive's files: the FAT module behind the drive folder (DriveFolder),
// an ntfs-3g on the drive's block view (NtfsFolder), or nothing beyond the block view
// (ViewOnlyDrive). Every mounted drive has exactly one, made by OpenDriveFileSystem as the
// drive is mounted and kept until the drive goes.
namespace quvo {

class DriveFolder;
class MountedDrive;

class DriveFileSystem {
  public:
    virtual ~DriveFileSystem() = default;

    // Once the drive is in the table, whose block view an ntfs-3g opens. 0 or an errno value;
    // the drive stays mounted without its folder when this fails.
    virtual int Start() { return 0; }
    // Before the drive leaves the table, while its block view is still there: an ntfs-3g is
    // unmounted (EBUSY while files are open on it, unless `force`). 0 or an errno value.
    virtual int StopBeforeRemoval(bool /*force*/) { return 0; }
    // After the drive has left the table: the file system marked clean and flushed while the
    // device is still there. 0 or an errno value.
    virtual int StopAfterRemoval() { return 0; }
    // Files the service itself has open on the drive, which hold up a dismount not forced.
    virtual bool FilesOpen() const { return false; }
    // Sets the volume's label from the control request's text and code page. 0 or an errno
    // value (EINVAL for a label the file system cannot take).
    virtual int SetLabel(const std::u16string& label, uint32_t codePage) = 0;

    // Whether the block view may be opened for writing by process `pid` now: the service
    // writing the volume itself, or an ntfs-3g serving it, is its one writer.
    virtual bool TakesViewWriter(pid_t /*pid*/) const { return true; }
    // Whether `pid` is the helper process serving the drive through its block view.
    virtual bool IsViewHelper(pid_t /*pid*/) const { return false; }

    // The FAT folder the drives folder serves; null for every other kind.
    virtual DriveFolder* fatFolder() { return nullptr; }
    // True while another file system's mount covers the drive's folder, which the drives
    // folder then shows empty.
    virtual bool CoversFolder() const { return false; }
};

// The file system for `drive`: its FAT folder, else ntfs-3g on its block view when it holds
// NTFS, else its block view only, which is also all `serveFolders` false gives.
std::unique_ptr<DriveFileSystem> OpenDriveFileSystem(MountedDrive& drive,
                                                     const std::string& runtimeDir,
                                                     bool serveFolders);

}  // namespace quvo

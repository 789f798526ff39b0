#pragma once

#include <atomic>
#include <memory>

#include "fat/FatVolume.h"
#include "service/DriveBlockDevice.h"
#include "service/DriveFileSystem.h"

// A mounted drive's FAT file system as the drive folder serves it: the volume over the
// drive's decrypting sector I/O and the count of files open in the folder, which holds up a
// dismount that is not forced. The service is the volume's one writer meanwhile.
namespace quvo {

class MountedDrive;

class DriveFolder final : public DriveFileSystem {
  public:
    // Mounts the FAT file system of `drive` (read-only on a read-only drive). 0 or an errno
    // value: EINVAL when the drive holds no FAT file system.
    static int Open(MountedDrive& drive, std::unique_ptr<DriveFolder>& folder);
    DriveFolder(const DriveFolder&) = delete;
    DriveFolder& operator=(const DriveFolder&) = delete;

    fat::FatVolume& volume() { return *m_volume; }

    void FileOpened() { ++m_openFiles; }
    void FileClosed() { --m_openFiles; }
    int OpenFiles() const { return m_openFiles; }

    // Releases every handle, marks the volume clean and flushes it; every later call on the
    // volume fails with -EIO. The first error met as an errno value, or 0.
    int StopAfterRemoval() override;
    bool FilesOpen() const override { return m_openFiles > 0; }
    // The volume writes the label itself, between the requests on its files.
    int SetLabel(const std::u16string& label, uint32_t codePage) override;
    bool TakesViewWriter(pid_t) const override { return false; }
    DriveFolder* fatFolder() override { return this; }

  private:
    explicit DriveFolder(MountedDrive& drive) : m_device(drive) {}

    DriveBlockDevice m_device;
    std::unique_ptr<fat::FatVolume> m_volume;
    std::atomic<int> m_openFiles{0};
};

}  // namespace quvo

#pragma once

#include <ctime>
#include <mutex>
#include <set>
#include <string>

#include "service/FuseMount.h"
#include "service/MountTable.h"

// The drive folders: one FUSE folder, `drives` in the runtime directory, holding one folder
// per mounted drive whose file system the service serves, named by its letter. For a FAT
// drive every request maps onto one call of the drive's FAT volume; an NTFS drive's folder is
// shown empty here and covered by the mount of the ntfs-3g the service runs for it.
// Transfers go to the service (direct I/O), so no cache of the kernel keeps a drive's decrypted
// bytes after its dismount. Names and attributes are cached for a second, which spares small
// files most of their round trips; everything the kernel holds of a letter is dropped as its
// drive enters or leaves, so that no other volume's names show through it.
namespace quvo {

struct DriveFile;

class DrivesFs {
  public:
    explicit DrivesFs(MountTable& table);
    DrivesFs(const DrivesFs&) = delete;
    DrivesFs& operator=(const DrivesFs&) = delete;

    // Mounts the folder (created if missing) and starts the threads. False with a message.
    bool Start(const std::string& folder, std::string& error);
    // Unmounts the folder. Handles the kernel never released (files still open when the
    // service ends) are dropped then, so that their drives go and with them their keys.
    void Stop();

    // The handles given out and not yet released.
    void Track(DriveFile* file);
    void Untrack(DriveFile* file);

    // Drops what the kernel caches of the drive's folder: called as the drive enters or leaves
    // the table, before an ntfs-3g mounts on the folder and after it is gone.
    void Forget(int driveNumber);

    MountTable& table() { return m_table; }
    std::time_t startTime() const { return m_startTime; }

  private:
    MountTable& m_table;
    std::time_t m_startTime;
    FuseMount m_mount;
    std::mutex m_filesLock;  // protects m_files
    std::set<DriveFile*> m_files;
};

// Threads serving the drive folders at most; each FAT volume serves one call at a time.
constexpr unsigned DRIVE_FOLDER_THREADS = 4;

}  // namespace quvo

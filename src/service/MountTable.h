#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "protocol/ZscProtocol.h"
#include "service/MountedDrive.h"

// The drives the service has mounted, by drive number, and the block views open on them.
// Thread-safe: control connections and the I/O threads use it at once. A drive taken out of
// the table stays alive while a view or a request still holds it.
namespace quvo {

enum class RemoveResult { Removed, FilesOpen, NotMounted };

class MountTable {
  public:
    MountTable() = default;
    MountTable(const MountTable&) = delete;
    MountTable& operator=(const MountTable&) = delete;

    // Called with a drive's number after it entered or left the table, outside the table's
    // lock, so that caches of its names can be dropped. Set before any request is served.
    void SetChangeListener(std::function<void(int driveNumber)> listener);

    // Inode numbers for new block views; never the same twice.
    uint64_t NextInode();
    bool IsTaken(int driveNumber) const;
    // True when a read-write mount already reaches `data`: a second writer would corrupt it.
    bool WrittenElsewhere(const DataIdentity& data) const;
    // Adds the drive under its number; EEXIST when the number is taken, EBUSY when the drive
    // is read-write and its data is already mounted read-write.
    int Insert(std::shared_ptr<MountedDrive> drive);
    // Takes the drive out unless a view (other than ntfs-3g's) or a file of its FAT folder is
    // open and `force` is not given.
    RemoveResult Remove(int driveNumber, bool force, std::shared_ptr<MountedDrive>& removed);

    // True when Remove without `force` would answer FilesOpen.
    bool InUse(int driveNumber) const;
    std::shared_ptr<MountedDrive> Find(int driveNumber) const;
    std::shared_ptr<MountedDrive> FindByInode(uint64_t inode) const;
    std::vector<std::shared_ptr<MountedDrive>> Drives() const;  // by drive number
    uint32_t Mask() const;

    // A view opened: the drive of `inode` with its view count raised, or null when it is gone.
    // `helper`: opened by the drive's ntfs-3g, which holds up no dismount by it. Views of a
    // drive that has left the table count no more.
    std::shared_ptr<MountedDrive> OpenView(uint64_t inode, bool helper = false);
    void CloseView(MountedDrive& drive, bool helper = false);

  private:
    bool WrittenElsewhereLocked(const DataIdentity& data) const;
    void Changed(int driveNumber) const;

    std::function<void(int)> m_changeListener;  // set before serving, read without the lock

    // Block views open on a drive in the table, and how many of them its ntfs-3g holds.
    struct ViewCounts {
        int open = 0;
        int helper = 0;
    };
    bool FilesOpenLocked(int driveNumber) const;

    mutable std::mutex m_lock;  // protects everything below
    std::array<std::shared_ptr<MountedDrive>, ZSC_DRIVE_COUNT> m_drives;
    std::array<ViewCounts, ZSC_DRIVE_COUNT> m_views;  // by drive number, of the drive there
    uint64_t m_nextInode = 2;                         // 1 is the folder
};

}  // namespace quvo

/*
 * Keeps the mounted drives in an array indexed by drive number, with a second array counting the
 * block views open on each. One mutex guards both, and lookups hand out shared pointers, so a
 * drive found here lives on after its removal while the caller holds it. Insert and Remove make
 * their checks and their change under one lock, then release it before telling the listener.
 * OpenView and CloseView keep the counts by which an unforced Remove refuses a drive in use.
 */
#include "service/MountTable.h"

#include <cerrno>

namespace quvo {
namespace {

bool ValidNumber(int driveNumber) {
    return driveNumber >= 0 && driveNumber < static_cast<int>(ZSC_DRIVE_COUNT);
}

}  // namespace

// Views ntfs-3g holds do not count: its own unmount tells whether files are open on its folder.
bool MountTable::FilesOpenLocked(int driveNumber) const {
    // Needs m_lock held, a valid number and a drive in the slot. With 3 views open, 1 of them the
    // helper's, the answer is true; with 1 and 1 the drive's file system decides. FilesOpen runs
    // under m_lock, so it must not call back into the table.
    const ViewCounts& views = m_views[driveNumber];
    return views.open > views.helper || m_drives[driveNumber]->fileSystem().FilesOpen();
}

void MountTable::SetChangeListener(std::function<void(int driveNumber)> listener) {
    m_changeListener = std::move(listener);
}

void MountTable::Changed(int driveNumber) const {
    // Runs with m_lock released, so the listener may call the table, whose mutex is not recursive.
    // The slot may have changed again by then.
    if (m_changeListener) {
        m_changeListener(driveNumber);
    }
}

uint64_t MountTable::NextInode() {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_nextInode++;
}

bool MountTable::IsTaken(int driveNumber) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return ValidNumber(driveNumber) && m_drives[driveNumber] != nullptr;
}

bool MountTable::WrittenElsewhereLocked(const DataIdentity& data) const {
    for (const auto& drive : m_drives) {
        if (drive != nullptr && !drive->settings().readOnly && drive->settings().data == data) {
            return true;
        }
    }
    return false;
}

// The answer can be stale once the lock is gone, so Insert checks again under the lock that guards
// its store.
bool MountTable::WrittenElsewhere(const DataIdentity& data) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return WrittenElsewhereLocked(data);
}

int MountTable::Insert(std::shared_ptr<MountedDrive> drive) {
    const int number = drive->settings().driveNumber;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ValidNumber(number)) {
            return EINVAL;
        }
        if (m_drives[number] != nullptr) {
            return EEXIST;
        }
        if (!drive->settings().readOnly && WrittenElsewhereLocked(drive->settings().data)) {
            return EBUSY;
        }
        m_drives[number] = std::move(drive);
        m_views[number] = ViewCounts{};
    }
    Changed(number);
    return 0;
}

RemoveResult MountTable::Remove(int driveNumber, bool force,
                                std::shared_ptr<MountedDrive>& removed) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        if (!ValidNumber(driveNumber) || m_drives[driveNumber] == nullptr) {
            return RemoveResult::NotMounted;
        }
        if (!force && FilesOpenLocked(driveNumber)) {
            return RemoveResult::FilesOpen;
        }
        // Handed to the caller so that a last reference, whose destructor settles and syncs the
        // device, is not dropped under m_lock.
        removed = std::move(m_drives[driveNumber]);
        m_drives[driveNumber].reset();
        m_views[driveNumber] = ViewCounts{};
    }
    Changed(driveNumber);
    return RemoveResult::Removed;
}

bool MountTable::InUse(int driveNumber) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return ValidNumber(driveNumber) && m_drives[driveNumber] != nullptr &&
           FilesOpenLocked(driveNumber);
}

std::shared_ptr<MountedDrive> MountTable::Find(int driveNumber) const {
    std::lock_guard<std::mutex> guard(m_lock);
    return ValidNumber(driveNumber) ? m_drives[driveNumber] : nullptr;
}

std::shared_ptr<MountedDrive> MountTable::FindByInode(uint64_t inode) const {
    std::lock_guard<std::mutex> guard(m_lock);
    for (const auto& drive : m_drives) {
        if (drive != nullptr && drive->settings().inode == inode) {
            return drive;
        }
    }
    return nullptr;
}

std::vector<std::shared_ptr<MountedDrive>> MountTable::Drives() const {
    std::lock_guard<std::mutex> guard(m_lock);
    std::vector<std::shared_ptr<MountedDrive>> drives;
    for (const auto& drive : m_drives) {
        if (drive != nullptr) {
            drives.push_back(drive);
        }
    }
    return drives;
}

uint32_t MountTable::Mask() const {
    std::lock_guard<std::mutex> guard(m_lock);
    uint32_t mask = 0;
    for (size_t i = 0; i < m_drives.size(); ++i) {
        if (m_drives[i] != nullptr) {
            // Drives 0 and 2 give 1 + 4 = 5.
            mask |= 1u << i;
        }
    }
    return mask;
}

std::shared_ptr<MountedDrive> MountTable::OpenView(uint64_t inode, bool helper) {
    std::lock_guard<std::mutex> guard(m_lock);
    for (size_t number = 0; number < m_drives.size(); ++number) {
        if (m_drives[number] != nullptr && m_drives[number]->settings().inode == inode) {
            // Counted under the lock that found the drive, so no Remove can slip between; a
            // helper's view goes into both counts.
            ++m_views[number].open;
            m_views[number].helper += helper ? 1 : 0;
            return m_drives[number];
        }
    }
    return nullptr;
}

void MountTable::CloseView(MountedDrive& drive, bool helper) {
    std::lock_guard<std::mutex> guard(m_lock);
    const int number = drive.settings().driveNumber;
    // Compared by address, since a forced Remove may have let another drive in under the same
    // number, and its counts must stay untouched. `helper` must be what OpenView was given.
    if (ValidNumber(number) && m_drives[number].get() == &drive) {
        --m_views[number].open;
        m_views[number].helper -= helper ? 1 : 0;
    }
}

}  // namespace quvo

#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>

#include "service/DriveFileSystem.h"
#include "service/SectorDevice.h"

// A mounted drive's NTFS file system as its folder: ntfs-3g, run by the service as a helper
// process (no shell, arguments as a vector) on the drive's block view, mounted at the drive's
// folder drives/<letter>. The helper is the only writer the block view lets in while it runs.
namespace quvo {

class NtfsFolder final : public DriveFileSystem {
  public:
    enum class State { kStarting, kMounted, kFailed, kUnmounted };

    // `blockView` is the drive's view file, `mountPoint` its folder; nothing runs yet.
    NtfsFolder(std::string blockView, std::string mountPoint, bool readOnly);
    // A helper still running is stopped as a forced unmount would.
    ~NtfsFolder() override;
    NtfsFolder(const NtfsFolder&) = delete;
    NtfsFolder& operator=(const NtfsFolder&) = delete;

    // Starts the helper and waits until its file system is mounted at the mount point. 0, or
    // an errno value when the helper cannot be run, ends early or takes too long (it is
    // stopped then). The mount point must exist.
    int Mount();
    // Unmounts the file system and waits for the helper to end, which writes out everything
    // it holds first. Unless `force`, EBUSY while files are open on the folder and nothing
    // changes; forced, the folder is detached at once and the helper told to end, so open
    // files fail from then on. 0 or an errno value. Safe to call again.
    int Unmount(bool force);

    // Sets the file system's label (UTF-8; empty removes it) with ntfslabel. ntfs-3g has no way
    // to do it while it serves the folder, so it is stopped for the purpose, as an unmount
    // would (EBUSY while files are open, and nothing changes), and started again. 0 or an
    // errno value: EINVAL for a label the tool would take for an option.
    int Relabel(const std::string& label);
    // The same on a block view that no helper serves.
    static int LabelVolume(const std::string& blockView, const std::string& label);

    State state() const { return m_state; }
    // The helper's process id while it runs, else 0: the block view's only writer then.
    pid_t helper() const { return m_helper; }
    // The drive's file system: ntfs-3g starts once the drive is in the table, since it opens
    // the block view, and is unmounted before the drive leaves it.
    int Start() override { return Mount(); }
    int StopBeforeRemoval(bool force) override { return Unmount(force); }
    int SetLabel(const std::u16string& label, uint32_t codePage) override;
    bool TakesViewWriter(pid_t pid) const override {
        const pid_t serving = m_helper;
        return serving == 0 || pid == serving;
    }
    bool IsViewHelper(pid_t pid) const override {
        const pid_t serving = m_helper;
        return serving != 0 && pid == serving;
    }
    bool CoversFolder() const override {
        const State now = m_state;
        return now == State::kStarting || now == State::kMounted;
    }

    // The first sector of an NTFS file system carries this at byte 3.
    static bool IsNtfsBootSector(const uint8_t* sector);
    // True when the device's first sector is one.
    static bool HoldsNtfs(SectorDevice& device);

  private:
    int MountLocked();
    int UnmountLocked(bool force);
    // Waits for the helper to end, up to `milliseconds`; true when it has.
    bool WaitForHelper(int milliseconds);
    // Drops what the kernel caches of the block view once the helper has ended.
    void DropViewCache();
    void StopHelper();

    const std::string m_blockView;
    const std::string m_mountPoint;
    const bool m_readOnly;
    std::mutex m_operation;  // one mount, unmount or relabel at a time
    std::atomic<State> m_state{State::kStarting};
    std::atomic<pid_t> m_helper{0};
};

}  // namespace quvo

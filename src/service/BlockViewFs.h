#pragma once

#include <ctime>
#include <string>

#include "service/FuseMount.h"
#include "service/MountTable.h"

// The block views: one FUSE folder, `blk` in the runtime directory, holding one file per
// mounted drive, named by its letter, as large as the drive's data area. Reads decrypt and
// writes encrypt through the drive; every transfer goes to the service (direct I/O), except
// those of the ntfs-3g that serves a drive, whose cached pages are dropped when it ends, so no
// cache of the kernel holds a volume's bytes after its dismount. One mount for all drives:
// a drive comes and goes with the mount table, without a mount of its own.
namespace quvo {

class BlockViewFs {
  public:
    explicit BlockViewFs(MountTable& table);
    BlockViewFs(const BlockViewFs&) = delete;
    BlockViewFs& operator=(const BlockViewFs&) = delete;

    // Mounts the folder (created if missing) and starts the I/O threads. False with a message.
    bool Start(const std::string& folder, std::string& error);
    void Stop() { m_mount.Stop(); }

    MountTable& table() { return m_table; }
    std::time_t startTime() const { return m_startTime; }

  private:
    MountTable& m_table;
    std::time_t m_startTime;
    FuseMount m_mount;
};

// Largest transfer the kernel is asked to send in one request.
constexpr unsigned BLOCK_VIEW_MAX_TRANSFER = 1024 * 1024;
// Threads serving the views at most.
constexpr unsigned BLOCK_VIEW_THREADS = 8;

}  // namespace quvo

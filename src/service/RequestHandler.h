#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "protocol/ZscProtocol.h"
#include "service/DeviceResolver.h"
#include "service/MountTable.h"
#include "service/UniqueFd.h"

// Carries out the control requests. Called from every control connection's thread at once;
// the shared state is the mount table.
namespace quvo {

struct ServiceConfig {
    std::string runtimeDir;
    std::string dosdevicesFolder;  // every device path is resolved here
    bool blockViewsOnly = false;   // serve block views, never present the drives themselves
};

// What the service knows of one control connection.
struct ControlClient {
    bool watched = false;  // asked IOCTL_ZSC_WATCH_CONNECTION
    // The drives mounted on this connection; a drive dismounted since (and perhaps another
    // mounted under its letter by someone else) is told apart by its object.
    std::vector<std::weak_ptr<MountedDrive>> mounts;
    // The descriptor that came with the current request, if any; and the disks given so far.
    UniqueFd attached;
    GivenDevices given;
};

class RequestHandler {
  public:
    // `connections` counts the open control connections (the handle count the driver kept).
    RequestHandler(MountTable& table, const ServiceConfig& config,
                   const std::atomic<uint32_t>& connections);
    RequestHandler(const RequestHandler&) = delete;
    RequestHandler& operator=(const RequestHandler&) = delete;

    // One request of a known code whose record has the length the code asks for. Fills the
    // record in place and returns 0, or an errno value when the call fails: EINVAL for a field
    // out of range (a drive number above 25), ENOENT / EACCES for a device path refused.
    // `client` is the connection that asked; without one, mounts belong to nobody.
    int Handle(uint32_t code, uint8_t* record, ControlClient* client = nullptr);

    // The connection of `client` has closed: when it was watched, the drives mounted on it
    // that are still there are flushed and dismounted with force.
    void ClientEnded(ControlClient& client);
    // True when the service has served a watched connection and nothing is mounted: it may
    // end once no connection is left.
    bool MayEnd() const;

    // Dismounts everything, ignoring open views, each drive flushed; for the service's exit.
    void DismountAllForExit();

  private:
    // `backupHeaderOffset` 0: the header at the request's H; else the backup at that offset.
    int Mount(MountRequest& request, uint64_t backupHeaderOffset, const GivenDevices* given);
    int Unmount(UnmountRequest& request);
    int UnmountAll(UnmountRequest& request);
    int List(MountedList& list);
    int PartitionInfo(PartitionInfoRequest& request, const GivenDevices* given);
    int GiveDevice(DeviceGrantRequest& request, ControlClient* client);
    int ResolveLink(LinkRequest& request);
    int SetLabel(LabelRequest& request);
    // Takes one drive out of the table and off its device. `lost`, when given: the first
    // failure of its file system's unmount or of the device's last flush, once removed (the
    // stick may not hold everything written), else 0.
    RemoveResult Dismount(int driveNumber, bool force, int* lost = nullptr);

    MountTable& m_table;
    const ServiceConfig m_config;
    const std::atomic<uint32_t>& m_connections;
    std::atomic<bool> m_watchedOnce{false};
};

}  // namespace quvo

#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "service/MountTable.h"
#include "volume/ZscProtocol.h"

// Carries out the control requests. Called from every control connection's thread at once;
// the shared state is the mount table.
namespace quvo {

struct ServiceConfig {
    std::string runtimeDir;
    std::string dosdevicesFolder;  // every device path is resolved here
    bool blockViewsOnly = false;   // serve block views, never present the drives themselves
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
    int Handle(uint32_t code, uint8_t* record);

    // Dismounts everything, ignoring open views, each drive flushed; for the service's exit.
    void DismountAllForExit();

  private:
    // `backupHeaderOffset` 0: the header at the request's H; else the backup at that offset.
    int Mount(MountRequest& request, uint64_t backupHeaderOffset);
    int Unmount(UnmountRequest& request);
    int UnmountAll(UnmountRequest& request);
    int List(MountedList& list);
    int PartitionInfo(PartitionInfoRequest& request);
    int ResolveLink(LinkRequest& request);
    int SetLabel(LabelRequest& request);
    // Takes one drive out of the table and off its device.
    RemoveResult Dismount(int driveNumber, bool force);

    MountTable& m_table;
    const ServiceConfig m_config;
    const std::atomic<uint32_t>& m_connections;
};

}  // namespace quvo

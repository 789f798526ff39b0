#include "service/RequestHandler.h"

#include <cerrno>
#include <cstring>

#include "crypto/VolumeStatus.h"

namespace quvo {
namespace {

void Put32(uint8_t* record, uint32_t value) {
    std::memcpy(record, &value, sizeof value);
}

}  // namespace

RequestHandler::RequestHandler(MountTable& table, const ServiceConfig& config,
                               const std::atomic<uint32_t>& connections)
    : m_table(table), m_config(config), m_connections(connections) {}

int RequestHandler::Handle(uint32_t code, uint8_t* record) {
    switch (code) {
        case IOCTL_ZSC_GET_VERSION:
            Put32(record, ENGINE_VERSION);
            return 0;
        case IOCTL_ZSC_REFCOUNT:
            Put32(record, m_connections.load());
            return 0;
        case IOCTL_ZSC_UNLOAD_BLOCKED:
            // Nothing here ever forbids stopping the service; the client checks the mounts.
            Put32(record, 0);
            return 0;
        case IOCTL_ZSC_ANY_MOUNTED:
            Put32(record, m_table.Mask() != 0 ? 1 : 0);
            return 0;
        case IOCTL_ZSC_MOUNT:
            return Mount(*reinterpret_cast<MountRequest*>(record), 0);
        case IOCTL_ZSC_MOUNT_BACKUP: {
            auto& request = *reinterpret_cast<BackupMountRequest*>(record);
            return Mount(request.mount, request.backupHeaderOffset);
        }
        case IOCTL_ZSC_UNMOUNT:
            return Unmount(*reinterpret_cast<UnmountRequest*>(record));
        case IOCTL_ZSC_UNMOUNT_ALL:
            return UnmountAll(*reinterpret_cast<UnmountRequest*>(record));
        case IOCTL_ZSC_LIST_MOUNTED:
            return List(*reinterpret_cast<MountedList*>(record));
        case IOCTL_ZSC_PARTITION_INFO:
            return PartitionInfo(*reinterpret_cast<PartitionInfoRequest*>(record));
        case IOCTL_ZSC_RESOLVE_LINK:
            return ResolveLink(*reinterpret_cast<LinkRequest*>(record));
        case IOCTL_ZSC_SET_LABEL:
            return SetLabel(*reinterpret_cast<LabelRequest*>(record));
        default:
            return ENOTTY;
    }
}

}  // namespace quvo

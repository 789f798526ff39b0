#include "service/RequestHandler.h"

#include <cerrno>
#include <cstring>

#include "crypto/VolumeStatus.h"
#include "log/Log.h"

namespace quvo {
namespace {

void Put32(uint8_t* record, uint32_t value) {
    std::memcpy(record, &value, sizeof value);
}

}  // namespace

RequestHandler::RequestHandler(MountTable& table, const ServiceConfig& config,
                               const std::atomic<uint32_t>& connections)
    : m_table(table), m_config(config), m_connections(connections) {}

int RequestHandler::Handle(uint32_t code, uint8_t* record, ControlClient* client) {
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
        case IOCTL_ZSC_MOUNT_BACKUP: {
            const bool backup = code == IOCTL_ZSC_MOUNT_BACKUP;
            auto& request = backup ? reinterpret_cast<BackupMountRequest*>(record)->mount
                                   : *reinterpret_cast<MountRequest*>(record);
            const int error = Mount(
                request,
                backup ? reinterpret_cast<BackupMountRequest*>(record)->backupHeaderOffset : 0);
            if (error == 0 && request.returnCode == VS_OK && client != nullptr) {
                client->mounts.push_back(m_table.Find(static_cast<int>(request.driveNumber)));
            }
            return error;
        }
        case IOCTL_ZSC_WATCH_CONNECTION:
            if (client == nullptr) {
                return ENOTTY;
            }
            client->watched = true;
            m_watchedOnce = true;
            Put32(record, 1);
            return 0;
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

void RequestHandler::ClientEnded(ControlClient& client) {
    if (!client.watched) {
        return;
    }
    for (const auto& mount : client.mounts) {
        const std::shared_ptr<MountedDrive> drive = mount.lock();
        if (drive == nullptr) {
            continue;
        }
        const int number = drive->settings().driveNumber;
        if (m_table.Find(number) == drive) {
            LogAt(LOG_WARNING, "Drive %c: its program's connection closed while it was mounted",
                  static_cast<char>('A' + number));
            Dismount(number, true);
        }
    }
    client.mounts.clear();
}

bool RequestHandler::MayEnd() const {
    return m_watchedOnce && m_table.Mask() == 0;
}

}  // namespace quvo

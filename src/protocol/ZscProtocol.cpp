/*
 * Maps each request code to the fixed size of its record through one stateless switch, so the
 * length depends on the code alone.
 */
#include "protocol/ZscProtocol.h"

namespace quvo {

bool ZscRecordLength(uint32_t code, uint32_t& length) {
    switch (code) {
        case IOCTL_ZSC_GET_VERSION:
        case IOCTL_ZSC_REFCOUNT:
        case IOCTL_ZSC_UNLOAD_BLOCKED:
        case IOCTL_ZSC_ANY_MOUNTED:
        case IOCTL_ZSC_WATCH_CONNECTION:
            length = sizeof(uint32_t);
            return true;
        case IOCTL_ZSC_MOUNT:
            length = sizeof(MountRequest);
            return true;
        case IOCTL_ZSC_UNMOUNT:
        case IOCTL_ZSC_UNMOUNT_ALL:
            length = sizeof(UnmountRequest);
            return true;
        // The largest record: 4 + 26 * 260 * 2 + 26 * 16 = 13940 bytes, which the header asserts
        // equal to ZSC_MAX_RECORD; a bigger record needs that constant raised too.
        case IOCTL_ZSC_LIST_MOUNTED:
            length = sizeof(MountedList);
            return true;
        case IOCTL_ZSC_PARTITION_INFO:
            length = sizeof(PartitionInfoRequest);
            return true;
        case IOCTL_ZSC_RESOLVE_LINK:
            length = sizeof(LinkRequest);
            return true;
        case IOCTL_ZSC_SET_LABEL:
            length = sizeof(LabelRequest);
            return true;
        // Needs its own case: the embedded MountRequest plus the 64-bit backup offset make 744 + 8
        // = 752 bytes.
        case IOCTL_ZSC_MOUNT_BACKUP:
            length = sizeof(BackupMountRequest);
            return true;
        case IOCTL_ZSC_GIVE_DEVICE:
            length = sizeof(DeviceGrantRequest);
            return true;
        // `length` keeps the caller's value here, so it means nothing after false.
        default:
            return false;
    }
}

}  // namespace quvo

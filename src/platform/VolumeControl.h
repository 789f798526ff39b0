#pragma once

#include "platform/RawDevice.h"

// What the share volume's disk has mounted besides the volume itself. Same thread rules as
// DriveTable.h.
namespace quvo {

// True when no file system of the volume's disk is mounted other than the volume's own: none
// of its partitions, none of the devices stacked on them and, for an image, none of the loop
// devices over it. A repartitioning unmounts only the volume, and anything else mounted would
// go on writing into the new layout. False with EBUSY (each mount point logged), or with the
// errno of DiskOf when the handle's disk is gone.
bool OnlyVolumeMounted(const RawHandle& volume);

}  // namespace quvo

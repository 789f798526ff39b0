#pragma once

#include <string>

#include "platform/RawDevice.h"

namespace quvo {

// Whether a file system is mounted on the device itself (a disk without a partition table
// whose whole surface is the share volume). Partitions of the disk do not count: the volume
// engine writes behind them, never into them.
bool IsFileSystemMounted(const std::string& path);
// Unmounts that file system, retried up to 10 more times 50 ms apart; the device opened for
// writing on success, an invalid handle otherwise (errno kept).
RawHandle DismountFileSystem(const std::string& path);

}  // namespace quvo

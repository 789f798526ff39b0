#pragma once

#include <cstddef>
#include <cstdint>

#include "fat/BlockDevice.h"
#include "fat/VolumeCore.h"

// The volume label as other systems read and set it: the root directory's label entry, and
// the label field of the boot sector (and of FAT32's backup boot sector).
namespace quvo::fat {

constexpr size_t kLabelSize = 11;
// What the boot sector's field says when the volume has no label.
constexpr char kNoLabel[] = "NO NAME    ";

// Sets the label to the 11 bytes of `label` (blank-padded, in the code page the caller chose;
// 11 blanks remove it: the entry is deleted and the boot sector says "NO NAME"). The root
// directory goes first, so a full one (-ENOSPC) leaves the boot sector as it was. 0 or a
// negative errno. A leading 0xE5, which would mark the entry free, is stored as 0x05 there.
int WriteVolumeLabel(VolumeCore& core, const uint8_t* label);

// The same on a volume that is not mounted: the boot sector is checked as a mount checks it
// (-EINVAL when it is no FAT volume), nothing but the label is written, and the device is
// flushed.
int SetVolumeLabel(BlockDevice& device, const uint8_t* label);

// The label bytes of the root directory's entry, or else of the boot sector (blank-padded,
// 0x05 read back as 0xE5). 0 or a negative errno.
int ReadVolumeLabel(VolumeCore& core, uint8_t* label);

}  // namespace quvo::fat

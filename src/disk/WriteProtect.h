#pragma once

// A stick that cannot be written because it is write-protected: a read-only block device
// (its switch, or the kernel's read-only flag), a file on a read-only file system, an image
// made immutable or without any write permission. Busy devices and missing rights are not
// write protection: they keep their own errors.
namespace quvo {

// Set at start for the chosen stick. While it is set, nothing writes to the stick: the
// record is not restored, the settings are not saved, drive S: opens read-only, and the
// commands that change the stick are refused with a note.
extern bool g_stickWriteProtected;

// Whether the stick of `letter` is write-protected as above; false when it cannot be told.
bool StickWriteProtected(char letter);

}  // namespace quvo

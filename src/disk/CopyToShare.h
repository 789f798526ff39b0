#pragma once

#include <string>

namespace quvo {

// Copies the running program into the root of the share partition of `letter`: its own file
// under its own file name, the folder of libraries of the portable form when one lies beside
// it, and the launcher and desktop entry that start it from the share (ProgramFiles.h),
// replacing files of those names. Through the partition's mount point when the share volume
// is mounted, else straight into its FAT file system. False with errno.
bool CopyAppToShareArea(char letter);
// The same for the program at `executable`.
bool CopyProgramToShareArea(const std::string& executable, char letter);

}  // namespace quvo

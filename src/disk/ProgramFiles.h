#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The program as it lies on disk and as it goes onto a share: its own file, in the portable
// form a folder of libraries beside it, and the launcher and desktop entry that start it on a
// machine where the share is mounted without execute bits.
namespace quvo {

// The folder beside the portable program that its run path names.
inline constexpr char kProgramBundleFolder[] = "quvo-lib";

struct ProgramPart {
    std::string path;  // relative to the program's folder: "quvo", "quvo-lib/libz.so.1"
    bool directory = false;
    uint64_t size = 0;
};

// The program's own file first, then, when a real folder kProgramBundleFolder lies beside it,
// that folder and what it holds, each folder before its contents (links are left out). Empty
// with errno when the program's file cannot be read.
std::vector<ProgramPart> ListProgramParts(const std::string& executable);

std::string FileNamePart(const std::string& path);

// "quvo.sh": a POSIX shell script, run as `sh quvo.sh ARGS`, that copies the program into the
// user's private temporary folder and starts it there with ARGS.
std::string LauncherName(const std::string& programName);
std::string LauncherText(const std::string& programName);
// "quvo.desktop": a desktop entry that runs the launcher beside it.
std::string DesktopEntryName(const std::string& programName);
std::string DesktopEntryText(const std::string& programName);

// The bytes of the program's copy on a share: its parts and the two texts. 0 with errno when
// the program's file cannot be read.
uint64_t ProgramCopyBytes(const std::string& executable);

}  // namespace quvo

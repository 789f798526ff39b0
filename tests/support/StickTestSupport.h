// Virtual sticks for the disk and settings tests: sparse images in a private folder, the
// drive table built over them, the process-wide stick facts reset between cases, and the
// tools that look at the result from outside.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

namespace quvo::test {

constexpr uint64_t kMiB = 1024 * 1024;
constexpr uint64_t kGiB = 1024 * kMiB;

// A private folder with a runtime directory; removed with everything in it.
class StickFolder {
  public:
    StickFolder();
    ~StickFolder();
    StickFolder(const StickFolder&) = delete;
    StickFolder& operator=(const StickFolder&) = delete;

    const std::string& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_path + "/" + name; }
    std::string RuntimeDir() const { return m_path + "/run"; }
    // A sparse image of `size` bytes (all zeros).
    std::string Image(const std::string& name, uint64_t size) const;

  private:
    std::string m_path;
};

// Builds the drive table over `sticks` (runtime directory of `folder`, no real USB disks, no
// mounts unless `settings` says otherwise). Cached stick facts stay: see ForgetStickFacts.
::testing::AssertionResult UseSticks(const StickFolder& folder, std::vector<StickSpec> sticks,
                                     PlatformSettings settings = {});
// g_usbDiskLetter, g_isUsbHardDisk, serial, Device ID, the disk-number cache and the handlers.
void ForgetStickFacts();

// Platform settings of a machine on which the share volume of `image` (at `volumeOffset`)
// is mounted at kShareMountPoint through the loop device loop0: a fake sysfs tree and a
// fake mountinfo in `folder`.
inline constexpr char kShareMountPoint[] = "/media/quvo-share";
PlatformSettings MountedShare(const StickFolder& folder, const std::string& image,
                              uint64_t volumeOffset);

// Raw access to an image from outside the code under test.
std::vector<uint8_t> ReadRange(const std::string& path, uint64_t offset, size_t length);
void WriteRange(const std::string& path, uint64_t offset, const std::vector<uint8_t>& bytes);
uint64_t FileSize(const std::string& path);
// Start of the first byte range holding data at or after `offset`, or the file size: where a
// sparse image was written.
uint64_t NextData(const std::string& path, uint64_t offset);
// Copies the data of [offset, offset + length) of `from` into a new sparse file `to`.
void CopySparseRange(const std::string& from, uint64_t offset, uint64_t length,
                     const std::string& to);

struct CommandResult {
    int status = -1;     // exit status, -1 when it did not exit normally
    std::string output;  // standard output and error together
};
CommandResult RunCommand(const std::string& command);
// True when `tool` is found on PATH (or in /sbin, /usr/sbin).
bool HaveTool(const std::string& tool);
std::string Quote(const std::string& text);

// Makes an image unwritable even for root: the immutable attribute, or the mode for others.
class ReadOnlyImage {
  public:
    explicit ReadOnlyImage(const std::string& path);
    ~ReadOnlyImage();
    ReadOnlyImage(const ReadOnlyImage&) = delete;
    ReadOnlyImage& operator=(const ReadOnlyImage&) = delete;
    bool applied() const { return m_applied; }

  private:
    bool SetImmutable(bool on);
    std::string m_path;
    bool m_applied = false;
};

// The text the process's log gains after the point of construction.
class LogTail {
  public:
    LogTail();
    std::string Text() const;

  private:
    std::string m_path;
    uint64_t m_start = 0;
};

}  // namespace quvo::test

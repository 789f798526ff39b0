#include "disk/CopyToShare.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "disk/Partition.h"
#include "disk/ProgramFiles.h"
#include "disk/StickLayout.h"
#include "disk/UsbDisk.h"
#include "fat/FatVolume.h"
#include "fat/FdBlockDevice.h"
#include "log/Log.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "platform/RawDevice.h"

namespace quvo {
namespace {

constexpr size_t kChunk = 1 << 20;

struct FdCloser {
    int fd = -1;
    ~FdCloser() {
        if (fd >= 0) {
            close(fd);
        }
    }
};

// What one file of the copy is read from: a file of the program, or a text made here.
struct Source {
    int fd = -1;
    std::string_view text;
    size_t offset = 0;
};

// Reads up to `size` bytes; the count, or -1 with errno.
ssize_t ReadSome(Source& source, uint8_t* buffer, size_t size) {
    if (source.fd < 0) {
        const size_t count = std::min(size, source.text.size() - source.offset);
        std::copy_n(source.text.data() + source.offset, count, buffer);
        source.offset += count;
        return static_cast<ssize_t>(count);
    }
    for (;;) {
        const ssize_t n = read(source.fd, buffer, size);
        if (n >= 0 || errno != EINTR) {
            return n;
        }
    }
}

bool CopyIntoFolder(Source& source, const std::string& target) {
    FdCloser out{open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0755)};
    if (out.fd < 0) {
        return false;
    }
    std::vector<uint8_t> buffer(kChunk);
    for (;;) {
        const ssize_t got = ReadSome(source, buffer.data(), buffer.size());
        if (got < 0) {
            return false;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t done = 0; done < got;) {
            const ssize_t put =
                write(out.fd, buffer.data() + done, static_cast<size_t>(got - done));
            if (put < 0 && errno != EINTR) {
                return false;
            }
            done += put > 0 ? put : 0;
        }
    }
    return fsync(out.fd) == 0;
}

int CopyIntoVolume(Source& source, fat::FatVolume& volume, const std::string& path) {
    fat::FileHandle handle = 0;
    int error = volume.Create(path, O_WRONLY | O_TRUNC, handle);
    if (error != 0) {
        return error;
    }
    std::vector<uint8_t> buffer(kChunk);
    uint64_t offset = 0;
    for (;;) {
        const ssize_t got = ReadSome(source, buffer.data(), buffer.size());
        if (got < 0) {
            error = -errno;
            break;
        }
        if (got == 0) {
            break;
        }
        const int64_t put = volume.Write(handle, offset, buffer.data(), static_cast<size_t>(got));
        if (put != got) {
            error = put < 0 ? static_cast<int>(put) : -ENOSPC;
            break;
        }
        offset += static_cast<uint64_t>(got);
    }
    const int released = volume.Release(handle);
    return error != 0 ? error : released;
}

// The share partition as sector 0 describes it now: the letter table may still hold the
// layout from before a repartitioning.
bool SharePartition(const RawHandle& disk, uint64_t& firstByte, uint64_t& sectorCount) {
    uint8_t sector[512];
    if (!ReadAt(disk, 0, sector, sizeof sector)) {
        return false;
    }
    ShareEntry entry;
    if (!ReadShareEntry(sector, entry)) {
        errno = ENOENT;
        return false;
    }
    firstByte = uint64_t{entry.firstSector} * 512;
    sectorCount = entry.sectorCount;
    // The file system's writes go to the descriptor directly: an entry that reaches past the
    // stick would have them land behind it (or grow an image).
    if (sectorCount == 0 || firstByte + sectorCount * 512 > disk.length()) {
        errno = EINVAL;
        return false;
    }
    return true;
}

// One file or folder of the copy, `path` relative to the share's root. 0 or a negative errno.
class ShareWriter {
  public:
    virtual ~ShareWriter() = default;
    virtual int MakeFolder(const std::string& path) = 0;
    virtual int WriteFile(const std::string& path, Source& source) = 0;
};

class MountedShareWriter : public ShareWriter {
  public:
    explicit MountedShareWriter(std::string root) : m_root(std::move(root)) {}
    int MakeFolder(const std::string& path) override {
        return mkdir((m_root + "/" + path).c_str(), 0755) == 0 || errno == EEXIST ? 0 : -errno;
    }
    int WriteFile(const std::string& path, Source& source) override {
        return CopyIntoFolder(source, m_root + "/" + path) ? 0 : -errno;
    }

  private:
    std::string m_root;
};

class VolumeShareWriter : public ShareWriter {
  public:
    explicit VolumeShareWriter(fat::FatVolume& volume) : m_volume(volume) {}
    int MakeFolder(const std::string& path) override {
        const int error = m_volume.MakeDirectory("/" + path);
        return error == -EEXIST ? 0 : error;
    }
    int WriteFile(const std::string& path, Source& source) override {
        return CopyIntoVolume(source, m_volume, "/" + path);
    }

  private:
    fat::FatVolume& m_volume;
};

// The program's parts (read from `folder`), then the launcher and the desktop entry beside
// them. The first error ends the copy.
int CopyProgram(const std::string& folder, const std::vector<ProgramPart>& parts,
                ShareWriter& writer) {
    for (const ProgramPart& part : parts) {
        if (part.directory) {
            const int error = writer.MakeFolder(part.path);
            if (error != 0) {
                return error;
            }
            continue;
        }
        Source source;
        FdCloser in{open((folder + "/" + part.path).c_str(), O_RDONLY | O_CLOEXEC)};
        if (in.fd < 0) {
            LogAt(LOG_ERROR, "Open program file %s error:%d", part.path.c_str(), errno);
            return -errno;
        }
        source.fd = in.fd;
        const int error = writer.WriteFile(part.path, source);
        if (error != 0) {
            return error;
        }
    }
    const std::string name = parts.front().path;
    const std::string texts[][2] = {{LauncherName(name), LauncherText(name)},
                                    {DesktopEntryName(name), DesktopEntryText(name)}};
    for (const auto& [path, text] : texts) {
        Source source;
        source.text = text;
        const int error = writer.WriteFile(path, source);
        if (error != 0) {
            return error;
        }
    }
    return 0;
}

int CopyIntoPartition(const std::string& folder, const std::vector<ProgramPart>& parts,
                      char letter) {
    RawHandle disk = OpenDevice(GetUSBDDiskPath(letter), Access::ReadWrite);
    uint64_t firstByte = 0;
    uint64_t sectorCount = 0;
    if (!disk.valid() || !SharePartition(disk, firstByte, sectorCount)) {
        return -errno;
    }
    fat::FdBlockDevice device(disk.fd(), disk.base() + firstByte, sectorCount, false);
    std::unique_ptr<fat::FatVolume> volume;
    int error = fat::FatVolume::Mount(device, fat::MountOptions{}, volume);
    if (error == 0) {
        VolumeShareWriter writer(*volume);
        error = CopyProgram(folder, parts, writer);
        const int unmounted = volume->Unmount();
        error = error != 0 ? error : unmounted;
    }
    return error;
}

}  // namespace

bool CopyProgramToShareArea(const std::string& executable, char letter) {
    const std::vector<ProgramPart> parts = ListProgramParts(executable);
    if (parts.empty()) {
        LogAt(LOG_ERROR, "Open program file %s error:%d", executable.c_str(), errno);
        return false;
    }
    const size_t slash = executable.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : executable.substr(0, slash);
    const std::vector<std::string> mountPoints = CurrentMountPoints(letter);
    int error = 0;
    if (mountPoints.empty()) {
        error = CopyIntoPartition(folder, parts, letter);
    } else {
        MountedShareWriter writer(mountPoints.front());
        error = CopyProgram(folder, parts, writer);
    }
    if (error != 0) {
        errno = -error;
        LogAt(LOG_ERROR, "Copy program to share area error:%d", errno);
        return false;
    }
    return true;
}

bool CopyAppToShareArea(char letter) {
    return CopyProgramToShareArea(CurrentExecutablePath(), letter);
}

}  // namespace quvo

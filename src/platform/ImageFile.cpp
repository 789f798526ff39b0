#include "platform/ImageFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "platform/ByteOrder.h"
#include "platform/FileIo.h"
#include "platform/TextFile.h"

namespace quvo {
namespace {

constexpr uint64_t kSector = 512;
constexpr size_t kFirstEntry = 446;  // partition entry 1 of the MBR
constexpr size_t kEntryType = 4;
constexpr size_t kEntryFirstLba = 8;
constexpr size_t kEntrySectors = 12;

bool Fail(std::string& error, const std::string& path, const std::string& why) {
    error = "Virtual stick " + path + ": " + why;
    return false;
}

bool ReadFirstSector(int fd, uint8_t (&sector)[512]) {
    return ReadAllAt(fd, sector, sizeof sector, 0);
}

}  // namespace

bool MbrFirstPartition(const uint8_t (&sector)[512], uint64_t diskBytes, uint64_t& offset,
                       uint64_t& length) {
    if (sector[510] != 0x55 || sector[511] != 0xAA) {
        return false;
    }
    const uint8_t* entry = sector + kFirstEntry;
    const uint64_t first = ReadLittleEndian<uint32_t>(entry + kEntryFirstLba);
    const uint64_t count = ReadLittleEndian<uint32_t>(entry + kEntrySectors);
    const uint64_t disk = diskBytes / kSector;
    if (entry[kEntryType] == 0 || first == 0 || count == 0 || first > disk ||
        count > disk - first) {
        return false;
    }
    offset = first * kSector;
    length = count * kSector;
    return true;
}

bool InspectImage(const std::string& path, ImageFacts& facts, std::string& error) {
    struct stat info;
    if (::stat(path.c_str(), &info) != 0) {
        if (errno == ELOOP) {
            return Fail(error, path, "the path runs into a loop of symbolic links");
        }
        if (errno == ENOENT) {
            return Fail(error, path, "no such file");
        }
        return Fail(error, path, std::strerror(errno));
    }
    if (!S_ISREG(info.st_mode)) {
        return Fail(error, path, "not a regular file");
    }
    const uint64_t size = static_cast<uint64_t>(info.st_size);
    if (size < kSector) {
        return Fail(error, path, "smaller than one sector of 512 bytes");
    }
    if (size % kSector != 0) {
        return Fail(error, path, "its size is not a multiple of 512 bytes");
    }
    // Non-blocking, so that a file swapped for a FIFO since the check cannot hang us.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        return Fail(error, path, std::string("cannot be read: ") + std::strerror(errno));
    }
    uint8_t sector[512];
    struct stat opened;
    std::string problem;
    if (::fstat(fd, &opened) != 0) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
    } else if (!S_ISREG(opened.st_mode) || opened.st_size != info.st_size) {
        problem = "changed while it was being checked";
    } else if (!ReadFirstSector(fd, sector)) {
        problem = std::string("cannot be read: ") + std::strerror(errno);
    }
    ::close(fd);
    if (!problem.empty()) {
        return Fail(error, path, problem);
    }
    ImageFacts found;
    found.realPath = CanonicalPath(path);
    found.size = size;
    found.partitioned = MbrFirstPartition(sector, size, found.volumeOffset, found.volumeLength);
    if (!found.partitioned) {
        found.volumeOffset = 0;
        found.volumeLength = size;
    }
    facts = found;
    return true;
}

}  // namespace quvo

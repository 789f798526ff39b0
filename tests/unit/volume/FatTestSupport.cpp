#include "FatTestSupport.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

extern char** environ;

namespace quvo::test {

FatLayout MakeLayout(uint32_t sectorCount, const char* label, uint32_t serial) {
    FatLayout layout{};
    std::memcpy(layout.volumeLabel, label, FAT_LABEL_LENGTH);
    layout.sectorCount = sectorCount;
    ComputeFatLayout(layout);
    layout.fixedSerial = true;
    layout.volumeSerial = serial;
    return layout;
}

void UseShareGeometry(FatLayout& layout) {
    layout.hiddenSectors = kShareFirstSector;
    layout.heads = kShareHeads;
    layout.sectorsPerTrack = kShareSectorsPerTrack;
}

uint32_t RealClusterCount(const FatLayout& layout) {
    const uint32_t rootSectors = layout.fatType == 32 ? 0 : layout.rootDirectorySize / 512;
    const uint32_t data = layout.sectorCount - layout.reservedSectors -
                          layout.fatCount * layout.fatLength - rootSectors;
    return data / layout.clusterSize;
}

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/quvo-fat-XXXXXX";
    if (mkdtemp(pattern.data()) != nullptr) {
        m_path = pattern;
    }
}

TempDir::~TempDir() {
    if (!m_path.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
}

Image::Image(const std::string& path, uint64_t bytes) : m_path(path) {
    m_fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (m_fd >= 0 && ftruncate(m_fd, static_cast<off_t>(bytes)) != 0) {
        close(m_fd);
        m_fd = -1;
    }
}

Image::~Image() {
    if (m_fd >= 0) {
        close(m_fd);
    }
}

std::vector<uint8_t> Image::Read(uint64_t offset, size_t size) const {
    std::vector<uint8_t> data(size);
    size_t done = 0;
    while (done < size) {
        const ssize_t n =
            pread(m_fd, data.data() + done, size - done, static_cast<off_t>(offset + done));
        if (n <= 0) {
            data.resize(done);
            break;
        }
        done += static_cast<size_t>(n);
    }
    return data;
}

bool ExtractRegion(const std::string& source, uint64_t offset, uint64_t size,
                   const std::string& target) {
    const int in = open(source.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0 && ftruncate(out, static_cast<off_t>(size)) == 0;
    std::vector<uint8_t> buffer(1 << 20);
    off_t position = static_cast<off_t>(offset);
    const off_t end = static_cast<off_t>(offset + size);
    while (ok && position < end) {
        const off_t data = lseek(in, position, SEEK_DATA);
        if (data < 0 || data >= end) {
            break;  // only holes are left
        }
        const off_t hole = std::min(lseek(in, data, SEEK_HOLE), end);
        for (off_t at = data; ok && at < hole;) {
            const size_t chunk =
                static_cast<size_t>(std::min<off_t>(hole - at, static_cast<off_t>(buffer.size())));
            const ssize_t n = pread(in, buffer.data(), chunk, at);
            ok = n > 0 && pwrite(out, buffer.data(), static_cast<size_t>(n),
                                 at - static_cast<off_t>(offset)) == n;
            at += n > 0 ? n : 0;
        }
        position = hole;
    }
    if (in >= 0) {
        close(in);
    }
    if (out >= 0) {
        ok = close(out) == 0 && ok;
    }
    return ok;
}

}  // namespace quvo::test

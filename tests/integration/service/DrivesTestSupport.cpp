/*
 * Fills and reads back the encrypted data area of a volume image, with plain bytes or plain image
 * files on the other side. The volume's keys must be present before any of these calls. Cipher
 * units are 512 bytes and are numbered from the start of the image, not of the data area, so
 * formatting, writing and reading must all count dataStart in. Whole-area copies go in chunks of 1
 * MiB, and the plain file helpers at the end need no volume.
 */
#include "DrivesTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "format/FatLayout.h"

namespace quvo::test {

bool FormatFat(const TestVolume& volume) {
    FatLayout layout;
    std::memcpy(layout.volumeLabel, "NO NAME    ", FAT_LABEL_LENGTH);
    layout.sectorCount = static_cast<uint32_t>(volume.dataSize / 512);
    ComputeFatLayout(layout);
    const int fd = ::open(volume.image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    const int status =
        WriteFatFileSystem(volume.dataStart / 512, layout, fd, volume.keys.get(), true);
    ::close(fd);
    return status == VS_OK;
}

bool DecryptDataArea(const TestVolume& volume, const std::string& plain) {
    const int in = ::open(volume.image.c_str(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(plain.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = in >= 0 && out >= 0;
    std::vector<uint8_t> chunk(1 << 20);
    // The step is the full chunk size, so a shorter last piece carries `done` past dataSize and
    // ends the loop: 2.5 MiB goes as 1, 1 and 0.5 MiB.
    for (uint64_t done = 0; ok && done < volume.dataSize; done += chunk.size()) {
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), volume.dataSize - done));
        ok = ::pread(in, chunk.data(), size, static_cast<off_t>(volume.dataStart + done)) ==
             static_cast<ssize_t>(size);
        if (ok) {
            DecryptUnits(chunk.data(), (volume.dataStart + done) / 512, size / 512, *volume.keys);
            ok = ::pwrite(out, chunk.data(), size, static_cast<off_t>(done)) ==
                 static_cast<ssize_t>(size);
        }
    }
    if (in >= 0) {
        ::close(in);
    }
    if (out >= 0) {
        ::close(out);
    }
    return ok;
}

bool WriteEncrypted(const TestVolume& volume, uint64_t offset, std::vector<uint8_t> bytes) {
    if (offset % 512 != 0 || bytes.size() % 512 != 0 || offset + bytes.size() > volume.dataSize) {
        return false;
    }
    const uint64_t first = (volume.dataStart + offset) / 512;
    // Encrypts in place, which is why `bytes` is the function's own copy. With dataStart 1048576,
    // offset 1024 gives first unit 2050.
    EncryptUnits(bytes.data(), first, bytes.size() / 512, *volume.keys);
    const int fd = ::open(volume.image.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    bool ok = true;
    for (size_t done = 0; ok && done < bytes.size();) {
        const ssize_t put = ::pwrite(fd, bytes.data() + done, bytes.size() - done,
                                     static_cast<off_t>(first * 512 + done));
        ok = put > 0;
        done += ok ? static_cast<size_t>(put) : 0;
    }
    // close() stands first so that the descriptor is released even after a failed write.
    return ::close(fd) == 0 && ok;
}

bool EncryptIntoDataArea(const TestVolume& volume, const std::string& plain) {
    const int in = ::open(plain.c_str(), O_RDONLY | O_CLOEXEC);
    bool ok = in >= 0;
    std::vector<uint8_t> chunk(1 << 20);
    for (uint64_t done = 0; ok && done < volume.dataSize; done += chunk.size()) {
        const size_t size =
            static_cast<size_t>(std::min<uint64_t>(chunk.size(), volume.dataSize - done));
        // WriteEncrypted takes its length from the vector, so the last chunk must shrink or it
        // would run past the data area and be refused.
        chunk.resize(size);
        ok = ::pread(in, chunk.data(), size, static_cast<off_t>(done)) ==
                 static_cast<ssize_t>(size) &&
             WriteEncrypted(volume, done, chunk);
    }
    if (in >= 0) {
        ::close(in);
    }
    return ok;
}

std::vector<uint8_t> ReadFile(const std::string& path, bool& ok) {
    std::vector<uint8_t> bytes;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ok = fd >= 0;
    uint8_t buffer[65536];
    ssize_t got = 0;
    // What was read before an error is still returned, and an empty file is a success.
    while (ok && (got = ::read(fd, buffer, sizeof buffer)) != 0) {
        ok = got > 0;
        if (ok) {
            bytes.insert(bytes.end(), buffer, buffer + got);
        }
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return bytes;
}

int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        return errno;
    }
    int error = 0;
    for (size_t done = 0; error == 0 && done < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0) {
            // A write of zero bytes sets no errno, so EIO ends the loop with a real error.
            error = put < 0 ? errno : EIO;
        } else {
            done += static_cast<size_t>(put);
        }
    }
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    // The first error wins: a failing close() counts only when nothing failed before it.
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

}  // namespace quvo::test

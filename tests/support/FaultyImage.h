// An image whose sectors in one byte range cannot be read, as a worn stick's: a file served
// through FUSE in this process, backed by a real image, whose reads that touch the range fail
// with EIO. Writes pass through. Needs /dev/fuse and the right to mount (root).
#pragma once

#include <cstdint>
#include <string>
#include <thread>

struct fuse;

namespace quvo::test {

class FaultyImage {
  public:
    // Serves `backing` as `path()`, a file inside `mountPoint` (a folder made here).
    FaultyImage(const std::string& backing, const std::string& mountPoint, uint64_t badBegin,
                uint64_t badEnd);
    ~FaultyImage();
    FaultyImage(const FaultyImage&) = delete;
    FaultyImage& operator=(const FaultyImage&) = delete;

    bool mounted() const { return m_fuse != nullptr; }
    const std::string& why() const { return m_why; }
    std::string path() const { return m_mountPoint + "/stick.img"; }

    int backingFd() const { return m_fd; }
    uint64_t badBegin() const { return m_badBegin; }
    uint64_t badEnd() const { return m_badEnd; }

  private:
    std::string m_mountPoint;
    int m_fd = -1;
    uint64_t m_badBegin;
    uint64_t m_badEnd;
    struct fuse* m_fuse = nullptr;
    std::thread m_loop;
    std::string m_why;
};

}  // namespace quvo::test

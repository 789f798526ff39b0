/*
 * Drives the gocryptfs command-line tool through one encrypted folder: Create initialises it,
 * Mount makes the plain view available, and Unmount takes it down. All paths lie under the given
 * root.
 */
#include "Gocryptfs.h"

#include <sys/stat.h>

#include <cstdio>

#include "BenchSupport.h"

namespace quvo::bench {

Gocryptfs::Gocryptfs(const std::string& root)
    : m_cipher(root + "/gocrypt-cipher"),
      m_mount(root + "/gocrypt-plain"),
      m_passfile(root + "/gocrypt-pass") {}

Gocryptfs::~Gocryptfs() {
    Unmount();
}

bool Gocryptfs::Create() {
    ::mkdir(m_cipher.c_str(), 0700);
    ::mkdir(m_mount.c_str(), 0700);
    FILE* file = std::fopen(m_passfile.c_str(), "w");
    if (file == nullptr) {
        return false;
    }
    std::fputs("bench\n", file);
    std::fclose(file);
    return RunQuietly(
        {"gocryptfs", "-init", "-q", "-scryptn", "10", "-passfile", m_passfile, m_cipher});
}

bool Gocryptfs::Mount() {
    m_mounted = RunQuietly({"gocryptfs", "-q", "-passfile", m_passfile, m_cipher, m_mount});
    return m_mounted;
}

void Gocryptfs::Unmount() {
    if (m_mounted) {
        // umount is the second attempt, for when fusermount3 is missing or fails. The mounted flag
        // makes repeated calls harmless.
        if (!RunQuietly({"fusermount3", "-u", m_mount})) {
            RunQuietly({"umount", m_mount});
        }
        m_mounted = false;
    }
}

}  // namespace quvo::bench

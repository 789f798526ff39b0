#pragma once

#include <string>

// gocryptfs, an encrypted folder of another kind, as the yardstick of the drive folders.
namespace quvo::bench {

// A gocryptfs folder in a workspace, created with a cheap key derivation (only the transfers
// are timed); unmounted by the destructor.
class Gocryptfs {
  public:
    explicit Gocryptfs(const std::string& root);
    ~Gocryptfs();
    Gocryptfs(const Gocryptfs&) = delete;
    Gocryptfs& operator=(const Gocryptfs&) = delete;

    bool Create();
    bool Mount();
    void Unmount();
    // The plain folder while mounted, and a file in it.
    const std::string& Folder() const { return m_mount; }
    std::string File() const { return m_mount + "/file"; }

  private:
    std::string m_cipher;
    std::string m_mount;
    std::string m_passfile;
    bool m_mounted = false;
};

}  // namespace quvo::bench

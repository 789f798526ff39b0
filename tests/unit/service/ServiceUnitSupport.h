#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Scratch folders for the service's unit tests.
namespace quvo::test {

// A fresh private folder under /tmp, removed with its contents.
class ScratchDir {
  public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// A sparse file of `bytes` bytes.
void MakeFile(const std::string& path, uint64_t bytes);

}  // namespace quvo::test

#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "FakeSystem.h"
#include "TestFiles.h"
#include "platform/DriveTable.h"

// Folders, images, the environment and child processes for the platform layer's tests, with
// the fake machine (FakeSystem) and file helpers they share with other folders' tests.
namespace quvo::test {

// A fresh folder under $TMPDIR (else /tmp), removed with everything in it. Mode 0755 so a
// child that dropped to `nobody` can reach what a test prepares for it.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& path() const { return m_path; }
    std::string operator/(const std::string& name) const { return m_path + "/" + name; }

  private:
    std::string m_path;
};

// Sector 0 with partition entry 1 of the given type, first sector and sector count.
void WriteMbr(const std::string& path, uint8_t type, uint32_t firstLba, uint32_t sectors);

// Sets (or with nullopt unsets) an environment variable for the scope.
class ScopedEnv {
  public:
    ScopedEnv(std::string name, std::optional<std::string> value);
    ~ScopedEnv();
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    std::string m_name;
    std::optional<std::string> m_old;
};

// Runs `body` in a forked child and returns its exit status (the body's result), or -1 when
// the child died otherwise. The child must not use GoogleTest assertions.
int RunInChild(const std::function<int()>& body);
// The same as the user `nobody`; kSkipped when this process cannot change its user.
constexpr int kSkipped = 200;
int RunAsNobody(const std::function<int()>& body);
unsigned NobodyUid();

StickSpec Stick(const std::string& image, const std::string& serial = "", bool fixed = false);

}  // namespace quvo::test

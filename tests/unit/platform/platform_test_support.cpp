#include "platform_test_support.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "platform/ByteOrder.h"

namespace quvo::test {

TempDir::TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base != nullptr && base[0] == '/' ? base : "/tmp") +
                          "/quvo-platform-test-XXXXXX";
    CheckFixture(::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
    m_path = pattern;
    CheckFixture(::chmod(m_path.c_str(), 0755) == 0, "chmod temp");
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(m_path, ignored);
}

void WriteMbr(const std::string& path, uint8_t type, uint32_t firstLba, uint32_t sectors) {
    uint8_t sector[512] = {};
    sector[446 + 4] = type;
    WriteLittleEndian<uint32_t>(sector + 446 + 8, firstLba);
    WriteLittleEndian<uint32_t>(sector + 446 + 12, sectors);
    sector[510] = 0x55;
    sector[511] = 0xAA;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
    CheckFixture(fd >= 0, "open " + path);
    const bool written = ::pwrite(fd, sector, sizeof sector, 0) == sizeof sector;
    ::close(fd);
    CheckFixture(written, "write MBR " + path);
}

ScopedEnv::ScopedEnv(std::string name, std::optional<std::string> value) : m_name(std::move(name)) {
    if (const char* old = std::getenv(m_name.c_str())) {
        m_old = old;
    }
    if (value) {
        ::setenv(m_name.c_str(), value->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

ScopedEnv::~ScopedEnv() {
    if (m_old) {
        ::setenv(m_name.c_str(), m_old->c_str(), 1);
    } else {
        ::unsetenv(m_name.c_str());
    }
}

int RunInChild(const std::function<int()>& body) {
    const pid_t child = ::fork();
    if (child < 0) {
        return -1;
    }
    if (child == 0) {
        ::_exit(body());
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

unsigned NobodyUid() {
    const passwd* nobody = ::getpwnam("nobody");
    return nobody != nullptr ? nobody->pw_uid : 65534;
}

int RunAsNobody(const std::function<int()>& body) {
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || nobody == nullptr) {
        return kSkipped;
    }
    const uid_t uid = nobody->pw_uid;
    const gid_t gid = nobody->pw_gid;
    return RunInChild([&] {
        if (::setgroups(0, nullptr) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0) {
            return kSkipped + 1;
        }
        return body();
    });
}

StickSpec Stick(const std::string& image, const std::string& serial, bool fixed) {
    StickSpec stick;
    stick.image = image;
    stick.serial = serial;
    stick.fixed = fixed;
    return stick;
}

}  // namespace quvo::test

#include "TestFiles.h"

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace quvo::test {

void CheckFixture(bool ok, const std::string& what) {
    if (!ok) {
        throw std::runtime_error(what);
    }
}

void WriteFile(const std::string& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << content;
    CheckFixture(out.good(), "write " + path);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void MakeDirectories(const std::string& path) {
    std::filesystem::create_directories(path);
}

void MakeLink(const std::string& target, const std::string& path) {
    CheckFixture(::symlink(target.c_str(), path.c_str()) == 0, "symlink " + path);
}

void MakeImage(const std::string& path, uint64_t bytes) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CheckFixture(fd >= 0, "create " + path);
    const bool sized = ::ftruncate(fd, static_cast<off_t>(bytes)) == 0;
    ::close(fd);
    CheckFixture(sized, "truncate " + path);
}

std::string RealPath(const std::string& path) {
    return std::filesystem::canonical(path).string();
}

}  // namespace quvo::test

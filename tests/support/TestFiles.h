#pragma once

#include <cstdint>
#include <string>

// Files, folders and links for the fake trees tests build; each throws std::runtime_error when
// the file system refuses, so a broken fixture fails its test loudly.
namespace quvo::test {

// Throws std::runtime_error(what) unless `ok`: a fixture that cannot be built stops its test.
void CheckFixture(bool ok, const std::string& what);

void WriteFile(const std::string& path, const std::string& content);
std::string ReadFile(const std::string& path);
void MakeDirectories(const std::string& path);
void MakeLink(const std::string& target, const std::string& path);
// A sparse file of `bytes` zero bytes.
void MakeImage(const std::string& path, uint64_t bytes);
std::string RealPath(const std::string& path);

}  // namespace quvo::test

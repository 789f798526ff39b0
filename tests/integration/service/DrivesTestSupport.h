#pragma once

#include <string>
#include <vector>

#include "ServiceTestSupport.h"

// FAT volumes for the tests of the drive folders: formatted as the creator formats them, and
// read back decrypted into a plain image that outside tools can check.
namespace quvo::test {

// Writes a FAT file system over the whole data area, encrypted with the volume's keys.
bool FormatFat(const TestVolume& volume);

// Decrypts the volume's data area into the plain image file `plain`.
bool DecryptDataArea(const TestVolume& volume, const std::string& plain);

// Writes `bytes` encrypted with the volume's keys at byte `offset` of its data area (a
// multiple of 512, as is the size).
bool WriteEncrypted(const TestVolume& volume, uint64_t offset, std::vector<uint8_t> bytes);
// Encrypts the plain image file `plain` (a file system made by an outside tool) into the
// data area, whose size it must have; holes of the plain file are written as zeros too.
bool EncryptIntoDataArea(const TestVolume& volume, const std::string& plain);

// Whole file contents through POSIX calls; `ok` false when the file cannot be read.
std::vector<uint8_t> ReadFile(const std::string& path, bool& ok);
// Creates or replaces the file with `bytes`, fsync'ed and closed: 0 or errno.
int WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

}  // namespace quvo::test

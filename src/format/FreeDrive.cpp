#include "format/FormatEncryptArea.h"
#include "platform/DriveTable.h"

namespace quvo {
namespace {

constexpr int kFirstDrive = 3;  // D
constexpr int kLastDrive = 25;  // Z

bool DriveFree(uint32_t mask, int drive) {
    return (mask & (1u << drive)) == 0;
}

}  // namespace

int FirstFreeDrive() {
    const uint32_t mask = GetLogicalDrives();
    for (int drive = kFirstDrive; drive <= kLastDrive; ++drive) {
        if (DriveFree(mask, drive)) {
            return drive;
        }
    }
    return -1;
}

int LastFreeDrive() {
    const uint32_t mask = GetLogicalDrives();
    for (int drive = kLastDrive; drive >= kFirstDrive; --drive) {
        if (DriveFree(mask, drive)) {
            return drive;
        }
    }
    return -1;
}

std::string KeyText(const char* key) {
    return std::string("[?]") + key + "[?]";
}

}  // namespace quvo

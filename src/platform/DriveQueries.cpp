#include <algorithm>
#include <atomic>
#include <cstdio>

#include "platform/DriveTable.h"
#include "platform/DriveTableInternal.h"
#include "platform/DriveTypes.h"

namespace quvo {
namespace {

// Set by the service client (any thread), read by whoever asks for the drive mask.
std::atomic<uint32_t> g_extraDriveLetters{0};

char UpperLetter(char letter) {
    return letter >= 'a' && letter <= 'z' ? static_cast<char>(letter - 'a' + 'A') : letter;
}

// Vendor and product are fields of the id: nothing in them may look like its separators.
std::string IdField(const std::string& text) {
    std::string field;
    for (const char c : text) {
        field += (c <= ' ' || c > '~' || c == '&' || c == '\\') ? '_' : c;
    }
    return field;
}

// The last part of the instance id, as Windows' configuration manager forms it: the serial
// followed by the LUN when the device reports a serial it accepts, else an id the system makes
// up (with '&' in it, so the serial counts as absent). It refuses serials with a comma or with
// characters outside printable ASCII; their case it keeps here, the open flow deals with that.
std::string InstancePart(const std::string& serial, int diskNumber) {
    const bool accepted = !serial.empty() && std::all_of(serial.begin(), serial.end(), [](char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0x20 && byte <= 0x7E && c != ',';
    });
    if (accepted) {
        return serial + "&0";
    }
    char madeUp[32];
    std::snprintf(madeUp, sizeof madeUp, "7&%08X&0", static_cast<unsigned>(diskNumber));
    return madeUp;
}

}  // namespace

uint32_t GetLogicalDrives() {
    uint32_t mask = g_extraDriveLetters.load();
    for (const DiskEntry& disk : Disks()) {
        if (DiskPresent(disk)) {
            mask |= 1u << (disk.letter - 'A');
        }
    }
    return mask;
}

int GetDriveType(char letter) {
    const DiskEntry* disk = FindDiskByLetter(UpperLetter(letter));
    return disk == nullptr ? DRIVE_NO_ROOT_DIR : disk->driveType;
}

void SetExtraDriveLetters(uint32_t mask) {
    g_extraDriveLetters.store(mask);
}

bool QueryDosDevice(char letter, std::string& deviceName) {
    const DiskEntry* disk = FindDiskByLetter(UpperLetter(letter));
    if (disk == nullptr) {
        return false;
    }
    deviceName = "\\Device\\Harddisk" + std::to_string(disk->number) + "\\Partition" +
                 std::to_string(VolumePartitionNumber(*disk));
    return true;
}

bool QueryInstanceId(int diskNumber, std::string& instanceId) {
    const DiskEntry* disk = FindDiskByNumber(diskNumber);
    if (disk == nullptr) {
        return false;
    }
    instanceId = "USBSTOR\\DISK&VEN_" + IdField(disk->vendor) + "&PROD_" + IdField(disk->product) +
                 "\\" + InstancePart(disk->serial, diskNumber);
    return true;
}

}  // namespace quvo

#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/DiskIdentity.h"
#include "platform/StickOption.h"

// The letter table: this platform's stand-in for drive letters. USB disks found in sysfs
// come first, then the virtual sticks in the order given, each with one letter from D
// upward, skipping S (the encrypt area's drive). A disk's letter names its share volume:
// the first partition of its MBR, or the whole disk when it has none. Every disk also gets a
// physical disk number (from 1, in letter order), and the table writes the dosdevices
// folder of the runtime directory: "PhysicalDrive<n>" and "Harddisk<n>" link to the disk,
// "<X>:" to the volume's device (for an image, the image itself; the volume's byte range is
// kept in the table).
//
// Built once on the UI thread before anything asks; read-only afterwards except for
// Refresh, which the device-event handling calls on the same thread. An entry (and Disks())
// found before a refresh stays readable, unchanged, until the next InitDriveTable, so a worker
// thread may go on using what it found.
namespace quvo {

struct PlatformSettings {
    std::vector<StickSpec> sticks;
    std::string runtimeDir;  // holds dosdevices/; created 0700 if missing
    // Roots of the kernel's views, replaced by fake trees in tests.
    std::string sysRoot = "/sys";
    std::string devRoot = "/dev";
    std::string mountInfo = "/proc/self/mountinfo";
};

// One disk of the table.
struct DiskEntry {
    int number = -1;         // physical disk number
    char letter = 0;         // its share volume's letter
    std::string devicePath;  // /dev/sdb, or the image file
    bool isImage = false;
    int driveType = 0;  // DRIVE_REMOVABLE or DRIVE_FIXED
    int busType = 0;    // BUS_TYPE_USB for sticks
    std::string vendor;
    std::string product;
    std::string serial;  // the USB serial attribute; may be empty
    // The share volume: a partition device (/dev/sdb1) or a byte range of the disk.
    std::string volumeDevicePath;
    uint64_t volumeOffset = 0;
    uint64_t volumeLength = 0;
    std::vector<std::string> mountPoints;  // of the volume, from mountinfo
    DiskIdentity identity;                 // of the disk, when the table found it
};

// (Re)builds the table and the dosdevices folder. False with a message when the runtime
// directory cannot be made private or a virtual stick's image is unusable (missing, not a
// regular file, a link loop, a size that is not a multiple of 512, unreadable).
bool InitDriveTable(const PlatformSettings& settings, std::string& error);
// Re-reads sysfs, the images' partition tables and mountinfo; disks that went away leave
// the table. Letters of the disks that stay do not change; a disk under a known name whose
// identity changed is another disk.
void RefreshDriveTable();

// The program works on disk `number`: once it leaves, its letter and number go to no other
// disk, only to the same one coming back, until the table is rebuilt. So a stick put in for
// the chosen one never answers to its letter. Any thread.
void KeepDiskLetter(int number);
// Forgets the letters kept so (with the disk-number cache).
void ReleaseKeptLetters();

const std::vector<DiskEntry>& Disks();
const DiskEntry* FindDiskByLetter(char letter);
const DiskEntry* FindDiskByNumber(int number);

// Bit (letter - 'A') for each present drive, plus the letters added by ExtraDriveLetters.
uint32_t GetLogicalDrives();
// DRIVE_* of "X:\": the disk's type for a table letter, DRIVE_NO_ROOT_DIR otherwise.
int GetDriveType(char letter);
// Letters the encryption service has mounted; they count as present drives.
void SetExtraDriveLetters(uint32_t mask);

// The mount table the platform reads (settings.mountInfo).
std::string MountInfoPath();

// Where the share volume of `letter` is mounted now (read from mountinfo at the call); empty
// when it is not mounted or the letter is not in the table.
std::vector<std::string> CurrentMountPoints(char letter);

// The NT-style device name of a letter ("\Device\Harddisk<n>\Partition<k>"); false when
// the letter is not in the table.
bool QueryDosDevice(char letter, std::string& deviceName);
// The instance-id text of a disk, "USBSTOR\DISK&VEN_<vendor>&PROD_<product>\<serial>&0",
// so the usual parsing rule yields the serial. A serial that is empty, holds a comma or a
// character outside 0x20-0x7E gives "...\7&<8 hex digits>&0" instead, as Windows makes up an
// id for it, and so no serial. False for an unknown disk number.
bool QueryInstanceId(int diskNumber, std::string& instanceId);
// Bus type of the device that holds `path` (a file): BUS_TYPE_USB when it lies on a table
// disk or on a USB block device. False when it cannot be told.
bool QueryBusTypeOfFile(const std::string& path, int& busType);

}  // namespace quvo

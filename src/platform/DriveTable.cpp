#include "platform/DriveTable.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <set>

#include "log/Log.h"
#include "platform/DosDevices.h"
#include "platform/DriveTableInternal.h"
#include "platform/DriveTypes.h"
#include "platform/Environment.h"
#include "platform/ImageFile.h"
#include "platform/MountInfo.h"
#include "platform/SysfsDisks.h"
#include "platform/TextFile.h"

namespace quvo {
namespace {

constexpr char kVirtualVendor[] = "Quvo";
constexpr char kVirtualProduct[] = "Virtual Stick";
constexpr char kFirstLetter = 'D';
constexpr char kEncryptAreaLetter = 'S';  // the service mounts the encrypt area there

struct TableDisk {
    DiskEntry entry;
    DiskFacts facts;
    std::string key;  // who the disk is, so a refresh can tell it stays
};

// One state of the table; `entries` mirrors disks[i].entry for Disks().
struct Generation {
    std::vector<TableDisk> disks;
    std::vector<DiskEntry> entries;
};

// The table. Written by InitDriveTable and RefreshDriveTable on the UI thread, read
// everywhere else. A refresh installs a new generation and keeps the ones before: a worker
// (the formatter, say) may still hold an entry of an older one while the UI thread handles a
// device event. Refreshes follow the removal of a disk, so few generations pile up; a new
// InitDriveTable, at start-up, drops them.
struct Table {
    PlatformSettings settings;
    std::string dosDevices;
    std::vector<std::unique_ptr<const Generation>> generations;
    std::atomic<const Generation*> current{nullptr};
    std::mutex keptLock;
    std::vector<DiskEntry> kept;  // by KeepDiskLetter; protected by keptLock
};

Table& TheTable() {
    static Table table;
    return table;
}

const Generation& Current() {
    static const Generation kEmpty;
    const Generation* current = TheTable().current.load(std::memory_order_acquire);
    return current != nullptr ? *current : kEmpty;
}

uint32_t LetterBit(char letter) {
    return 1u << (letter - 'A');
}

char LowestFreeLetter(uint32_t used) {
    for (char letter = kFirstLetter; letter <= 'Z'; ++letter) {
        if (letter != kEncryptAreaLetter && (used & LetterBit(letter)) == 0) {
            return letter;
        }
    }
    return 0;
}

int LowestFreeNumber(const std::set<int>& used) {
    int number = 1;
    while (used.count(number) != 0) {
        ++number;
    }
    return number;
}

TableDisk FromSysfs(const SysfsUsbDisk& found, const std::string& sysRoot,
                    const std::string& devRoot) {
    TableDisk disk;
    DiskEntry& entry = disk.entry;
    entry.devicePath = devRoot + "/" + found.name;
    entry.driveType = found.removable ? DRIVE_REMOVABLE : DRIVE_FIXED;
    entry.busType = BUS_TYPE_USB;
    entry.vendor = found.vendor;
    entry.product = found.model;
    entry.serial = found.serial;
    entry.volumeDevicePath = entry.devicePath;
    entry.volumeLength = found.length;
    disk.facts.volumeDevNumber = found.devNumber;
    for (const SysfsPartition& partition : found.partitions) {
        if (partition.number == 1) {
            entry.volumeDevicePath = devRoot + "/" + partition.name;
            entry.volumeOffset = partition.start;
            entry.volumeLength = partition.length;
            disk.facts.volumeDevNumber = partition.devNumber;
        }
    }
    disk.facts.sysName = found.name;
    disk.facts.diskLength = found.length;
    entry.identity = ReadDiskIdentity(entry.devicePath, sysRoot + "/block/" + found.name);
    // A new stick that the kernel names as the old one was is still another disk.
    disk.key = "usb:" + found.name + "/" + found.serial;
    return disk;
}

TableDisk FromImage(const StickSpec& stick, const ImageFacts& image) {
    TableDisk disk;
    DiskEntry& entry = disk.entry;
    entry.devicePath = stick.image;
    entry.isImage = true;
    entry.driveType = stick.fixed ? DRIVE_FIXED : DRIVE_REMOVABLE;
    entry.busType = BUS_TYPE_USB;
    entry.vendor = kVirtualVendor;
    entry.product = kVirtualProduct;
    entry.serial = stick.serial;
    entry.volumeDevicePath = stick.image;
    entry.volumeOffset = image.volumeOffset;
    entry.volumeLength = image.volumeLength;
    disk.facts.imageRealPath = image.realPath;
    entry.identity = ReadDiskIdentity(stick.image, "");
    disk.facts.diskLength = image.size;
    disk.key = "image:" + image.realPath;
    return disk;
}

// The disks there are now, in letter order for a fresh table. With `strict` an unusable
// image fails the whole scan; otherwise (a refresh) it only leaves the table.
bool ScanDisks(const PlatformSettings& settings, bool strict, std::vector<TableDisk>& disks,
               std::string& error) {
    for (const SysfsUsbDisk& found : ScanUsbDisks(settings.sysRoot)) {
        disks.push_back(FromSysfs(found, settings.sysRoot, settings.devRoot));
    }
    std::set<std::string> images;
    for (const StickSpec& stick : settings.sticks) {
        ImageFacts image;
        std::string problem;
        if (!InspectImage(stick.image, image, problem)) {
            if (strict) {
                error = problem;
                return false;
            }
            LogAt(LOG_ERROR, "%s; it leaves the drive table", problem.c_str());
            continue;
        }
        if (!images.insert(image.realPath).second) {
            if (strict) {
                error = "Virtual stick " + stick.image + ": the same image is given twice";
                return false;
            }
            continue;
        }
        disks.push_back(FromImage(stick, image));
    }
    return true;
}

// Disks that were in the table keep their letter and number, and so do kept disks that come
// back; new ones take the lowest free, never a kept one.
void AssignLetters(std::vector<TableDisk>& disks, const std::vector<TableDisk>& previous,
                   const std::vector<DiskEntry>& kept) {
    uint32_t usedLetters = 0;
    std::set<int> usedNumbers;
    for (const DiskEntry& held : kept) {
        usedLetters |= LetterBit(held.letter);
        usedNumbers.insert(held.number);
    }
    for (TableDisk& disk : disks) {
        for (const TableDisk& old : previous) {
            if (old.key == disk.key && old.entry.identity == disk.entry.identity) {
                disk.entry.letter = old.entry.letter;
                disk.entry.number = old.entry.number;
                usedLetters |= LetterBit(old.entry.letter);
                usedNumbers.insert(old.entry.number);
            }
        }
    }
    for (TableDisk& disk : disks) {
        for (const DiskEntry& held : kept) {
            if (disk.entry.letter == 0 && disk.entry.identity.known &&
                held.identity == disk.entry.identity) {
                disk.entry.letter = held.letter;
                disk.entry.number = held.number;
            }
        }
    }
    std::vector<TableDisk> lettered;
    for (TableDisk& disk : disks) {
        if (disk.entry.letter == 0) {
            disk.entry.letter = LowestFreeLetter(usedLetters);
            if (disk.entry.letter == 0) {
                LogAt(LOG_ERROR, "No drive letter left for %s", disk.entry.devicePath.c_str());
                continue;
            }
            disk.entry.number = LowestFreeNumber(usedNumbers);
            usedLetters |= LetterBit(disk.entry.letter);
            usedNumbers.insert(disk.entry.number);
        }
        lettered.push_back(disk);
    }
    std::sort(lettered.begin(), lettered.end(), [](const TableDisk& a, const TableDisk& b) {
        return a.entry.letter < b.entry.letter;
    });
    disks = std::move(lettered);
}

VolumeIdentity IdentityOf(const DiskEntry& entry, const DiskFacts& facts) {
    VolumeIdentity volume;
    volume.node = entry.volumeDevicePath;
    volume.devNumber = facts.volumeDevNumber;
    volume.imageRealPath = facts.imageRealPath;
    volume.offset = entry.volumeOffset;
    return volume;
}

void FindMountPoints(const PlatformSettings& settings, std::vector<TableDisk>& disks) {
    const std::vector<MountEntry> mounts = ReadMountInfo(settings.mountInfo);
    const std::vector<SysfsLoopDevice> loops = ScanLoopDevices(settings.sysRoot);
    for (TableDisk& disk : disks) {
        disk.entry.mountPoints =
            MountPointsOf(IdentityOf(disk.entry, disk.facts), mounts, loops, settings.devRoot);
    }
}

void Install(Table& table, std::vector<TableDisk> disks) {
    auto next = std::make_unique<Generation>();
    next->disks = std::move(disks);
    for (const TableDisk& disk : next->disks) {
        next->entries.push_back(disk.entry);
        LogAt(LOG_INFO, "Drive %c: disk %d %s (%s %s, serial \"%s\"), volume %s", disk.entry.letter,
              disk.entry.number, disk.entry.devicePath.c_str(), disk.entry.vendor.c_str(),
              disk.entry.product.c_str(), disk.entry.serial.c_str(),
              disk.entry.volumeDevicePath.c_str());
    }
    table.current.store(next.get(), std::memory_order_release);
    table.generations.push_back(std::move(next));
}

const TableDisk* FindTableDisk(int number) {
    for (const TableDisk& disk : Current().disks) {
        if (disk.entry.number == number) {
            return &disk;
        }
    }
    return nullptr;
}

}  // namespace

bool InitDriveTable(const PlatformSettings& settings, std::string& error) {
    Table& table = TheTable();
    table.current.store(nullptr, std::memory_order_release);
    table.generations.clear();
    table.dosDevices.clear();
    ReleaseKeptLetters();
    table.settings = settings;
    if (table.settings.runtimeDir.empty()) {
        table.settings.runtimeDir = RuntimeDirectory();
    }
    std::vector<TableDisk> disks;
    if (!ScanDisks(table.settings, true, disks, error)) {
        return false;
    }
    const std::string dosDevices = table.settings.runtimeDir + "/dosdevices";
    if (!EnsurePrivateDirectory(table.settings.runtimeDir, error) ||
        !EnsurePrivateDirectory(dosDevices, error)) {
        return false;
    }
    AssignLetters(disks, {}, {});
    FindMountPoints(table.settings, disks);
    Install(table, std::move(disks));
    table.dosDevices = dosDevices;
    if (!WriteDosDevices(dosDevices, Current().entries, error)) {
        return false;
    }
    return true;
}

void RefreshDriveTable() {
    Table& table = TheTable();
    if (table.dosDevices.empty()) {
        return;  // never built
    }
    std::vector<TableDisk> disks;
    std::string error;
    ScanDisks(table.settings, false, disks, error);
    std::vector<DiskEntry> kept;
    {
        std::lock_guard<std::mutex> guard(table.keptLock);
        kept = table.kept;
    }
    AssignLetters(disks, Current().disks, kept);
    FindMountPoints(table.settings, disks);
    Install(table, std::move(disks));
    if (!WriteDosDevices(table.dosDevices, Current().entries, error)) {
        LogAt(LOG_ERROR, "%s", error.c_str());
    }
}

void KeepDiskLetter(int number) {
    const DiskEntry* disk = FindDiskByNumber(number);
    if (disk == nullptr) {
        return;
    }
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.keptLock);
    for (const DiskEntry& held : table.kept) {
        if (held.number == number) {
            return;
        }
    }
    table.kept.push_back(*disk);
}

void ReleaseKeptLetters() {
    Table& table = TheTable();
    std::lock_guard<std::mutex> guard(table.keptLock);
    table.kept.clear();
}

const std::vector<DiskEntry>& Disks() {
    return Current().entries;
}

const DiskEntry* FindDiskByLetter(char letter) {
    if (letter >= 'a' && letter <= 'z') {
        letter = static_cast<char>(letter - 'a' + 'A');
    }
    for (const DiskEntry& entry : Current().entries) {
        if (entry.letter == letter) {
            return &entry;
        }
    }
    return nullptr;
}

const DiskEntry* FindDiskByNumber(int number) {
    for (const DiskEntry& entry : Current().entries) {
        if (entry.number == number) {
            return &entry;
        }
    }
    return nullptr;
}

const PlatformSettings& TableSettings() {
    return TheTable().settings;
}

bool FindDiskFacts(int number, DiskFacts& facts) {
    const TableDisk* disk = FindTableDisk(number);
    if (disk == nullptr) {
        return false;
    }
    facts = disk->facts;
    return true;
}

bool DiskPresent(const DiskEntry& disk) {
    const TableDisk* found = FindTableDisk(disk.number);
    if (found == nullptr) {
        return false;
    }
    if (disk.isImage) {
        return PathExists(disk.devicePath);
    }
    return PathExists(TheTable().settings.sysRoot + "/block/" + found->facts.sysName);
}

std::vector<std::string> CurrentVolumeMountPoints(const DiskEntry& disk) {
    const TableDisk* found = FindTableDisk(disk.number);
    if (found == nullptr) {
        return {};
    }
    const PlatformSettings& settings = TheTable().settings;
    return MountPointsOf(IdentityOf(found->entry, found->facts), ReadMountInfo(settings.mountInfo),
                         ScanLoopDevices(settings.sysRoot), settings.devRoot);
}

std::string MountInfoPath() {
    return TheTable().settings.mountInfo;
}

std::vector<std::string> CurrentMountPoints(char letter) {
    const DiskEntry* disk = FindDiskByLetter(letter);
    return disk != nullptr ? CurrentVolumeMountPoints(*disk) : std::vector<std::string>{};
}

int VolumePartitionNumber(const DiskEntry& disk) {
    return disk.volumeDevicePath != disk.devicePath || disk.volumeOffset != 0 ? 1 : 0;
}

}  // namespace quvo

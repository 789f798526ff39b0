#include "platform/SysfsDisks.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "platform/TextFile.h"

namespace quvo {
namespace {

constexpr uint64_t kSysfsSector = 512;  // sysfs counts sizes and starts in 512-byte units

// Partitions are real subdirectories of the disk's directory that carry a `partition` file;
// links (device, subsystem, ...) are not followed.
std::vector<SysfsPartition> ScanPartitions(const std::string& diskDir) {
    std::vector<SysfsPartition> partitions;
    for (const std::string& name : ListDirectory(diskDir)) {
        const std::string dir = diskDir + "/" + name;
        struct stat info;
        if (::lstat(dir.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
            continue;
        }
        uint64_t number = 0;
        uint64_t start = 0;
        uint64_t size = 0;
        if (!ReadNumberAttribute(dir + "/partition", number) ||
            !ReadNumberAttribute(dir + "/start", start) ||
            !ReadNumberAttribute(dir + "/size", size)) {
            continue;
        }
        SysfsPartition partition;
        partition.name = name;
        partition.number = static_cast<int>(number);
        partition.start = start * kSysfsSector;
        partition.length = size * kSysfsSector;
        partition.devNumber = ReadAttribute(dir + "/dev");
        partitions.push_back(partition);
    }
    return partitions;
}

bool KernelNameOrder(const std::string& a, const std::string& b) {
    return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::vector<std::string> BlockNames(const std::string& sysRoot) {
    std::vector<std::string> names = ListDirectory(sysRoot + "/block");
    std::sort(names.begin(), names.end(), KernelNameOrder);
    return names;
}

// Directory of a disk in /sys/block, resolved, and only when it stays inside the tree.
std::string DiskDirectory(const std::string& root, const std::string& name) {
    const std::string dir = CanonicalPath(root + "/block/" + name);
    if (dir.compare(0, root.size() + 1, root + "/") != 0) {
        return {};
    }
    return dir;
}

}  // namespace

namespace {

// Test hook: QUVO_TEST_USB_DISK names one block device ("loop7") that counts as a removable
// USB stick,
// so that tests without a stick (and without root, once it is set up) can walk a real disk
// through the disk manager. Its partitions count with it.
constexpr const char* kTestUsbSerial = "QUVOTESTDISK";

bool IsTestUsbDisk(const std::string& deviceDir) {
    const char* name = std::getenv("QUVO_TEST_USB_DISK");
    if (name == nullptr || *name == '\0') {
        return false;
    }
    const std::string self = "/" + std::string(name);
    const size_t slash = deviceDir.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    if (deviceDir.compare(slash, std::string::npos, self) == 0) {
        return true;
    }
    const std::string parent = deviceDir.substr(0, slash);
    return parent.size() >= self.size() &&
           parent.compare(parent.size() - self.size(), std::string::npos, self) == 0;
}

}  // namespace

bool FindUsbDevice(const std::string& sysRoot, const std::string& deviceDir, std::string& serial) {
    if (IsTestUsbDisk(deviceDir)) {
        serial = kTestUsbSerial;
        return true;
    }
    const std::string root = CanonicalPath(sysRoot);
    if (root.empty() || deviceDir.compare(0, root.size() + 1, root + "/") != 0) {
        return false;
    }
    // The nearest ancestor with an idVendor file is the USB device itself; its interfaces
    // have none, and the hub above it would report the controller's name as its serial.
    std::string dir = deviceDir;
    while (true) {
        const size_t slash = dir.rfind('/');
        if (slash == std::string::npos || slash <= root.size()) {
            return false;
        }
        dir.resize(slash);
        if (PathExists(dir + "/idVendor")) {
            serial = ReadAttribute(dir + "/serial");
            return true;
        }
    }
}

std::vector<SysfsUsbDisk> ScanUsbDisks(const std::string& sysRoot) {
    std::vector<SysfsUsbDisk> disks;
    const std::string root = CanonicalPath(sysRoot);
    if (root.empty()) {
        return disks;
    }
    for (const std::string& name : BlockNames(root)) {
        const std::string dir = DiskDirectory(root, name);
        SysfsUsbDisk disk;
        uint64_t sectors = 0;
        // A reader without its card reports size 0: there is nothing to give a letter to.
        if (dir.empty() || !FindUsbDevice(root, dir, disk.serial) ||
            !ReadNumberAttribute(dir + "/size", sectors) || sectors == 0) {
            continue;
        }
        disk.name = name;
        disk.devNumber = ReadAttribute(dir + "/dev");
        disk.removable = ReadAttribute(dir + "/removable") == "1" || IsTestUsbDisk(dir);
        disk.length = sectors * kSysfsSector;
        disk.vendor = ReadAttribute(dir + "/device/vendor");
        disk.model = ReadAttribute(dir + "/device/model");
        disk.partitions = ScanPartitions(dir);
        disks.push_back(disk);
    }
    return disks;
}

std::vector<SysfsLoopDevice> ScanLoopDevices(const std::string& sysRoot) {
    std::vector<SysfsLoopDevice> loops;
    const std::string root = CanonicalPath(sysRoot);
    if (root.empty()) {
        return loops;
    }
    for (const std::string& name : BlockNames(root)) {
        const std::string dir = DiskDirectory(root, name);
        std::string backing;
        if (dir.empty() || !ReadTextFile(dir + "/loop/backing_file", backing)) {
            continue;  // not a loop device, or one without a file
        }
        SysfsLoopDevice loop;
        loop.name = name;
        loop.devNumber = ReadAttribute(dir + "/dev");
        // Only the line end is the kernel's; a file name may end in blanks.
        if (!backing.empty() && backing.back() == '\n') {
            backing.pop_back();
        }
        loop.backingFile = backing;
        ReadNumberAttribute(dir + "/loop/offset", loop.offset);
        loop.partitions = ScanPartitions(dir);
        loops.push_back(loop);
    }
    return loops;
}

std::string BlockDeviceDirectory(const std::string& sysRoot, unsigned major, unsigned minor) {
    return CanonicalPath(sysRoot + "/dev/block/" + std::to_string(major) + ":" +
                         std::to_string(minor));
}

std::string LoopDirectoryOf(const std::string& deviceDir) {
    if (PathExists(deviceDir + "/loop/backing_file")) {
        return deviceDir;
    }
    const size_t slash = deviceDir.rfind('/');
    if (slash != std::string::npos && slash > 0 &&
        PathExists(deviceDir.substr(0, slash) + "/loop/backing_file")) {
        return deviceDir.substr(0, slash);
    }
    return {};
}

}  // namespace quvo

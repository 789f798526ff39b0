/*
 * Builds a small imitation of sysfs, /dev and mountinfo out of ordinary files and links below one
 * root, so that disk discovery can run without real devices. The public calls for USB and SATA
 * disks make the device directory and leave the block entry to AddDisk(), while loop disks are
 * written directly. Both ways record the disk's real directory in m_diskDirs, which partitions and
 * device number links look up later, so a disk must be added before either refers to it.
 * Settings() finally hands the paths to the code under test.
 */
#include "FakeSystem.h"

#include <filesystem>
#include <fstream>

#include "TestFiles.h"

namespace quvo::test {

// Only the path of the runtime directory is set; the directory itself is not made here. The mount
// table starts with a root mount of id 22, which AddMount() names as the parent of its entries.
FakeSystem::FakeSystem(const std::string& root)
    : sysRoot(root + "/sys"),
      devRoot(root + "/dev"),
      runtimeDir(root + "/run"),
      mountInfo(root + "/mountinfo") {
    MakeDirectories(sysRoot + "/block");
    MakeDirectories(sysRoot + "/dev/block");
    MakeDirectories(sysRoot + "/devices/virtual/block");
    MakeDirectories(devRoot);
    WriteFile(mountInfo,
              "22 1 0:21 / / rw,relatime - ext4 /dev/vda1 rw\n"
              "23 22 0:22 / /proc rw,nosuid - proc proc rw\n");
    // The host controller's root hub: its serial is the controller's name, never a disk's.
    const std::string hub = sysRoot + "/devices/pci0000:00/0000:00:14.0/usb1";
    // A USB disk added without a serial hangs below this hub, so a search that climbs past the
    // disk's own USB device would find "0000:00:14.0" and take it for the disk's serial.
    MakeDirectories(hub);
    WriteFile(hub + "/idVendor", "abce\n");
    WriteFile(hub + "/serial", "0000:00:14.0\n");
}

// Writes the part that USB and SATA disks share. `deviceDir` must lie below sysRoot, and
// `removable` starts as 0, which AddUsbDisk() overwrites afterwards.
void FakeSystem::AddDisk(const std::string& name, const std::string& deviceDir, uint64_t sectors,
                         const std::string& devNumber) {
    const std::string dir = deviceDir + "/block/" + name;
    MakeDirectories(dir);
    WriteFile(dir + "/size", std::to_string(sectors) + "\n");
    WriteFile(dir + "/dev", devNumber + "\n");
    WriteFile(dir + "/removable", "0\n");
    // The link is resolved from the disk's own directory: three steps up pass the disk's name,
    // `block` and the device directory, and the last component leads back down into the device
    // directory.
    MakeLink("../../../" + std::filesystem::path(deviceDir).filename().string(), dir + "/device");
    // The real tree links /sys/block/<name> into /sys/devices with a relative path.
    MakeLink(std::filesystem::relative(dir, sysRoot + "/block").string(),
             sysRoot + "/block/" + name);
    // Keeps the real directory, not the link in /sys/block, so later additions do not depend on
    // that link.
    m_diskDirs[name] = dir;
}

void FakeSystem::AddUsbDisk(const std::string& name, std::optional<std::string> serial,
                            bool removable, uint64_t sectors, const std::string& vendor,
                            const std::string& model, const std::string& devNumber) {
    // The port is read before the counter moves on in the next statement. The first disk gets port
    // 1-1 and host 6, the second 1-2 and host 7, so no two USB disks share a directory.
    const std::string port = "1-" + std::to_string(m_nextUsbPort);
    const std::string host = std::to_string(5 + m_nextUsbPort++);
    const std::string usbDevice = sysRoot + "/devices/pci0000:00/0000:00:14.0/usb1/" + port;
    const std::string scsiDevice =
        usbDevice + "/" + port + ":1.0/host" + host + "/target" + host + ":0:0/" + host + ":0:0:0";
    MakeDirectories(scsiDevice);
    WriteFile(usbDevice + "/idVendor", "abcd\n");
    WriteFile(usbDevice + "/idProduct", "1234\n");
    if (serial) {
        WriteFile(usbDevice + "/serial", *serial + "\n");
    }
    // The kernel pads these fields with blanks.
    WriteFile(scsiDevice + "/vendor", vendor + "   \n");
    WriteFile(scsiDevice + "/model", model + "    \n");
    AddDisk(name, scsiDevice, sectors, devNumber);
    // Has to follow AddDisk(), which writes 0 to the same file.
    WriteFile(m_diskDirs[name] + "/removable", removable ? "1\n" : "0\n");
}

// The path does not pass through usb1, so climbing from this disk meets no idVendor or serial
// file.
void FakeSystem::AddSataDisk(const std::string& name, uint64_t sectors,
                             const std::string& devNumber) {
    const std::string scsiDevice =
        sysRoot + "/devices/pci0000:00/0000:00:1f.2/ata1/host0/target0:0:0/0:0:0:0";
    MakeDirectories(scsiDevice);
    WriteFile(scsiDevice + "/vendor", "ATA     \n");
    WriteFile(scsiDevice + "/model", "Inner Disk\n");
    AddDisk(name, scsiDevice, sectors, devNumber);
}

// Loop disks bypass AddDisk() and so have no `device` link and no `removable` file. The size is
// always 2048 sectors, 1 MiB, whatever the backing file holds.
void FakeSystem::AddLoop(const std::string& name, const std::string& backingFile, uint64_t offset,
                         const std::string& devNumber) {
    const std::string dir = sysRoot + "/devices/virtual/block/" + name;
    MakeDirectories(dir + "/loop");
    WriteFile(dir + "/size", "2048\n");
    WriteFile(dir + "/dev", devNumber + "\n");
    WriteFile(dir + "/loop/backing_file", backingFile + "\n");
    WriteFile(dir + "/loop/offset", std::to_string(offset) + "\n");
    MakeLink("../devices/virtual/block/" + name, sysRoot + "/block/" + name);
    m_diskDirs[name] = dir;
}

void FakeSystem::AddPartition(const std::string& disk, int number, uint64_t startSector,
                              uint64_t sectors, const std::string& devNumber) {
    // A name that starts with "loop" ends in a digit, so the kernel puts a "p" before the number:
    // sdb and 1 give sdb1, loop0 and 1 give loop0p1. at() throws for a disk that was not added.
    const std::string separator = disk.rfind("loop", 0) == 0 ? "p" : "";
    const std::string dir = m_diskDirs.at(disk) + "/" + disk + separator + std::to_string(number);
    MakeDirectories(dir);
    WriteFile(dir + "/partition", std::to_string(number) + "\n");
    WriteFile(dir + "/start", std::to_string(startSector) + "\n");
    WriteFile(dir + "/size", std::to_string(sectors) + "\n");
    WriteFile(dir + "/dev", devNumber + "\n");
}

// Removes the link itself, not what it points to. The directory under devices, the entry in
// m_diskDirs and any /sys/dev/block link stay.
void FakeSystem::RemoveDisk(const std::string& name) {
    std::filesystem::remove(sysRoot + "/block/" + name);
}

void FakeSystem::MapDevNumber(const std::string& devNumber, const std::string& device) {
    const std::string link = sysRoot + "/dev/block/" + devNumber;
    // Clearing an old link first lets a test give the same number to another device; removing a
    // missing link is no error.
    std::filesystem::remove(link);
    const size_t slash = device.find('/');
    const std::string disk = device.substr(0, slash);
    // "sdb/sdb1" splits into the disk "sdb", replaced by its recorded directory, and "/sdb1",
    // appended to it. A plain "sdb" has no slash and maps to the disk's directory.
    const std::string target =
        m_diskDirs.at(disk) + (slash == std::string::npos ? "" : device.substr(slash));
    MakeLink(target, link);
}

std::string FakeSystem::AddNode(const std::string& name, uint64_t bytes) {
    MakeImage(devRoot + "/" + name, bytes);
    return devRoot + "/" + name;
}

std::string FakeSystem::LinkNode(const std::string& name, const std::string& device) {
    MakeLink(device, devRoot + "/" + name);
    return devRoot + "/" + name;
}

// Appends one line, with ids counting up from 100. The "shared:40" before the dash is an optional
// field that the constructor's lines lack, so a reader has to find the file system type and source
// by the dash and not by position. The mount point is written as given, so blanks must already be
// escaped as the kernel does.
void FakeSystem::AddMount(const std::string& devNumber, const std::string& source,
                          const std::string& mountPoint) {
    std::ofstream out(mountInfo, std::ios::app);
    out << m_nextMount++ << " 22 " << devNumber << " / " << mountPoint
        << " rw,nosuid,nodev shared:40 - vfat " << source << " rw,fmask=0022\n";
}

// Leaves just the root mount. The id counter is not reset, so mounts added later still get new
// ids.
void FakeSystem::ClearMounts() {
    WriteFile(mountInfo, "22 1 0:21 / / rw - ext4 /dev/vda1 rw\n");
}

PlatformSettings FakeSystem::Settings(std::vector<StickSpec> sticks) const {
    PlatformSettings settings;
    settings.sticks = std::move(sticks);
    settings.runtimeDir = runtimeDir;
    settings.sysRoot = sysRoot;
    settings.devRoot = devRoot;
    settings.mountInfo = mountInfo;
    return settings;
}

}  // namespace quvo::test

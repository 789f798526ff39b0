#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

namespace quvo::test {

// A temporary root with a fake sysfs tree, a fake /dev and a fake mountinfo, shaped like the
// kernel's: /sys/block/<name> links into /sys/devices, USB disks hang below a USB device
// with idVendor (and serial) files, partitions are subdirectories with a `partition` file.
class FakeSystem {
  public:
    explicit FakeSystem(const std::string& root);

    // `serial` nullopt: a USB device that reports no serial attribute.
    void AddUsbDisk(const std::string& name, std::optional<std::string> serial, bool removable,
                    uint64_t sectors, const std::string& vendor, const std::string& model,
                    const std::string& devNumber);
    void AddSataDisk(const std::string& name, uint64_t sectors, const std::string& devNumber);
    void AddLoop(const std::string& name, const std::string& backingFile, uint64_t offset,
                 const std::string& devNumber);
    // Partition `number` of `disk`, named disk + number (loop disks: disk + "p" + number).
    void AddPartition(const std::string& disk, int number, uint64_t startSector, uint64_t sectors,
                      const std::string& devNumber);
    // Unplugs a disk: its /sys/block entry goes.
    void RemoveDisk(const std::string& name);
    // /sys/dev/block/<devNumber> pointing at a disk or partition ("sdb" or "sdb/sdb1").
    void MapDevNumber(const std::string& devNumber, const std::string& device);
    // A regular file standing in for the device node /dev/<name>.
    std::string AddNode(const std::string& name, uint64_t bytes);
    // /dev/<name> as a link to a real device node, for tests that need the kernel's answers.
    std::string LinkNode(const std::string& name, const std::string& device);
    void AddMount(const std::string& devNumber, const std::string& source,
                  const std::string& mountPoint);
    void ClearMounts();

    PlatformSettings Settings(std::vector<StickSpec> sticks = {}) const;
    std::string sysRoot;
    std::string devRoot;
    std::string runtimeDir;
    std::string mountInfo;

  private:
    void AddDisk(const std::string& name, const std::string& deviceDir, uint64_t sectors,
                 const std::string& devNumber);
    std::map<std::string, std::string> m_diskDirs;  // name -> its directory under devices/
    int m_nextUsbPort = 1;
    int m_nextMount = 100;
};

}  // namespace quvo::test

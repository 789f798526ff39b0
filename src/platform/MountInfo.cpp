#include "platform/MountInfo.h"

#include <algorithm>
#include <sstream>

#include "platform/TextFile.h"

namespace quvo {
namespace {

// mountinfo writes blank, tab, line end and backslash as three octal digits after a
// backslash.
std::string Unescape(const std::string& field) {
    std::string text;
    for (size_t i = 0; i < field.size(); ++i) {
        if (field[i] == '\\' && i + 3 < field.size()) {
            const char a = field[i + 1];
            const char b = field[i + 2];
            const char c = field[i + 3];
            if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
                text += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
                i += 3;
                continue;
            }
        }
        text += field[i];
    }
    return text;
}

bool Contains(const std::vector<std::string>& values, const std::string& value) {
    return !value.empty() && std::find(values.begin(), values.end(), value) != values.end();
}

bool Names(const BlockDevices& devices, const MountEntry& mount) {
    return Contains(devices.nodes, mount.source) || Contains(devices.devNumbers, mount.devNumber);
}

// The devices whose mounts are mounts of the volume: its node, or (for an image) a loop device
// over the image at the volume's offset, or a partition of such a loop device that starts there.
BlockDevices VolumeDevices(const VolumeIdentity& volume, const std::vector<SysfsLoopDevice>& loops,
                           const std::string& devRoot) {
    BlockDevices devices;
    if (volume.imageRealPath.empty()) {
        devices.nodes.push_back(volume.node);
        devices.devNumbers.push_back(volume.devNumber);
        return devices;
    }
    for (const SysfsLoopDevice& loop : loops) {
        if (loop.backingFile != volume.imageRealPath) {
            continue;
        }
        if (loop.offset == volume.offset) {
            devices.nodes.push_back(devRoot + "/" + loop.name);
            devices.devNumbers.push_back(loop.devNumber);
        }
        for (const SysfsPartition& partition : loop.partitions) {
            if (loop.offset + partition.start == volume.offset) {
                devices.nodes.push_back(devRoot + "/" + partition.name);
                devices.devNumbers.push_back(partition.devNumber);
            }
        }
    }
    return devices;
}

}  // namespace

std::vector<MountEntry> ReadMountInfo(const std::string& path) {
    std::vector<MountEntry> mounts;
    std::string text;
    if (!ReadTextFile(path, text)) {
        return mounts;
    }
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        // id parent major:minor root mount-point options [optional...] - type source super
        std::istringstream words(line);
        std::vector<std::string> fields;
        for (std::string word; words >> word;) {
            fields.push_back(word);
        }
        const auto separator = std::find(fields.begin() + std::min<size_t>(fields.size(), 6),
                                         fields.end(), std::string("-"));
        if (fields.size() < 6 || separator == fields.end() || fields.end() - separator < 3) {
            continue;
        }
        MountEntry entry;
        entry.devNumber = fields[2];
        entry.mountPoint = Unescape(fields[4]);
        entry.source = Unescape(*(separator + 2));
        mounts.push_back(entry);
    }
    return mounts;
}

std::vector<std::string> MountPointsOf(const VolumeIdentity& volume,
                                       const std::vector<MountEntry>& mounts,
                                       const std::vector<SysfsLoopDevice>& loops,
                                       const std::string& devRoot) {
    const BlockDevices devices = VolumeDevices(volume, loops, devRoot);
    std::vector<std::string> mountPoints;
    for (const MountEntry& mount : mounts) {
        if (Names(devices, mount)) {
            mountPoints.push_back(mount.mountPoint);
        }
    }
    return mountPoints;
}

std::vector<std::string> OtherMountPointsOf(const BlockDevices& disk, const VolumeIdentity& volume,
                                            const std::vector<MountEntry>& mounts,
                                            const std::vector<SysfsLoopDevice>& loops,
                                            const std::string& devRoot) {
    const BlockDevices own = VolumeDevices(volume, loops, devRoot);
    std::vector<std::string> mountPoints;
    for (const MountEntry& mount : mounts) {
        if (Names(disk, mount) && !Names(own, mount)) {
            mountPoints.push_back(mount.mountPoint);
        }
    }
    return mountPoints;
}

}  // namespace quvo

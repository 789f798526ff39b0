#include "fat/Engine.h"

#include "fat/VolumeLabel.h"

#include <algorithm>
#include <cerrno>
#include <iterator>

namespace quvo::fat {

Engine::Engine(BlockDevice& device, const VolumeGeometry& geometry, bool readOnly)
    : m_core(device, geometry, readOnly) {}

int Engine::Mount(BlockDevice& device, const MountOptions& options,
                  std::unique_ptr<Engine>& engine) {
    VolumeGeometry geometry;
    int rc = ReadBootSector(device, geometry);
    if (rc != 0) {
        return rc;
    }
    const bool readOnly = options.readOnly || device.ReadOnly();
    auto mounted = std::make_unique<Engine>(device, geometry, readOnly);
    FatTable& fat = mounted->m_core.fat;
    bool clean = true;
    rc = fat.CleanShutdown(clean);
    if (rc != 0) {
        return rc;
    }
    mounted->m_dirtyAtMount = !clean;
    fat.LoadFsInfo();
    if (!readOnly) {
        // Committing the cleared bit also marks the FSInfo figures unknown while mounted.
        rc = fat.SetCleanShutdown(false);
        if (rc == 0) {
            rc = fat.Commit();
        }
        if (rc != 0) {
            return rc;
        }
    }
    mounted->ReadLabel();
    engine = std::move(mounted);
    return 0;
}

void Engine::ReadLabel() {
    uint8_t label[kLabelSize];
    if (ReadVolumeLabel(m_core, label) != 0) {
        std::copy(std::begin(m_core.geometry.label), std::end(m_core.geometry.label), label);
    }
    KeepLabel(label);
}

void Engine::KeepLabel(const uint8_t* label) {
    m_label.clear();
    for (size_t i = 0; i < kLabelSize; ++i) {
        const char c = static_cast<char>(label[i]);
        m_label.push_back(label[i] >= 0x20 && label[i] < 0x7F ? c : '?');
    }
    while (!m_label.empty() && m_label.back() == ' ') {
        m_label.pop_back();
    }
}

int Engine::SetLabel(const uint8_t* label) {
    int rc = WriteVolumeLabel(m_core, label);
    if (rc == 0) {
        rc = m_core.device.Flush();
    }
    if (rc == 0) {
        const bool removed =
            std::all_of(label, label + kLabelSize, [](uint8_t c) { return c == ' '; });
        KeepLabel(removed ? reinterpret_cast<const uint8_t*>(kNoLabel) : label);
    }
    return rc;
}

int Engine::FlushNodes() {
    int first = 0;
    for (auto& [handle, open] : m_handles) {
        FileNode& node = *open.node;
        if (node.entryDirty) {
            const int rc = WriteNodeEntry(node);
            first = first != 0 ? first : rc;
        }
    }
    return first;
}

int Engine::Unmount() {
    int first = 0;
    auto keep = [&first](int rc) {
        if (first == 0) {
            first = rc;
        }
    };
    while (!m_handles.empty()) {
        keep(Release(m_handles.begin()->first));
    }
    if (m_core.device.ReadOnly()) {
        return first;
    }
    keep(m_core.CommitFat());
    // The clean mark goes out only once everything before it is known to be on the device: a
    // write lost on the way may only show at the flush.
    keep(m_core.device.Flush());
    if (first == 0 && m_core.device.Failure() == 0) {
        keep(m_core.fat.SetCleanShutdown(true));
        keep(m_core.CommitFat());
        keep(m_core.fat.StoreFsInfo());
        keep(m_core.device.Flush());
    }
    return first;
}

int Engine::Sync() {
    if (m_core.device.ReadOnly()) {
        return 0;
    }
    int rc = FlushNodes();
    if (rc == 0) {
        rc = m_core.CommitFat();
    }
    if (rc == 0) {
        rc = m_core.fat.StoreFsInfo();
    }
    if (rc == 0) {
        rc = m_core.device.Flush();
    }
    return rc;
}

int Engine::StatFs(VolumeStatistics& statistics) {
    uint32_t freeClusters = 0;
    const int rc = m_core.fat.FreeCount(freeClusters);
    if (rc != 0) {
        return rc;
    }
    statistics = VolumeStatistics{};
    statistics.clusterBytes = m_core.geometry.clusterBytes;
    statistics.totalClusters = m_core.geometry.clusterCount;
    statistics.freeClusters = freeClusters;
    statistics.readOnly = m_core.device.ReadOnly();
    return 0;
}

}  // namespace quvo::fat

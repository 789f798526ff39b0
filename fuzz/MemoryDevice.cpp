#include "MemoryDevice.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "FuzzInput.h"

namespace quvo::fuzz {

void MemoryDevice::Fill(uint64_t offset, const uint8_t* bytes, size_t size) {
    const uint64_t end = m_sectors * fat::kSectorSize;
    for (size_t i = 0; i < size && offset + i < end; ++i) {
        const uint64_t at = offset + i;
        auto [sector, added] = m_data.try_emplace(at / fat::kSectorSize);
        if (added) {
            sector->second.fill(0);
        }
        sector->second[at % fat::kSectorSize] = bytes[i];
    }
}

bool MemoryDevice::InRange(uint64_t sector, uint32_t count) const {
    if (sector <= m_sectors && count <= m_sectors - sector) {
        return true;
    }
    if (m_strict) {
        Fail("sector range outside the device");
    }
    return false;
}

int MemoryDevice::ReadSectors(uint64_t sector, uint32_t count, void* buffer) {
    if (!InRange(sector, count)) {
        return -EIO;
    }
    auto* out = static_cast<uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i, out += fat::kSectorSize) {
        const auto found = m_data.find(sector + i);
        if (found == m_data.end()) {
            std::memset(out, 0, fat::kSectorSize);
        } else {
            std::memcpy(out, found->second.data(), fat::kSectorSize);
        }
    }
    return 0;
}

int MemoryDevice::WriteSectors(uint64_t sector, uint32_t count, const void* buffer) {
    if (!InRange(sector, count)) {
        return -EIO;
    }
    const auto* in = static_cast<const uint8_t*>(buffer);
    for (uint32_t i = 0; i < count; ++i, in += fat::kSectorSize) {
        std::copy_n(in, fat::kSectorSize, m_data[sector + i].begin());
    }
    return 0;
}

}  // namespace quvo::fuzz

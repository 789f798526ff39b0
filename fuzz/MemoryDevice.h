#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>

#include "fat/BlockDevice.h"

// A sparse in-memory disk for the harnesses: sectors never written read as zeros. A request
// past the end fails with -EIO, as the interface says; once the volume on it is mounted
// (Strict), the FAT module knows the bounds, and such a request is a fault instead.
namespace quvo::fuzz {

class MemoryDevice final : public fat::BlockDevice {
  public:
    explicit MemoryDevice(uint64_t sectors) : m_sectors(sectors) {}

    // Puts `size` bytes at byte `offset`, cut at the device's end.
    void Fill(uint64_t offset, const uint8_t* bytes, size_t size);

    int ReadSectors(uint64_t sector, uint32_t count, void* buffer) override;
    int WriteSectors(uint64_t sector, uint32_t count, const void* buffer) override;
    int Flush() override { return 0; }
    void Strict() { m_strict = true; }
    uint64_t SectorCount() const override { return m_sectors; }

  private:
    bool InRange(uint64_t sector, uint32_t count) const;

    uint64_t m_sectors;
    bool m_strict = false;
    std::map<uint64_t, std::array<uint8_t, fat::kSectorSize>> m_data;
};

}  // namespace quvo::fuzz

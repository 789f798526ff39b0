#pragma once

#include <cstddef>
#include <cstdint>

namespace quvo {

constexpr size_t MAX_PASSWORD = 64;

// The password as the engine and the service receive it: its length, then the bytes used as
// they are (no terminator, no case folding, no conversion). 72 bytes on the wire.
struct VolumePassword {
    uint32_t Length;
    uint8_t Text[MAX_PASSWORD + 1];
    uint8_t Pad[3];
};
static_assert(sizeof(VolumePassword) == 72, "the record is 72 bytes on the wire");

}  // namespace quvo

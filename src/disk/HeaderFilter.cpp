#include "disk/HeaderFilter.h"

#include <array>

#include "disk/StickLayout.h"

namespace quvo {

bool MayBeVolumeHeader(const uint8_t* sector) {
    std::array<uint16_t, 256> counts{};
    for (size_t i = 0; i < STICK_SECTOR_SIZE; ++i) {
        if (++counts[sector[i]] > HEADER_FILTER_MAX_REPEATS) {
            return false;
        }
    }
    return true;
}

}  // namespace quvo

#include "service/StreamCopy.h"

#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace quvo {

void StreamCopy(uint8_t* destination, const uint8_t* source, size_t length) {
    if (length == 0) {
        return;  // an empty vector's data may be null, which memcpy must not be given
    }
#if defined(__SSE2__)
    if (reinterpret_cast<uintptr_t>(destination) % 16 == 0) {
        const size_t blocks = length / 16;
        auto* to = reinterpret_cast<__m128i*>(destination);
        const auto* from = reinterpret_cast<const __m128i*>(source);
        for (size_t i = 0; i < blocks; ++i) {
            _mm_stream_si128(to + i, _mm_loadu_si128(from + i));
        }
        // Streaming stores are weakly ordered: the fence makes them visible before whatever
        // hands the buffer on.
        _mm_sfence();
        std::memcpy(destination + blocks * 16, source + blocks * 16, length % 16);
        return;
    }
#endif
    std::memcpy(destination, source, length);
}

}  // namespace quvo

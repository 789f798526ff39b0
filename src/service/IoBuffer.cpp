#include "service/IoBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace quvo {

namespace {

constexpr size_t kPage = 4096;
constexpr size_t kLargePage = 2 * 1024 * 1024;

}  // namespace

void IoBuffer::Free::operator()(uint8_t* p) const {
    std::free(p);
}

uint8_t* IoBuffer::Reserve(size_t bytes) {
    if (bytes <= m_size) {
        return m_data.get();
    }
    // Short buffers stay on small pages: a large one would take 2 MiB for a few sectors.
    const bool large = m_pages == Pages::Large && bytes >= kLargePage / 2;
    const size_t alignment = large ? kLargePage : kPage;
    const size_t size = (bytes + alignment - 1) / alignment * alignment;
    void* memory = nullptr;
    if (::posix_memalign(&memory, alignment, size) != 0) {
        return nullptr;
    }
    if (large) {
        // Only advice: without large pages the buffer works the same on small ones.
        ::madvise(memory, size, MADV_HUGEPAGE);
    }
    m_data.reset(static_cast<uint8_t*>(memory));
    m_size = size;
    return m_data.get();
}

}  // namespace quvo

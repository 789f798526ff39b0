#include "format/WriteBuffer.h"

#include <sys/mman.h>

#include <utility>

namespace quvo {

WriteBuffer::~WriteBuffer() {
    Release();
}

bool WriteBuffer::Allocate(size_t size) {
    Release();
    void* mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_POPULATE, -1, 0);
    if (mapped == MAP_FAILED) {
        return false;
    }
    m_data = static_cast<uint8_t*>(mapped);
    m_size = size;
    return true;
}

void WriteBuffer::Swap(WriteBuffer& other) noexcept {
    std::swap(m_data, other.m_data);
    std::swap(m_size, other.m_size);
}

void WriteBuffer::Release() {
    if (m_data != nullptr) {
        ::munmap(m_data, m_size);
        m_data = nullptr;
        m_size = 0;
    }
}

}  // namespace quvo

#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <utility>

// Scratch memory for one thread's transfers, kept between requests so that the I/O path does
// not allocate; page-aligned for direct device I/O.
namespace quvo {

class IoBuffer {
  public:
    // At least `bytes` bytes; nullptr when memory cannot be had. Earlier contents are lost.
    uint8_t* Reserve(size_t bytes);
    // What the last Reserve gave; nullptr before the first.
    uint8_t* data() const { return m_data.get(); }
    // Exchanges the memory of two buffers, contents and all.
    void Swap(IoBuffer& other) noexcept {
        m_data.swap(other.m_data);
        std::swap(m_size, other.m_size);
    }

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
};

}  // namespace quvo

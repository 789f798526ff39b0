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
    enum class Pages {
        Small,
        // Whole transfers on the processor's large pages where it has them: the kernel's copy
        // of a 1 MiB read reply out of such a buffer into the reader's pages ran about a sixth
        // faster. Each buffer then takes a large page of its own (2 MiB), so only the block
        // view's transfers use them.
        Large,
    };

    IoBuffer() = default;
    explicit IoBuffer(Pages pages) : m_pages(pages) {}

    // At least `bytes` bytes; nullptr when memory cannot be had. Earlier contents are lost.
    uint8_t* Reserve(size_t bytes);
    // What the last Reserve gave; nullptr before the first.
    uint8_t* data() const { return m_data.get(); }
    // Exchanges the memory of two buffers, contents and all; the kind of pages goes with it.
    void Swap(IoBuffer& other) noexcept {
        m_data.swap(other.m_data);
        std::swap(m_size, other.m_size);
        std::swap(m_pages, other.m_pages);
    }

  private:
    struct Free {
        void operator()(uint8_t* p) const;
    };
    std::unique_ptr<uint8_t, Free> m_data;
    size_t m_size = 0;
    Pages m_pages = Pages::Small;
};

}  // namespace quvo

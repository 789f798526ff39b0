#pragma once

#include <cstddef>
#include <cstdint>

// A format run's 10 MiB buffer, mapped with every page already present: filling a freshly
// allocated buffer otherwise takes a page fault per 4 KiB, which costs more than the copy
// itself on a virtual machine. Zeroed when mapped; unmapped when destroyed.
namespace quvo {

class WriteBuffer {
  public:
    WriteBuffer() = default;
    ~WriteBuffer();
    WriteBuffer(const WriteBuffer&) = delete;
    WriteBuffer& operator=(const WriteBuffer&) = delete;

    // Maps `size` bytes, dropping a previous mapping. False (errno set) when it cannot.
    bool Allocate(size_t size);
    void Swap(WriteBuffer& other) noexcept;
    uint8_t* data() const { return m_data; }
    explicit operator bool() const { return m_data != nullptr; }

  private:
    void Release();

    uint8_t* m_data = nullptr;
    size_t m_size = 0;
};

}  // namespace quvo

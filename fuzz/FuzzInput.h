#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

// Structured values taken one after another from a fuzzer's input. Once the input runs out
// every value is zero or empty, so any input decodes to something and the harnesses never
// need to check lengths themselves.
namespace quvo::fuzz {

class FuzzInput {
  public:
    FuzzInput(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}

    bool Empty() const { return m_offset >= m_size; }
    size_t Remaining() const { return m_size - m_offset; }

    uint8_t Byte() { return Empty() ? 0 : m_data[m_offset++]; }
    uint16_t U16() { return static_cast<uint16_t>(Byte() | Byte() << 8); }
    uint32_t U32() { return U16() | static_cast<uint32_t>(U16()) << 16; }
    uint64_t U64() { return U32() | static_cast<uint64_t>(U32()) << 32; }

    // Up to `count` bytes; fewer at the end of the input.
    std::vector<uint8_t> Bytes(size_t count) {
        const size_t taken = count < Remaining() ? count : Remaining();
        std::vector<uint8_t> bytes(m_data + m_offset, m_data + m_offset + taken);
        m_offset += taken;
        return bytes;
    }
    // A length byte, then up to that many bytes of text.
    std::string ShortText() {
        const std::vector<uint8_t> bytes = Bytes(Byte());
        return std::string(bytes.begin(), bytes.end());
    }
    // Everything not taken yet.
    std::string_view Rest() {
        const std::string_view rest(reinterpret_cast<const char*>(m_data) + m_offset, Remaining());
        m_offset = m_size;
        return rest;
    }

  private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_offset = 0;
};

// Stops the run the way a sanitizer would, so that a broken promise counts as a crash.
[[noreturn]] void Fail(const char* what);

}  // namespace quvo::fuzz

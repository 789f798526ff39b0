#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

#include "crypto/SecureBuffer.h"

// The 640-byte entropy pool itself: adding, stirring and drawing, without locks, threads or
// sources. The process-wide random pool (RandomPool.h) wraps one of these under its lock.
namespace quvo {

constexpr size_t POOL_SIZE = 640;

class EntropyPool {
  public:
    EntropyPool();
    EntropyPool(const EntropyPool&) = delete;
    EntropyPool& operator=(const EntropyPool&) = delete;

    bool valid() const { return m_pool.valid(); }

    // Mixing hash by PRF id: 1 RIPEMD-160, 2 SHA-512, 3 Whirlpool; the deprecated SHA-1 (4)
    // selects RIPEMD-160.
    void SetHash(int prf);
    int Hash() const { return m_hash; }

    // Adds each byte to the pool byte at the write cursor (modulo 256); whenever the cursor
    // stands on a multiple of 16 the pool is stirred.
    void AddBytes(const void* data, size_t length);
    void AddInt(uint32_t value);  // least significant byte first

    // Hashes the whole pool once per digest-sized slice and XORs the digest into that slice;
    // each digest sees the pool as the previous ones left it.
    void Mix();

    // The draw: copy from the read cursor, invert the pool, let `poll` add fresh state, then
    // XOR the output with the next bytes. `length` must not exceed POOL_SIZE.
    void Extract(uint8_t* output, size_t length, const std::function<void()>& poll);

    void Wipe();

    size_t writeCursor() const { return m_write; }
    void setWriteCursor(size_t cursor) { m_write = cursor; }
    size_t readCursor() const { return m_read; }
    uint64_t mixCount() const { return m_mixes; }
    uint64_t digestCount() const { return m_digests; }
    const uint8_t* bytes() const { return m_pool.data(); }

  private:
    SecureBuffer m_pool;
    size_t m_write = 0;
    size_t m_read = 0;
    int m_hash = 1;
    uint64_t m_mixes = 0;
    uint64_t m_digests = 0;
};

}  // namespace quvo

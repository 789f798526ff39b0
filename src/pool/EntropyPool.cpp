#include "pool/EntropyPool.h"

#include "crypto/VolumeAlgorithms.h"

namespace quvo {

EntropyPool::EntropyPool() : m_pool(POOL_SIZE) {}

void EntropyPool::SetHash(int prf) {
    m_hash = prf == PRF_SHA1 ? PRF_RIPEMD160 : prf;
}

void EntropyPool::AddBytes(const void* data, size_t length) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    uint8_t* pool = m_pool.data();
    for (size_t i = 0; i < length; ++i) {
        if (m_write == POOL_SIZE) {
            m_write = 0;
        }
        pool[m_write] = static_cast<uint8_t>(pool[m_write] + bytes[i]);
        if (m_write % 16 == 0) {
            Mix();
        }
        ++m_write;
    }
}

void EntropyPool::AddInt(uint32_t value) {
    const uint8_t bytes[4] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8),
                              static_cast<uint8_t>(value >> 16), static_cast<uint8_t>(value >> 24)};
    AddBytes(bytes, sizeof bytes);
}

void EntropyPool::Mix() {
    uint8_t* pool = m_pool.data();
    const size_t digestSize = PrfDigestSize(m_hash);
    uint8_t digest[MAX_PRF_DIGEST_SIZE];
    for (size_t p = 0; p < POOL_SIZE; p += digestSize) {
        PrfHash(m_hash, pool, POOL_SIZE, digest);
        for (size_t i = 0; i < digestSize; ++i) {
            pool[p + i] ^= digest[i];
        }
        ++m_digests;
    }
    SecureWipe(digest, sizeof digest);
    ++m_mixes;
}

void EntropyPool::Extract(uint8_t* output, size_t length, const std::function<void()>& poll) {
    uint8_t* pool = m_pool.data();
    for (size_t i = 0; i < length; ++i) {
        output[i] = pool[m_read];
        m_read = (m_read + 1) % POOL_SIZE;
    }
    for (size_t i = 0; i < POOL_SIZE; ++i) {
        pool[i] = static_cast<uint8_t>(~pool[i]);
    }
    poll();
    for (size_t i = 0; i < length; ++i) {
        output[i] ^= pool[m_read];
        m_read = (m_read + 1) % POOL_SIZE;
    }
}

void EntropyPool::Wipe() {
    m_pool.wipe();
    m_write = 0;
    m_read = 0;
}

}  // namespace quvo

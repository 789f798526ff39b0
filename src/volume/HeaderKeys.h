#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeAlgorithms.h"
#include "protocol/VolumePassword.h"

// The header keys a header trial needs: one per PRF, derived from the password and the
// header's salt. PBKDF2's output blocks are independent, so each PRF's key is cut into its
// blocks and the blocks, in PRF order, are shared out between the calling thread and (with
// HeaderTrialThreads::Two) one helper. Keys are handed out in PRF order, so a trial that opens
// at an early PRF costs at most one block of the next one on the helper.
namespace quvo {

enum class HeaderTrialThreads { One, Two };

class HeaderKeys {
  public:
    HeaderKeys(const VolumePassword& password, const uint8_t* salt, HeaderTrialThreads threads);
    ~HeaderKeys();  // the helper finishes the block it is on; every key is wiped
    HeaderKeys(const HeaderKeys&) = delete;
    HeaderKeys& operator=(const HeaderKeys&) = delete;

    // False when no locked memory could be had.
    bool valid() const { return m_keys.valid() && m_password.valid(); }
    // HEADER_KEY_LENGTH bytes of `prf`'s key, derived first if need be; nullptr when the
    // library refused.
    const uint8_t* Key(int prf);

  private:
    struct Unit {
        int prf;
        uint32_t block;  // from 1
    };
    static constexpr size_t kKeySlot = 256;  // whole blocks of any digest size cover 192 bytes

    void Derive(size_t unit);
    void Help();
    uint8_t* Slot(int prf) { return m_keys.data() + static_cast<size_t>(prf) * kKeySlot; }

    SecureBuffer m_password;
    size_t m_passwordLength = 0;
    uint8_t m_salt[SALT_SIZE];
    SecureBuffer m_keys;
    std::vector<Unit> m_units;
    std::atomic<size_t> m_next{0};
    std::atomic<bool> m_stop{false};
    std::mutex m_lock;
    std::condition_variable m_derived;
    int m_remaining[LAST_PRF + 1] = {};
    bool m_failed[LAST_PRF + 1] = {};
    std::thread m_helper;
};

}  // namespace quvo

#include "volume/HeaderKeys.h"

#include <cstring>

#include "crypto/Pbkdf2.h"

namespace quvo {

HeaderKeys::HeaderKeys(const VolumePassword& password, const uint8_t* salt,
                       HeaderTrialThreads threads)
    : m_password(MAX_PASSWORD + 1), m_keys((LAST_PRF + 1) * kKeySlot) {
    if (!valid()) {
        return;
    }
    // Password bytes that take part in key derivation: at most 64.
    m_passwordLength = password.Length < MAX_PASSWORD ? password.Length : MAX_PASSWORD;
    std::memcpy(m_password.data(), password.Text, m_passwordLength);
    std::memcpy(m_salt, salt, SALT_SIZE);
    for (int prf = FIRST_PRF; prf <= LAST_PRF; ++prf) {
        const size_t digest = PrfDigestSize(prf);
        const auto blocks = static_cast<uint32_t>((HEADER_KEY_LENGTH + digest - 1) / digest);
        m_remaining[prf] = static_cast<int>(blocks);
        for (uint32_t block = 1; block <= blocks; ++block) {
            m_units.push_back({prf, block});
        }
    }
    if (threads == HeaderTrialThreads::Two) {
        try {
            m_helper = std::thread([this] { Help(); });
        } catch (const std::system_error&) {
            // One thread derives everything.
        }
    }
}

HeaderKeys::~HeaderKeys() {
    m_stop.store(true);
    if (m_helper.joinable()) {
        m_helper.join();
    }
}

void HeaderKeys::Derive(size_t index) {
    const Unit unit = m_units[index];
    const size_t digest = PrfDigestSize(unit.prf);
    const bool ok = DerivePbkdf2Block(unit.prf, m_password.data(), m_passwordLength, m_salt,
                                      SALT_SIZE, PrfIterations(unit.prf), unit.block,
                                      Slot(unit.prf) + (unit.block - 1) * digest);
    const std::lock_guard<std::mutex> guard(m_lock);
    m_failed[unit.prf] = m_failed[unit.prf] || !ok;
    --m_remaining[unit.prf];
    m_derived.notify_all();
}

void HeaderKeys::Help() {
    while (!m_stop.load()) {
        const size_t unit = m_next.fetch_add(1);
        if (unit >= m_units.size()) {
            return;
        }
        Derive(unit);
    }
}

const uint8_t* HeaderKeys::Key(int prf) {
    if (!valid() || prf < FIRST_PRF || prf > LAST_PRF) {
        return nullptr;
    }
    while (true) {
        {
            const std::lock_guard<std::mutex> guard(m_lock);
            if (m_remaining[prf] == 0) {
                return m_failed[prf] ? nullptr : Slot(prf);
            }
        }
        // Blocks are taken in PRF order: what is left to take belongs to this PRF or a later one.
        const size_t unit = m_next.fetch_add(1);
        if (unit < m_units.size()) {
            Derive(unit);
            continue;
        }
        std::unique_lock<std::mutex> guard(m_lock);
        m_derived.wait(guard, [&] { return m_remaining[prf] == 0; });
    }
}

}  // namespace quvo

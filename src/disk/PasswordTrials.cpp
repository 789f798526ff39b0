/*
 * Turns one typed password into the list of distinct records to try, serial by serial and encoding
 * by encoding. The records sit in one locked buffer sized up front for the worst case, while
 * `m_trials` holds the encoding and serial of each under the same index.
 */
#include "disk/PasswordTrials.h"

#include <cstring>
#include <new>

#include "disk/UsbDisk.h"

namespace quvo {
namespace {

constexpr TextEncoding kCodePages[] = {TextEncoding::Windows1252, TextEncoding::Gbk,
                                       TextEncoding::Big5};

bool SameRecord(const VolumePassword& a, const VolumePassword& b) {
    return a.Length == b.Length && std::memcmp(a.Text, b.Text, a.Length) == 0;
}

VolumePassword* Records(const SecureBuffer& buffer) {
    return reinterpret_cast<VolumePassword*>(const_cast<uint8_t*>(buffer.data()));
}

}  // namespace

// Encodes the text only to learn whether it fits; UTF-8 is also the answer when no locked memory
// is available.
TextEncoding NewPasswordEncoding(const std::string& typed, TextEncoding system) {
    // The converted password only passes through locked memory.
    SecureBuffer bytes(typed.size() + 1);
    size_t length = 0;
    return bytes.valid() && EncodeText(typed, system, bytes.data(), bytes.size(), length)
               ? system
               : TextEncoding::Utf8;
}

std::vector<TextEncoding> OpenEncodingOrder(TextEncoding system) {
    std::vector<TextEncoding> order{system};
    if (system != TextEncoding::Utf8) {
        order.push_back(TextEncoding::Utf8);
    }
    for (const TextEncoding codePage : kCodePages) {
        if (codePage != system) {
            order.push_back(codePage);
        }
    }
    return order;
}

// The extra byte keeps the buffer size above zero when there are no serials.
PasswordTrials::PasswordTrials(const std::string& typed, TextEncoding system,
                               const std::vector<std::string>& serials)
    : m_records(sizeof(VolumePassword) * serials.size() * OpenEncodingOrder(system).size() + 1) {
    if (!m_records.valid()) {
        return;
    }
    VolumePassword* records = Records(m_records);
    const std::vector<TextEncoding> order = OpenEncodingOrder(system);
    for (const std::string& serial : serials) {
        const size_t firstOfSerial = m_trials.size();
        for (const TextEncoding encoding : order) {
            // The slot follows the last accepted trial, so a failed or repeated record is
            // overwritten by the next one and the indexes stay without gaps.
            VolumePassword* record = new (&records[m_trials.size()]) VolumePassword{};
            if (!BuildVolumePassword(*record, typed, encoding, serial)) {
                continue;
            }
            bool repeated = false;
            // Compares within the current serial only, since a record is built from the serial
            // too.
            for (size_t i = firstOfSerial; i < m_trials.size() && !repeated; ++i) {
                repeated = SameRecord(records[i], *record);
            }
            if (repeated) {
                SecureWipe(record, sizeof *record);
                continue;
            }
            m_trials.push_back({encoding, serial});
        }
    }
}

// The index is not checked; it must be below size().
const VolumePassword& PasswordTrials::password(size_t index) const {
    return Records(m_records)[index];
}

}  // namespace quvo

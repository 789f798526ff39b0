#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "platform/CodePageText.h"
#include "protocol/VolumePassword.h"

// Which bytes a typed password stands for. A stick made on Windows holds the password as the
// ANSI code page of that system gave it; one made here before non-ASCII passwords were
// converted holds UTF-8. A new password is written in the system's code page when it holds
// the whole text, else in UTF-8; an existing one is tried in every encoding it may have been
// written in.
namespace quvo {

// The encoding a new password (creation, a change) is written in.
TextEncoding NewPasswordEncoding(const std::string& typed, TextEncoding system);

// The encodings an existing password is tried in, in this order: the system's code page,
// UTF-8, then the two other code pages (Windows-1252, GBK, Big5 in that order).
std::vector<TextEncoding> OpenEncodingOrder(TextEncoding system);

// The engine records an open tries for one typed password: for each serial in turn, the
// password in each encoding of OpenEncodingOrder. An encoding that lacks a character of the
// password is left out, and so is one that gives the same bytes as an earlier encoding, so an
// ASCII password is a single trial per serial. The records live in locked memory, wiped when
// the list goes. UI thread.
class PasswordTrials {
  public:
    PasswordTrials(const std::string& typed, TextEncoding system,
                   const std::vector<std::string>& serials);
    PasswordTrials(const PasswordTrials&) = delete;
    PasswordTrials& operator=(const PasswordTrials&) = delete;

    // False when no locked memory could be had; the list is then empty.
    bool valid() const { return m_records.valid(); }
    size_t size() const { return m_trials.size(); }
    const VolumePassword& password(size_t index) const;
    TextEncoding encoding(size_t index) const { return m_trials[index].encoding; }
    const std::string& serial(size_t index) const { return m_trials[index].serial; }

  private:
    struct Trial {
        TextEncoding encoding;
        std::string serial;
    };
    SecureBuffer m_records;
    std::vector<Trial> m_trials;
};

}  // namespace quvo

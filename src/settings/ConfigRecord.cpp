#include "settings/ConfigRecord.h"

#include <cstring>

#include "platform/UnicodeText.h"

namespace quvo {

ConfigRecord g_config{};
bool g_settingsChanged = false;

void SetPasswordHint(ConfigRecord& record, const std::string& hint) {
    std::u16string text = Utf8ToUtf16(hint);
    if (text.size() > PASSWORD_HINT_CHARACTERS) {
        text.resize(PASSWORD_HINT_CHARACTERS);
        if (text.back() >= 0xD800 && text.back() <= 0xDBFF) {
            text.pop_back();  // half of a pair that did not fit
        }
    }
    std::memset(record.passwordHint, 0, sizeof record.passwordHint);
    for (size_t i = 0; i < text.size(); ++i) {
        record.passwordHint[2 * i] = static_cast<uint8_t>(text[i] & 0xFF);
        record.passwordHint[2 * i + 1] = static_cast<uint8_t>(text[i] >> 8);
    }
}

std::string GetPasswordHint(const ConfigRecord& record) {
    std::u16string text;
    for (size_t i = 0; i + 1 < sizeof record.passwordHint; i += 2) {
        const char16_t c =
            static_cast<char16_t>(record.passwordHint[i] | record.passwordHint[i + 1] << 8);
        if (c == 0) {
            break;
        }
        text += c;
    }
    return Utf16ToUtf8(text);
}

}  // namespace quvo

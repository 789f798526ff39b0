#include "service/FatLabel.h"

#include <cerrno>
#include <cstring>

#include "platform/CodePageText.h"

namespace quvo {

int MakeFatLabel(const std::u16string& text, uint32_t codePage, uint8_t label[FAT_LABEL_SIZE]) {
    static constexpr char kForbidden[] = "\"*+,./:;<=>?[\\]|";
    std::u16string trimmed = text;
    while (!trimmed.empty() && trimmed.back() == u' ') {
        trimmed.pop_back();
    }
    if (!trimmed.empty() && trimmed[0] == u' ') {
        return EINVAL;
    }
    // Checked as characters: in a double-byte code page a trail byte may look like one of the
    // forbidden or lower-case ASCII letters.
    for (char16_t& c : trimmed) {
        if (c < 0x20 || c == 0x7F || (c < 0x80 && std::strchr(kForbidden, static_cast<char>(c)))) {
            return EINVAL;
        }
        if (codePage == 0 && c > 0x7E) {
            return EINVAL;
        }
        if (c >= u'a' && c <= u'z') {
            c = static_cast<char16_t>(c - u'a' + u'A');
        }
    }
    std::string bytes;
    if (codePage == 0) {
        bytes.assign(trimmed.begin(), trimmed.end());
    } else if (!Utf16ToCodePage(trimmed, codePage, bytes)) {
        return EINVAL;
    }
    if (bytes.size() > FAT_LABEL_SIZE) {
        return EINVAL;
    }
    std::memset(label, ' ', FAT_LABEL_SIZE);
    std::memcpy(label, bytes.data(), bytes.size());
    return 0;
}

}  // namespace quvo

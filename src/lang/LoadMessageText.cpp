#include "lang/LoadMessageText.h"

#include "lang/LanguageManager.h"
#include "platform/UnicodeText.h"

namespace quvo {

std::wstring LoadMessageText(std::string_view key, int fallbackId) {
    return LoadMessageText(GetLanguageManager(), key, fallbackId);
}

std::wstring LoadMessageText(const CLanguageManger& manager, std::string_view key, int fallbackId) {
    std::wstring text = manager.GetString(Utf8ToWide(key));
    if (text.empty()) {
        text = manager.GetStringById(fallbackId);
    }
    return text;
}

}  // namespace quvo

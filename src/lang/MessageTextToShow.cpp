#include "lang/MessageTextToShow.h"

#include "lang/LanguageManager.h"
#include "lang/LoadMessageText.h"
#include "platform/UnicodeText.h"

namespace quvo {

std::wstring MessageTextToShow(const MessageText& text) {
    return MessageTextToShow(GetLanguageManager(), text);
}

std::wstring MessageTextToShow(const CLanguageManger& manager, const MessageText& text) {
    if (text.key.empty()) {
        return Utf8ToWide(text.fixedText);
    }
    return LoadMessageText(manager, text.key, text.fallbackId);
}

std::string MessageTextToShowUtf8(const MessageText& text) {
    return WideToUtf8(MessageTextToShow(text));
}

}  // namespace quvo

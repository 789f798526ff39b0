#include "protocol/ZscText.h"

#include <cstring>

namespace quvo {

bool StoreWireText(const std::u16string& text, char16_t* field, size_t units) {
    std::memset(field, 0, units * sizeof(char16_t));
    if (text.size() >= units || text.find(u'\0') != std::u16string::npos) {
        return false;
    }
    std::memcpy(field, text.data(), text.size() * sizeof(char16_t));
    return true;
}

bool LoadWireText(const char16_t* field, size_t units, std::u16string& text) {
    for (size_t i = 0; i < units; ++i) {
        if (field[i] == 0) {
            text.assign(field, i);
            return true;
        }
    }
    return false;
}

}  // namespace quvo

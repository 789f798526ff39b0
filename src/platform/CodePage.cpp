#include "platform/CodePage.h"

#include <iconv.h>

#include <cerrno>
#include <vector>

namespace quvo {
namespace {

// The converter's names; without a suffix such as //TRANSLIT it refuses what it cannot map.
const char* IconvName(uint32_t codePage) {
    switch (codePage) {
        case CODE_PAGE_GBK:
            return "GBK";
        case CODE_PAGE_BIG5:
            return "BIG5";
        case CODE_PAGE_WESTERN:
            return "CP1252";
        default:
            return nullptr;
    }
}

}  // namespace

bool Utf16ToCodePage(std::u16string_view text, uint32_t codePage, std::string& bytes) {
    const char* name = IconvName(codePage);
    if (name == nullptr) {
        errno = EINVAL;
        return false;
    }
    const iconv_t converter = ::iconv_open(name, "UTF-16LE");
    if (converter == reinterpret_cast<iconv_t>(-1)) {
        return false;
    }
    std::vector<char> in;
    in.reserve(text.size() * 2);
    for (const char16_t unit : text) {
        in.push_back(static_cast<char>(unit & 0xFF));
        in.push_back(static_cast<char>(unit >> 8));
    }
    // Two bytes per unit at most in these code pages; a little more does no harm.
    std::vector<char> out(in.size() + 8);
    char* inPointer = in.data();
    size_t inLeft = in.size();
    char* outPointer = out.data();
    size_t outLeft = out.size();
    const size_t result = ::iconv(converter, &inPointer, &inLeft, &outPointer, &outLeft);
    const int error = errno;
    ::iconv_close(converter);
    if (result != 0 || inLeft != 0) {  // nonzero: a conversion that lost something
        errno =
            result != static_cast<size_t>(-1) || error == EINVAL || error == E2BIG ? EILSEQ : error;
        return false;
    }
    bytes.assign(out.data(), out.size() - outLeft);
    return true;
}

}  // namespace quvo

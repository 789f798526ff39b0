#include "platform/CodePageText.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>

#include "platform/UnicodeText.h"

namespace quvo {
namespace {

// iconv's names of the Windows code pages themselves (936 holds the euro sign at 0x80, which
// plain GBK tables may lack).
const char* IconvName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1252:
            return "CP1252";
        case TextEncoding::Gbk:
            return "CP936";
        case TextEncoding::Big5:
            return "CP950";
        case TextEncoding::Utf8:
            break;
    }
    return "UTF-8";
}

class Converter {
  public:
    explicit Converter(TextEncoding to) : m_handle(::iconv_open(IconvName(to), "UTF-8")) {}
    ~Converter() {
        if (valid()) {
            ::iconv_close(m_handle);
        }
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool valid() const { return m_handle != reinterpret_cast<iconv_t>(-1); }
    // The whole input, then the shift back to the initial state; false on any stop.
    bool Convert(std::string_view in, uint8_t* out, size_t capacity, size_t& length) {
        char* inPointer = const_cast<char*>(in.data());
        size_t inLeft = in.size();
        char* outPointer = reinterpret_cast<char*>(out);
        size_t outLeft = capacity;
        const bool converted =
            ::iconv(m_handle, &inPointer, &inLeft, &outPointer, &outLeft) !=
                static_cast<size_t>(-1) &&
            inLeft == 0 &&
            ::iconv(m_handle, nullptr, nullptr, &outPointer, &outLeft) != static_cast<size_t>(-1);
        length = capacity - outLeft;
        return converted;
    }

  private:
    iconv_t m_handle;
};

}  // namespace

const char* EncodingName(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Windows1252:
            return "Windows-1252";
        case TextEncoding::Gbk:
            return "GBK";
        case TextEncoding::Big5:
            return "Big5";
        case TextEncoding::Utf8:
            break;
    }
    return "UTF-8";
}

bool EncodeText(std::string_view utf8, TextEncoding encoding, uint8_t* out, size_t capacity,
                size_t& length) {
    length = 0;
    // iconv would stop at malformed input too, but only after writing what came before it.
    if (!IsValidUtf8(utf8)) {
        return false;
    }
    if (encoding == TextEncoding::Utf8) {
        if (utf8.size() > capacity) {
            return false;
        }
        std::memcpy(out, utf8.data(), utf8.size());
        length = utf8.size();
        return true;
    }
    Converter converter(encoding);
    if (!converter.valid()) {
        return false;
    }
    size_t written = 0;
    if (!converter.Convert(utf8, out, capacity, written)) {
        std::memset(out, 0, written);
        return false;
    }
    length = written;
    return true;
}

std::optional<std::string> EncodeText(std::string_view utf8, TextEncoding encoding) {
    // No code page here takes more bytes for a character than UTF-8 does.
    std::string bytes(utf8.size(), '\0');
    size_t length = 0;
    if (!EncodeText(utf8, encoding, reinterpret_cast<uint8_t*>(bytes.data()), bytes.size(),
                    length)) {
        return std::nullopt;
    }
    bytes.resize(length);
    return bytes;
}

uint32_t CodePageNumber(TextEncoding encoding) {
    switch (encoding) {
        case TextEncoding::Gbk:
            return CODE_PAGE_GBK;
        case TextEncoding::Big5:
            return CODE_PAGE_BIG5;
        case TextEncoding::Utf8:
            return CODE_PAGE_UTF8;
        case TextEncoding::Windows1252:
            break;
    }
    return CODE_PAGE_WESTERN;
}

bool Utf16ToCodePage(std::u16string_view text, uint32_t codePage, std::string& bytes) {
    for (const TextEncoding encoding :
         {TextEncoding::Windows1252, TextEncoding::Gbk, TextEncoding::Big5}) {
        if (CodePageNumber(encoding) != codePage) {
            continue;
        }
        // A lone surrogate becomes U+FFFD here, which none of these code pages holds.
        const std::optional<std::string> encoded = EncodeText(Utf16ToUtf8(text), encoding);
        if (!encoded) {
            errno = EILSEQ;
            return false;
        }
        bytes = *encoded;
        return true;
    }
    errno = EINVAL;
    return false;
}

}  // namespace quvo

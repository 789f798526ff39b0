// The value of the --stick option: IMAGE[,serial=TEXT][,fixed].
#include <string>

#include "FuzzInput.h"
#include "platform/StickOption.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string value(reinterpret_cast<const char*>(data), size);
    quvo::StickSpec stick;
    std::string error;
    if (quvo::ParseStickOption(value, stick, error)) {
        if (stick.image.empty() || stick.image[0] != '/') {
            quvo::fuzz::Fail("an accepted stick without an absolute image path");
        }
        for (const char c : stick.serial) {
            if (c < 0x20 || c > 0x7E) {
                quvo::fuzz::Fail("an accepted serial outside printable ASCII");
            }
        }
    } else if (error.empty()) {
        quvo::fuzz::Fail("a refusal without a message");
    }
    return 0;
}

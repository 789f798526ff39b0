// The terminal grammar: a line read from the user, and button texts from the language files,
// turned into commands, buttons and choice numbers.
#include <string>
#include <string_view>
#include <vector>

#include "FuzzInput.h"
#include "tty/TtyGrammar.h"

namespace {

// Button texts come from language files, so any character may be in them.
std::wstring WideText(quvo::fuzz::FuzzInput& input) {
    std::wstring text;
    for (uint8_t length = input.Byte() % 24; length > 0; --length) {
        const uint8_t byte = input.Byte();
        text.push_back(byte >= 0xF0 ? static_cast<wchar_t>(0x3000 + byte) : byte);
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    fuzz::FuzzInput input(data, size);
    std::vector<ButtonChoice> buttons(input.Byte() % 5);
    for (size_t i = 0; i < buttons.size(); ++i) {
        buttons[i].id = static_cast<int>(i) + 1;
        buttons[i].text = WideText(input);
        const char key = Accelerator(buttons[i].text);
        if (key != 0 && !((key >= 'a' && key <= 'z') || (key >= '0' && key <= '9'))) {
            fuzz::Fail("an accelerator that no key gives");
        }
        if (ReadableText(buttons[i].text).size() > buttons[i].text.size()) {
            fuzz::Fail("the readable text grew");
        }
    }
    const int defaultButton = input.Byte() % 6;
    const int yes = input.Byte() % 6;
    const int no = input.Byte() % 6;
    const size_t count = input.Byte();
    const std::string_view line = input.Rest();

    std::string_view payload;
    ClassifyLine(line, payload);
    if (!payload.empty() && (payload.data() < line.data() ||
                             payload.data() + payload.size() > line.data() + line.size())) {
        fuzz::Fail("the payload is not a view into the line");
    }
    const int pressed = ButtonForAnswer(payload, buttons, defaultButton, yes, no);
    if (pressed < 0 || pressed > 5) {
        fuzz::Fail("an answer pressed a button that is not there");
    }
    if (ChoiceNumber(payload, count) > count) {
        fuzz::Fail("a choice past the count");
    }
    return 0;
}

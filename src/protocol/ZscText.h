#pragma once

#include <cstddef>
#include <string>

#include "platform/UnicodeText.h"

// Text fields of the control records: UTF-16, zero-terminated inside a fixed number of units.
// The program's own strings are UTF-8 (platform/UnicodeText.h converts).
namespace quvo {

// Copies `text` into a field of `units` units and terminates it; the rest of the field is
// zeroed. False (field all zero) when the text and its terminator do not fit or the text holds
// a zero unit.
bool StoreWireText(const std::u16string& text, char16_t* field, size_t units);
// The field's text up to its terminator. False when the field has no terminator.
bool LoadWireText(const char16_t* field, size_t units, std::u16string& text);

}  // namespace quvo

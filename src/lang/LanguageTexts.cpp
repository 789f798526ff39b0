#include "lang/LanguageTexts.h"

#include <tinyxml.h>

#include <charconv>
#include <cstdlib>
#include <string_view>

#include "platform/UnicodeText.h"

namespace quvo {
namespace {

// All direct text (and CDATA) children, so that a comment before the text does not hide it.
std::string ElementText(const TiXmlElement& element) {
    std::string text;
    for (const TiXmlNode* node = element.FirstChild(); node != nullptr;
         node = node->NextSibling()) {
        if (const TiXmlText* part = node->ToText(); part != nullptr) {
            text += part->Value();
        }
    }
    return text;
}

// The whole value must be a decimal int, blanks around it allowed: "12abc" is not an id.
bool IntAttribute(const TiXmlElement& element, const char* name, int& value) {
    const char* raw = element.Attribute(name);
    if (raw == nullptr) {
        return false;
    }
    std::string_view text(raw);
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    if (text.starts_with('+')) {
        text.remove_prefix(1);
        if (text.starts_with('-')) {
            return false;
        }
    }
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    return !text.empty() && status == std::errc() && end == text.data() + text.size();
}

}  // namespace

void LanguageTexts::Clear() {
    keyed.clear();
    commands.clear();
    tooltips.clear();
}

void CollectLanguageTexts(const TiXmlElement& root, LanguageTexts& texts) {
    const TiXmlElement* strings = root.FirstChildElement("STRINGS");
    if (strings == nullptr) {
        return;
    }
    for (const TiXmlElement* element = strings->FirstChildElement(); element != nullptr;
         element = element->NextSiblingElement()) {
        std::wstring text = Utf8ToWide(ElementText(*element));
        if (element->FirstAttribute() == nullptr) {
            texts.keyed.emplace(Utf8ToWide(element->Value()), std::move(text));
            continue;
        }
        int id = 0;
        if (!IntAttribute(*element, "ID", id)) {
            continue;
        }
        int tooltip = 0;
        if (IntAttribute(*element, "tooltip", tooltip)) {
            texts.tooltips.emplace(id, std::move(text));
        } else {
            texts.commands.emplace(id, std::move(text));
        }
    }
}

bool ReadLanguageInfo(const TiXmlElement& root, uint16_t& langId, std::wstring& name) {
    const TiXmlElement* info = root.FirstChildElement("INFO");
    if (info == nullptr) {
        return false;
    }
    const TiXmlElement* id = info->FirstChildElement("LANGID");
    const TiXmlElement* language = info->FirstChildElement("LANGUAGE");
    if (id == nullptr || language == nullptr) {
        return false;
    }
    // atoi without its undefined overflow: strtol saturates, and the cut keeps the low bits.
    langId = static_cast<uint16_t>(std::strtol(ElementText(*id).c_str(), nullptr, 10));
    name = Utf8ToWide(ElementText(*language));
    return true;
}

}  // namespace quvo

#include "crypto_test_support.h"

#include <cctype>
#include <fstream>
#include <random>

#include "crypto/VolumeStatus.h"

namespace quvo::test {

namespace {

std::string_view Trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

}  // namespace

Bytes FromHex(std::string_view hex) {
    Bytes bytes;
    int high = -1;
    for (char c : hex) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            continue;
        }
        const int digit = std::isdigit(static_cast<unsigned char>(c))
                              ? c - '0'
                              : std::tolower(static_cast<unsigned char>(c)) - 'a' + 10;
        if (high < 0) {
            high = digit;
        } else {
            bytes.push_back(static_cast<uint8_t>(high << 4 | digit));
            high = -1;
        }
    }
    return bytes;
}

Bytes RandomBytes(size_t size, uint32_t seed) {
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (uint8_t& byte : bytes) {
        byte = static_cast<uint8_t>(generator());
    }
    return bytes;
}

Bytes BytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

Bytes DecodeField(std::string_view value) {
    Bytes bytes;
    size_t repeat = 1;
    value = Trim(value);
    while (!value.empty()) {
        Bytes piece;
        if (value.front() == '"') {
            const size_t end = value.find('"', 1);
            piece = BytesOf(value.substr(1, end - 1));
            value.remove_prefix(end == std::string_view::npos ? value.size() : end + 1);
        } else {
            const size_t end = value.find_first_of(" \t\"");
            std::string_view token = value.substr(0, end);
            value.remove_prefix(end == std::string_view::npos ? value.size() : end);
            if (token.size() > 1 && token.front() == 'r' &&
                std::isdigit(static_cast<unsigned char>(token[1]))) {
                repeat = std::stoul(std::string(token.substr(1)));
                value = Trim(value);
                continue;
            }
            if (token.size() > 1 && token[0] == '0' && (token[1] == 'x' || token[1] == 'X')) {
                token.remove_prefix(2);
            }
            piece = FromHex(token);
        }
        for (size_t i = 0; i < repeat; ++i) {
            bytes.insert(bytes.end(), piece.begin(), piece.end());
        }
        repeat = 1;
        value = Trim(value);
    }
    return bytes;
}

std::vector<VectorFields> ReadVectorFile(const std::string& file, const std::string& name) {
    std::ifstream in(kVectorDirectory + file);
    std::vector<VectorFields> tests;
    VectorFields fields;
    std::string line;
    std::string field;  // the field a continued line belongs to
    while (std::getline(in, line)) {
        // Sections are separated by truly blank lines; a line holding only a comment is not one.
        if (Trim(line).empty()) {
            fields.clear();
            field.clear();
            continue;
        }
        std::string_view text(line);
        text = text.substr(0, text.find('#'));
        const bool continued = !Trim(text).empty() && Trim(text).back() == '\\';
        if (continued) {
            text = Trim(text);
            text.remove_suffix(1);
        }
        if (!field.empty()) {
            std::string& value = fields[field];
            value += ' ';
            value += Trim(text);
        } else if (const size_t colon = text.find(':'); colon != std::string_view::npos) {
            const std::string key(Trim(text.substr(0, colon)));
            fields[key] = std::string(Trim(text.substr(colon + 1)));
            if (key == "Test" && fields["Name"] == name) {
                tests.push_back(fields);
            }
            field = continued ? key : std::string();
            continue;
        }
        if (!continued) {
            field.clear();
        }
    }
    return tests;
}

ContextPtr MakeXtsContext(int algorithm, const Bytes& keyMaterial) {
    ContextPtr context(AllocVolumeContext());
    if (context == nullptr ||
        InitContextKeys(*context, algorithm, MODE_XTS, keyMaterial.data()) != VS_OK) {
        return nullptr;
    }
    return context;
}

}  // namespace quvo::test

#include "platform/Profile.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <sstream>
#include <vector>

#include "platform/FileIo.h"
#include "platform/TextFile.h"

namespace quvo {
namespace {

constexpr char kFileName[] = "quvo.ini";

using SectionMap = std::map<std::string, std::map<std::string, std::string>>;

std::string ConfigHome() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    if (config != nullptr && config[0] == '/') {
        return config;
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] == '/') {
        return std::string(home) + "/.config";
    }
    const passwd* user = ::getpwuid(::geteuid());
    if (user != nullptr && user->pw_dir != nullptr && user->pw_dir[0] == '/') {
        return std::string(user->pw_dir) + "/.config";
    }
    return ".config";
}

std::string Folder(const std::string& path) {
    return path.substr(0, path.rfind('/'));
}

// One line per value, so nothing may break a line or be read back as another element.
bool IsStorable(const std::string& section, const std::string& name, const std::string& value) {
    const auto clean = [](const std::string& text) {
        return text.find_first_of("\r\n") == std::string::npos;
    };
    const std::string trimmedName = TrimText(name);
    return clean(section) && clean(name) && clean(value) && !section.empty() &&
           section.find(']') == std::string::npos && TrimText(section) == section &&
           !trimmedName.empty() && trimmedName == name && name.find('=') == std::string::npos &&
           name[0] != '[' && name[0] != ';' && name[0] != '#' && TrimText(value) == value;
}

// Reads the file into `sections`; a missing file is an empty profile. False (errno set) only
// when an existing file cannot be read, so that a rewrite never drops what it could not see.
bool LoadSections(const std::string& path, SectionMap& sections) {
    std::string text;
    if (!ReadTextFile(path, text)) {
        return errno == ENOENT;
    }
    std::istringstream lines(text);
    std::string line;
    std::string section;
    bool inSection = false;
    while (std::getline(lines, line)) {
        const std::string trimmed = TrimText(line);
        if (trimmed.empty() || trimmed[0] == ';' || trimmed[0] == '#') {
            continue;
        }
        if (trimmed.front() == '[') {
            inSection = trimmed.back() == ']' && trimmed.size() > 2;
            if (inSection) {
                section = trimmed.substr(1, trimmed.size() - 2);
            }
            continue;
        }
        const size_t equals = trimmed.find('=');
        if (!inSection || equals == std::string::npos || equals == 0) {
            continue;  // a value outside any section, or no name
        }
        sections[section][TrimText(trimmed.substr(0, equals))] =
            TrimText(trimmed.substr(equals + 1));
    }
    return true;
}

std::string Render(const SectionMap& sections) {
    std::string text;
    for (const auto& [section, values] : sections) {
        if (!text.empty()) {
            text += '\n';
        }
        text += "[" + section + "]\n";
        for (const auto& [name, value] : values) {
            text += name + "=" + value + "\n";
        }
    }
    return text;
}

// Missing folders of the profile are made private: the file may hold the user's choices.
bool MakeFolders(const std::string& folder) {
    size_t end = 0;
    while (end != std::string::npos) {
        end = folder.find('/', end + 1);
        const std::string prefix = folder.substr(0, end);
        if (prefix.empty() || prefix.back() == '/') {
            continue;
        }
        if (::mkdir(prefix.c_str(), 0700) != 0 && errno != EEXIST) {
            return false;
        }
    }
    return true;
}

// A reader sees the old file or the new one, never a part.
bool ReplaceProfile(const std::string& path, const std::string& text) {
    return MakeFolders(Folder(path)) && ReplaceFile(path, text, 0600);
}

}  // namespace

Profile::Profile(std::string key) : m_path(ConfigHome() + "/" + key + "/" + kFileName) {}

Profile::Sections Profile::Load() const {
    Sections sections;
    LoadSections(m_path, sections);
    return sections;
}

std::string Profile::GetString(const std::string& section, const std::string& name,
                               const std::string& fallback) const {
    const Sections sections = Load();
    const auto found = sections.find(section);
    if (found == sections.end()) {
        return fallback;
    }
    const auto value = found->second.find(name);
    return value == found->second.end() ? fallback : value->second;
}

int Profile::GetInt(const std::string& section, const std::string& name, int fallback) const {
    const std::string text = GetString(section, name, std::string());
    int value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || status != std::errc() || end != text.data() + text.size()) {
        return fallback;
    }
    return value;
}

bool Profile::SetString(const std::string& section, const std::string& name,
                        const std::string& value) {
    if (!IsStorable(section, name, value)) {
        errno = EINVAL;
        return false;
    }
    Sections sections;
    if (!LoadSections(m_path, sections)) {
        return false;
    }
    sections[section][name] = value;
    return ReplaceProfile(m_path, Render(sections));
}

bool Profile::SetInt(const std::string& section, const std::string& name, int value) {
    return SetString(section, name, std::to_string(value));
}

}  // namespace quvo

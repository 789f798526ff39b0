#include <sys/stat.h>
#include <tinyxml.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "lang/EmbeddedLanguageFiles.h"
#include "lang/LanguageCommands.h"
#include "lang/LanguageFileReader.h"
#include "lang/LanguageManager.h"
#include "log/Log.h"
#include "platform/Environment.h"
#include "platform/FileIo.h"
#include "platform/TextFile.h"

namespace quvo {
namespace {

constexpr char kDirectoryName[] = "langxmls";
constexpr char kPattern[] = ".lng.xml";  // the suffix of "*.lng.xml"
constexpr char kRootElement[] = "KORALANGUAGE";

// After a deletion that may have left something behind: still a real directory of ours.
bool IsOwnDirectory(const std::string& path) {
    struct stat info;
    return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid();
}

}  // namespace

bool GetLanguageDirectory(std::string& path, std::string& error) {
    std::string temporary;
    if (!GetPrivateTempDirectory(temporary, error)) {
        return false;
    }
    path = temporary + "/" + kDirectoryName;
    return true;
}

bool CLanguageManger::ExtractLanguageFiles() {
    std::string directory;
    std::string error;
    if (!GetLanguageDirectory(directory, error)) {
        LogAt(LOG_ERROR, "Language files not extracted: %s", error.c_str());
        return false;
    }
    std::error_code ignored;
    if (!IsOwnDirectory(directory)) {
        // A link or anything else in the folder's place goes, never what a link points to.
        std::filesystem::remove_all(directory, ignored);
        if (::mkdir(directory.c_str(), 0700) != 0 &&
            !(errno == EEXIST && IsOwnDirectory(directory))) {
            LogAt(LOG_ERROR, "Cannot create %s: %s", directory.c_str(), std::strerror(errno));
            return false;
        }
    }
    // Whatever else was there goes, files copied in by hand included; failures stay silent.
    // The embedded files themselves are replaced whole below rather than removed first, so
    // that another instance reading one meanwhile finds the old file or the new one.
    const auto& files = EmbeddedLanguageFiles();
    for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
        const std::string name = entry.path().filename().string();
        if (std::none_of(files.begin(), files.end(), [&name](const EmbeddedLanguageFile& file) {
                return name == file.fileName;
            })) {
            std::filesystem::remove_all(entry.path(), ignored);
        }
    }
    for (const EmbeddedLanguageFile& file : files) {
        const std::string path = directory + "/" + file.fileName;
        const std::string_view bytes(reinterpret_cast<const char*>(file.bytes.data()),
                                     file.bytes.size());
        if (!ReplaceFile(path, bytes, 0600)) {
            LogAt(LOG_ERROR, "Cannot write %s: %s", path.c_str(), std::strerror(errno));
        }
    }
    return true;
}

bool CLanguageManger::ScanLanguageFiles() {
    LanguageList found;
    std::string directory;
    std::string error;
    const bool haveDirectory = GetLanguageDirectory(directory, error);
    if (haveDirectory) {
        // Sorted, so which of two files with one language wins does not depend on the disk.
        for (const std::string& name : ListDirectory(directory)) {
            if (!name.ends_with(kPattern)) {
                continue;
            }
            const std::string path = directory + "/" + name;
            struct stat info;
            if (::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
                continue;
            }
            TiXmlDocument document;
            if (!ReadLanguageDocument(path, document, error)) {
                ReportLanguageFileError(error);
                continue;
            }
            const TiXmlElement* root = document.RootElement();
            uint16_t langId = 0;
            std::wstring languageName;
            if (root->ValueStr() != kRootElement ||
                !ReadLanguageInfo(*root, langId, languageName) || langId == 0) {
                continue;
            }
            found[langId] = LanguageInfo{CommandFromLangId(langId), path, languageName};
        }
    } else {
        LogAt(LOG_ERROR, "Language files not listed: %s", error.c_str());
    }
    std::lock_guard<std::mutex> guard(m_lock);
    m_languages = std::move(found);
    return haveDirectory;
}

}  // namespace quvo

#include "disk/ProgramFiles.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace quvo {
namespace {

namespace fs = std::filesystem;

// Everything below `folder` (relative to `base`), sorted, each folder before its contents.
void ListFolder(const fs::path& base, const fs::path& folder, std::vector<ProgramPart>& parts) {
    std::error_code error;
    std::vector<fs::directory_entry> entries;
    for (fs::directory_iterator it(base / folder, error), end; !error && it != end;
         it.increment(error)) {
        entries.push_back(*it);
    }
    std::sort(entries.begin(), entries.end(),
              [](const auto& a, const auto& b) { return a.path() < b.path(); });
    for (const fs::directory_entry& entry : entries) {
        const fs::path relative = folder / entry.path().filename();
        const fs::file_status status = entry.symlink_status(error);
        if (fs::is_directory(status)) {
            parts.push_back({relative.string(), true, 0});
            ListFolder(base, relative, parts);
        } else if (fs::is_regular_file(status)) {
            parts.push_back({relative.string(), false, entry.file_size(error)});
        }
    }
}

// A word for the shell: in single quotes, each quote closed, escaped and reopened.
std::string ShellWord(const std::string& text) {
    std::string word = "'";
    for (const char c : text) {
        word += c == '\'' ? std::string("'\\''") : std::string(1, c);
    }
    return word + "'";
}

// One argument of a desktop entry's Exec key: double-quoted with its own escapes, a literal
// percent doubled, then the backslashes escaped once more as every string value's are.
std::string ExecArgument(const std::string& text) {
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += "\\";
        }
        quoted += c == '%' ? std::string("%%") : std::string(1, c);
    }
    quoted += "\"";
    std::string value;
    for (const char c : quoted) {
        value += c == '\\' ? std::string("\\\\") : std::string(1, c);
    }
    return value;
}

// A name on one line of a desktop entry.
std::string EntryValue(const std::string& text) {
    std::string value;
    for (const char c : text) {
        value += c == '\n' || c == '\r' ? ' ' : c;
    }
    return value;
}

constexpr char kLauncher[] = R"(#!/bin/sh
# Starts the program from this folder out of the user's private temporary folder: there it
# has its execute bit (this share may be mounted without any), and the stick it came from is
# free to change while it runs. Run as: sh @LAUNCHER@ [ARGUMENTS]
name=@NAME@
bundle=@BUNDLE@
here=$(dirname -- "$0")

# The folder the program itself takes as its temporary folder: quvo-UID under an absolute
# $TMPDIR, else under /tmp; a real folder of this user that nobody else may enter.
base=${TMPDIR:-/tmp}
case $base in /*) ;; *) base=/tmp ;; esac
while [ "${#base}" -gt 1 ] && [ "${base%/}" != "$base" ]; do base=${base%/}; done
[ "$base" = / ] && base=
dir=$base/quvo-$(id -u)
if [ ! -e "$dir" ] && [ ! -L "$dir" ]; then
    mkdir -m 700 -- "$dir" || exit 1
fi
if [ -L "$dir" ] || [ ! -d "$dir" ] || [ ! -O "$dir" ]; then
    echo "$dir is not a folder of this user; not starting." >&2
    exit 1
fi
case $(ls -ld -- "$dir") in
d???------*) ;;
*)
    echo "$dir is open to other users (it must be 0700); not starting." >&2
    exit 1
    ;;
esac

# New files, not rewritten ones: a copy still running keeps the files it has open.
rm -f -- "$dir/$name" || exit 1
cp -- "$here/$name" "$dir/$name" || exit 1
chmod 700 -- "$dir/$name" || exit 1
rm -rf -- "${dir:?}/$bundle" || exit 1
if [ -d "$here/$bundle" ]; then
    cp -R -- "$here/$bundle" "$dir/$bundle" || exit 1
fi
# The bundled window kit takes its plugins from the bundle only.
unset QT_PLUGIN_PATH QT_QPA_PLATFORM_PLUGIN_PATH
exec "$dir/$name" "$@"
)";

void Replace(std::string& text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
        text.replace(at, from.size(), to);
        at += to.size();
    }
}

}  // namespace

std::string FileNamePart(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::vector<ProgramPart> ListProgramParts(const std::string& executable) {
    struct stat info {};
    if (::stat(executable.c_str(), &info) != 0) {
        return {};
    }
    if (!S_ISREG(info.st_mode)) {
        errno = EINVAL;
        return {};
    }
    std::vector<ProgramPart> parts{
        {FileNamePart(executable), false, static_cast<uint64_t>(info.st_size)}};
    const fs::path folder = fs::path(executable).parent_path();
    std::error_code error;
    if (fs::is_directory(fs::symlink_status(folder / kProgramBundleFolder, error))) {
        parts.push_back({kProgramBundleFolder, true, 0});
        ListFolder(folder, kProgramBundleFolder, parts);
    }
    return parts;
}

std::string LauncherName(const std::string& programName) {
    return programName + ".sh";
}

std::string LauncherText(const std::string& programName) {
    std::string text = kLauncher;
    Replace(text, "@LAUNCHER@", LauncherName(programName));
    Replace(text, "@NAME@", ShellWord(programName));
    Replace(text, "@BUNDLE@", ShellWord(kProgramBundleFolder));
    return text;
}

std::string DesktopEntryName(const std::string& programName) {
    return programName + ".desktop";
}

std::string DesktopEntryText(const std::string& programName) {
    // %k is this entry's own path: the launcher lies beside it, wherever the share is mounted.
    const std::string command = "exec sh \"${0%/*}\"/" + ShellWord(LauncherName(programName));
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=" +
           EntryValue(programName) +
           "\n"
           "Comment=Starts the program on this stick\n"
           "Exec=sh -c " +
           ExecArgument(command) +
           " %k\n"
           "Terminal=false\n"
           "Categories=Utility;Security;\n";
}

uint64_t ProgramCopyBytes(const std::string& executable) {
    const std::vector<ProgramPart> parts = ListProgramParts(executable);
    if (parts.empty()) {
        return 0;
    }
    const std::string name = parts.front().path;
    uint64_t bytes = LauncherText(name).size() + DesktopEntryText(name).size();
    for (const ProgramPart& part : parts) {
        bytes += part.size;
    }
    return bytes;
}

}  // namespace quvo

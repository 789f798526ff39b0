#pragma once

#include <string>
#include <string_view>

// Files for the harnesses whose code under test reads from a path.
namespace quvo::fuzz {

// A private folder made on first use, the same for the whole run (removed at exit).
const std::string& ScratchFolder();
// Replaces the file at `path` with `bytes`; fails the run when it cannot.
void WriteWholeFile(const std::string& path, std::string_view bytes);

}  // namespace quvo::fuzz

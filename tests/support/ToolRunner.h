// The programs the tests ask from outside (fsck.fat, mtools, ntfs tools, mount, chattr ...):
// found and run in one way by every test.
#pragma once

#include <string>
#include <vector>

namespace quvo::test {

// The full path of an installed program (PATH, then the system folders), or "".
std::string FindTool(const std::string& name);
bool ToolPresent(const std::string& name);

struct ToolResult {
    int exitCode = -1;   // -1 when it did not exit normally; 127 when it could not start
    std::string output;  // standard output and standard error together
};
// Runs a program without a shell, with nothing on its standard input. A bare name is found
// as FindTool finds it.
ToolResult RunTool(const std::vector<std::string>& argv);
// The same, for a caller that wants the exit status as the result; `output` may be null.
int RunTool(const std::vector<std::string>& argv, std::string* output);

}  // namespace quvo::test

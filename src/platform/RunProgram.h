#pragma once

#include <string>
#include <vector>

// Outside programs (mkntfs, ntfslabel, fusermount3) run as a child of ours.
namespace quvo {

// Runs a program with its arguments exactly as given, looked up in PATH, with no shell in
// between; standard input is /dev/null and no signal is blocked in it, whatever this thread
// blocks. What it prints, on standard output and error, goes to `output` when one is given,
// else nowhere (never to the user's terminal, in the middle of a progress bar). Its exit status;
// -1 with errno set when it cannot be started, or when it does not end by itself.
int RunProgram(const std::vector<std::string>& arguments, std::string* output = nullptr);

// Each line of a program's output as a log line "<program>: <line>" at `level`.
void LogProgramOutput(int level, const char* program, const std::string& output);

}  // namespace quvo

#pragma once

#include <string>
#include <vector>

// Running from the temporary directory instead of the stick the program is about to change.
namespace quvo {

enum class RelaunchDecision {
    Stay,      // run here
    Relaunch,  // copy the program to the temporary directory and run the copy
};

// Relaunch only when the program's file lies on a USB device (or that cannot be told), it
// does not run from the temporary directory already (the launcher on the share starts it
// there), and the temporary directory is known
// to lie elsewhere than on a USB device: otherwise the copy would relaunch itself again.
RelaunchDecision DecideRelaunch(const std::string& executable, const std::string& tempDirectory);

// Copies `executable` to `tempDirectory` under its own file name (replacing an older copy),
// with the portable form's folder of libraries when one lies beside it, and executes the copy
// with `arguments` (argv[0] first). Returns only on failure, with errno.
void RelaunchCopy(const std::string& executable, const std::string& tempDirectory,
                  const std::vector<std::string>& arguments);

}  // namespace quvo

#pragma once

#include <string>
#include <vector>

namespace quvo {

// Starts `arguments[0]` (looked up in PATH when it holds no slash) with `arguments`, detached
// from this process: a session of its own, standard streams on /dev/null, none of our other
// descriptors, and handed to init at once, so it is never our child. No shell is involved.
// 0, or the errno of the failed start, exec included.
int SpawnDetached(const std::vector<std::string>& arguments);

}  // namespace quvo

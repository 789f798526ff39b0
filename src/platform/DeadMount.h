#pragma once

#include <string>

// FUSE mounts whose server is gone.
namespace quvo {

// Unmounts whatever is mounted at `path` lazily (umount2 for root, fusermount3 otherwise).
// 0 or an errno value.
int DetachMount(const std::string& path);

// A folder left behind as a dead FUSE mount by a server that was killed is unmounted, so that
// nothing that looks at it hangs or fails. True when `path` needed it.
bool ClearDeadMount(const std::string& path);

}  // namespace quvo

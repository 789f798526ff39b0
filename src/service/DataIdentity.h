#pragma once

#include <sys/types.h>

// What data a mount's descriptor reaches, whatever name opened it: an image file and a loop
// device over it are the same data, and so are two device nodes of one block device.
namespace quvo {

struct DataIdentity {
    dev_t device = 0;  // a file's file system, or a block device's own number
    ino_t inode = 0;   // a file's inode; 0 for a block device that is not a loop device

    bool operator==(const DataIdentity&) const = default;
};

// The identity of the open file or block device `fd`; for a bound loop device, that of its
// backing file. 0, or the errno of the failed query.
int IdentifyData(int fd, DataIdentity& identity);

}  // namespace quvo

#pragma once

#include <cstddef>
#include <cstdint>

// Copies bytes that another processor works on next without bringing the destination into this
// processor's cache first. A buffer the cipher helpers last sealed and wrote out sits in their
// caches; an ordinary copy into it took 45-160 us per MiB here, fetching every line, a streaming
// one about 40.
namespace quvo {

// Copies `length` bytes of `source` to `destination`, which must not overlap. Where streaming
// stores exist, they write every whole 16-byte block of a 16-byte-aligned destination; the rest
// is copied as usual. Either way the bytes are in place for any thread once it returns.
void StreamCopy(uint8_t* destination, const uint8_t* source, size_t length);

}  // namespace quvo

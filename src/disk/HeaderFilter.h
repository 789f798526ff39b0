#pragma once

#include <cstdint>

// A cheap test that rules out sectors that cannot hold a volume header before any key is
// derived. A header is 64 bytes of random salt and 448 bytes of ciphertext: it looks like
// random bytes.
namespace quvo {

// The most times one byte value may occur among a header's 512 bytes. In a random sector
// each value is expected twice; that some value occurs more than 24 times has probability
// below 5 * 10^-17 (the binomial tail P(X > 24), X ~ B(512, 1/256), is 1.9 * 10^-19, times
// 256 values), so a real header is never turned away in practice. All-zero and unwritten
// sectors, FAT structures, text and most uncompressed file data fail it at once.
constexpr int HEADER_FILTER_MAX_REPEATS = 24;

// False when the 512 bytes at `sector` cannot be a volume header.
bool MayBeVolumeHeader(const uint8_t* sector);

}  // namespace quvo

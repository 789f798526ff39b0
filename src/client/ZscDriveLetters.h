#pragma once

#include <cstdint>

// The letters the service has mounted, mirrored into the platform's drive mask.
namespace quvo {

// Asks the service for its mounted drives and hands them to the letter table. Without an
// answer, `added` letters are put in and `removed` ones taken out of the last known set.
void RefreshServiceDriveLetters(uint32_t added = 0, uint32_t removed = 0);

}  // namespace quvo

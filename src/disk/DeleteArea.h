#pragma once

#include <cstdint>

// Deleting the encrypt area on the disk side: the record made invalid, then the whole stick
// repartitioned as one share partition. Nothing is written before the share volume is known
// to be free, and a repartition that fails before its format began is undone, so that a
// failure never leaves an intact area without its record.
namespace quvo {

enum class DeleteOutcome {
    Deleted,
    NothingChanged,  // the stick is as it was: the area still opens
    HalfDone,        // the format had begun: the record is gone, a repair search finds the area
};

// UI thread; S: must be dismounted. Reports failures only through the outcome and errno.
DeleteOutcome DeleteEncryptArea(char letter);

// Re-creation's first step, with the same care: the old record made invalid before the stick
// is repartitioned with a share of `shareSize` bytes, so that a stop at any later step leaves
// no record naming an area the new share or the new area now overlaps. Deleted: the record is
// gone and the new share formatted. Format worker thread; S: must be dismounted.
DeleteOutcome RepartitionWithoutRecord(char letter, uint64_t shareSize);

}  // namespace quvo

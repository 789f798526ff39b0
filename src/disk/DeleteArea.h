#pragma once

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

}  // namespace quvo

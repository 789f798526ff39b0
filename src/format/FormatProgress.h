#pragma once

#include <cstdint>
#include <functional>

// Progress of a format run, in ten-thousandths of the total. The total is process-wide: one
// format at a time. It goes to the window set as the progress target, else to the active
// front end's message sink.
namespace quvo {

// The window messages of a format run: progress from here, the result from the format
// worker to its dialog.
enum : uint32_t {
    WM_APP = 0x8000,
    WM_FORMAT_PROGRESS_INIT = WM_APP + 1,  // wParam: low 32 bits of the total sector count
    WM_FORMAT_PROGRESS = WM_APP + 2,       // wParam: sectors done × 10000 / total
    WM_FORMAT_FAILED = WM_APP + 3,         // wParam: status; lParam: the error number
    WM_FORMAT_SUCCEEDED = WM_APP + 4,
};

// Sends `msg` with `wParam` (lParam 0) to the window that shows the progress and returns
// once it has been handled.
using FormatProgressTarget = std::function<void(uint32_t msg, uint64_t wParam)>;
// Set before the format worker starts; an empty function goes back to the message sink.
void SetFormatProgressTarget(FormatProgressTarget target);

// Remembers `totalSectors` and starts a new progress run of that many sectors.
void ReportProgressStart(uint64_t totalSectors);
// Reports `sectorsDone` × 10000 / total (truncated). Nothing while no total is set.
void ReportProgress(uint32_t sectorsDone);

}  // namespace quvo

#include "format/NtfsFormat.h"

#include <cerrno>
#include <string>
#include <vector>

#include "client/ZscClient.h"
#include "log/Log.h"
#include "platform/Environment.h"
#include "platform/Messages.h"
#include "platform/RunProgram.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

constexpr uint64_t kLargeNtfsDataArea = 1ull << 41;  // 2 TiB

void ShowKeyTextBox(const char* key) {
    ShowError(MessageText::Fixed(KeyText(key)));
}

}  // namespace

int FormatNtfsDrive(int driveNumber, uint32_t clusterSize) {
    const std::string view = RuntimeDirectory() + "/blk/" + static_cast<char>('A' + driveNumber);
    // The geometry is given so that mkntfs does not guess it for a file; nothing boots from
    // an encrypt area.
    std::vector<std::string> arguments = {"mkntfs", "-Q", "-F", "-q", "-s", "512",
                                          "-p",     "0",  "-S", "63", "-H", "255"};
    const uint32_t clusterBytes = (clusterSize & 0xFFFFFF) * 512;
    if (clusterBytes != 0) {
        arguments.push_back("-c");
        arguments.push_back(std::to_string(clusterBytes));
    }
    arguments.push_back(view);
    std::string output;
    const int status = RunProgram(arguments, &output);
    const int error = errno;
    LogProgramOutput(status == 0 ? LOG_INFO : LOG_ERROR, "mkntfs", output);
    if (status != 0) {
        LogAt(LOG_ERROR, "mkntfs on %s failed:%d (errno %d)", view.c_str(), status, error);
        return 0;
    }
    return 1;
}

int FormatNtfsStep(const FormatParams& params) {
    const int drive = LastFreeDrive();
    if (drive < 0) {
        ShowKeyTextBox("FORMAT_NTFS_STOP");
        return VS_NO_DRIVE_LETTER;
    }
    MountOptions options{};
    options.preserveTimestamps = 1;
    int returnCode = 0;
    if (ZscSendMount(nullptr, drive, params.path.c_str(), params.password, 0, 0, options, 0,
                     params.headerOffset, &returnCode) < 1) {
        return VS_TEMP_MOUNT_FAILED;
    }
    const bool formatted = FormatNtfsDrive(drive, params.clusterSize) == 1;
    if (ZscUnmountRequest(nullptr, drive, 0, &returnCode) == 0) {
        ShowKeyTextBox("CANT_DISMOUNT_VOLUME");
    }
    if (!formatted) {
        if (VolumeDataAreaSize(params.volumeSize) > kLargeNtfsDataArea) {
            ShowKeyError("FORMAT_NTFS_FAILED");
        }
        return VS_REPORTED;
    }
    return VS_OK;
}

}  // namespace quvo

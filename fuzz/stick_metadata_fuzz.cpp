// A stick's metadata: an image of the input's size made the only stick of the drive table,
// whose partition table, disk-information record (sector 1 and its copy in the last sector)
// and settings block (sector 2 and its copy in sector N - 2) are read as an open does. The
// settings block is encrypted under the stick's key; the input may give its plaintext, which
// the harness encrypts, so that what lies behind the cipher gets explored too.
#include <fcntl.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "disk/DiskInfo.h"
#include "disk/Partition.h"
#include "disk/PartitionHint.h"
#include "disk/UsbDisk.h"
#include "platform/DriveTable.h"
#include "platform/Messages.h"
#include "settings/ConfigRecord.h"
#include "settings/SettingsBlock.h"
#include "settings/SettingsCipher.h"

namespace {

constexpr uint32_t kMinSectors = 6;
constexpr uint32_t kMaxSectors = 1u << 23;  // 4 GiB, sparse
constexpr char kSerial[] = "0123ABCD";

// Messages go nowhere: the harness has no one to show them to.
class SilentSink final : public quvo::IMessageSink {
  public:
    int Show(quvo::MessageKind, const quvo::MessageText&) override { return quvo::IDNO; }
    void ShowKeyMessage(quvo::MessageKind, const std::string&) override {}
    void ProgressStart(uint64_t) override {}
    void Progress(uint32_t) override {}
};

// The input's bytes for `sectors` sectors, zeros where it ends; the settings sector it holds
// encrypted first when asked.
std::vector<uint8_t> Sectors(quvo::fuzz::FuzzInput& input, size_t sectors, int settingsIndex,
                             bool encrypt) {
    std::vector<uint8_t> bytes = input.Bytes(sectors * 512);
    bytes.resize(sectors * 512, 0);
    if (encrypt) {
        uint8_t* block = bytes.data() + settingsIndex * 512;
        quvo::SettingsEncrypt(quvo::g_deviceId, block, block, 512);
    }
    return bytes;
}

void WriteAt(int fd, uint64_t offset, const std::vector<uint8_t>& bytes) {
    if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
        static_cast<ssize_t>(bytes.size())) {
        quvo::fuzz::Fail("cannot write the stick image");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    static const std::string image = [] {
        static SilentSink sink;
        SetMessageSink(&sink);
        UseSerial(kSerial);
        return fuzz::ScratchFolder() + "/stick.img";
    }();
    fuzz::FuzzInput input(data, size);
    const uint64_t sectors = kMinSectors + input.U32() % kMaxSectors;
    const uint8_t flags = input.Byte();
    const std::vector<uint8_t> head = Sectors(input, 3, 2, (flags & 1) != 0);
    const std::vector<uint8_t> tail = Sectors(input, 2, 0, (flags & 2) != 0);
    {
        const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sectors * 512)) != 0) {
            fuzz::Fail("cannot make the stick image");
        }
        WriteAt(fd, 0, head);
        WriteAt(fd, (sectors - 2) * 512, tail);
        ::close(fd);
    }

    PlatformSettings settings;
    settings.sticks = {{image, kSerial, (flags & 4) != 0}};
    settings.runtimeDir = fuzz::ScratchFolder() + "/run";
    settings.sysRoot = fuzz::ScratchFolder() + "/no-sys";
    settings.mountInfo = fuzz::ScratchFolder() + "/no-mounts";
    static const bool prepared = [&] {
        std::filesystem::create_directories(settings.sysRoot + "/block");
        fuzz::WriteWholeFile(settings.mountInfo, "");
        return true;
    }();
    (void)prepared;
    std::string error;
    if (!InitDriveTable(settings, error) || Disks().empty()) {
        fuzz::Fail("the stick image was not taken");
    }
    const DiskEntry& disk = Disks().front();
    if (disk.volumeOffset > sectors * 512 ||
        disk.volumeLength > sectors * 512 - disk.volumeOffset) {
        fuzz::Fail("the share volume lies outside the disk");
    }

    ShareEntry entry;
    ReadShareEntry(head.data(), entry);
    uint64_t start = 0;
    if (ImpliedEncryptAreaStart(disk.letter, start) && start >= sectors * 512) {
        fuzz::Fail("an implied encrypt area outside the disk");
    }
    DiskInfoRecord record;
    CheckDiskInfo(disk.letter, record);
    if (ReadCfg(disk.letter)) {
        GetPasswordHint(g_config);
    }
    return 0;
}

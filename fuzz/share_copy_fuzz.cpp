// The program's copy into the share partition, as it runs when the share volume is not
// mounted: sector 0's share entry is read and the FAT volume it points at is mounted and
// written through the FAT module. The stick image is built from the input: a sector count,
// then byte patches over zeros (the partition table and the volume alike). The file copied is
// the harness itself; small volumes fill up long before its end.
#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "FuzzInput.h"
#include "disk/CopyToShare.h"
#include "platform/DriveTable.h"

namespace {

constexpr uint32_t kMinSectors = 64;
constexpr uint32_t kMaxSectors = 1u << 16;  // 32 MiB, sparse

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    static const std::string image = fuzz::ScratchFolder() + "/share-stick.img";
    fuzz::FuzzInput input(data, size);
    const uint64_t sectors = kMinSectors + input.U32() % kMaxSectors;
    const int fd = ::open(image.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0 || ::ftruncate(fd, static_cast<off_t>(sectors * 512)) != 0) {
        fuzz::Fail("cannot make the stick image");
    }
    const uint16_t patches = input.U16();
    for (uint16_t i = 0; i < patches && !input.Empty(); ++i) {
        const uint64_t offset = input.U32() % (sectors * 512);
        std::vector<uint8_t> bytes = input.Bytes(input.U16());
        bytes.resize(std::min<uint64_t>(bytes.size(), sectors * 512 - offset));
        if (::pwrite(fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)) !=
            static_cast<ssize_t>(bytes.size())) {
            fuzz::Fail("cannot write the stick image");
        }
    }
    ::close(fd);

    PlatformSettings settings;
    settings.sticks = {{image, "0123ABCD", false}};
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
    CopyAppToShareArea(Disks().front().letter);
    if (std::filesystem::file_size(image) != sectors * 512) {
        fuzz::Fail("the copy wrote past the end of the stick");
    }
    return 0;
}

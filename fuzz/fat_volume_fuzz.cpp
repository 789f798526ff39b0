// The FAT module on a volume from the input: a sparse device (a sector count, then byte
// patches over zeros) is mounted and a sequence of file-system calls decoded from the rest
// runs on it. Faults: a crash, a sanitizer report, a request outside the device, an endless
// walk (the fuzzer's timeout), and a listing that shows a name a lookup cannot find again or
// that the file-system interface cannot pass on.
#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "FuzzInput.h"
#include "MemoryDevice.h"
#include "fat/FatVolume.h"
#include "fat/Utf.h"

namespace quvo::fuzz {
namespace {

// Small enough to keep each run quick, large enough for a FAT32 volume.
constexpr uint32_t kMaxSectors = 1u << 18;
constexpr uint32_t kMaxOperations = 64;
constexpr uint32_t kMaxOffset = 1u << 20;
constexpr uint32_t kMaxTransfer = 1u << 14;

const char* const kNames[] = {
    "a",
    "B.TXT",
    "long file name.txt",
    "dir",
    "Sub Dir",
    "LONGFI~1.TXT",
    "\xC3\x84rger.txt",
    "x.y.z",
    "e",
    "NO NAME",
    "A",
    "b.txt",
};

class Session {
  public:
    Session(fat::FatVolume& volume, FuzzInput& input) : m_volume(volume), m_input(input) {}

    void Run() {
        for (uint32_t i = 0; i < kMaxOperations && !m_input.Empty(); ++i) {
            Step();
        }
        for (const fat::FileHandle handle : m_handles) {
            m_volume.Release(handle);
        }
    }

  private:
    std::string Component() {
        const uint8_t pick = m_input.Byte();
        if (pick == 0xFF) {
            return m_input.ShortText();
        }
        if (pick >= 0x80 && !m_seen.empty()) {
            return m_seen[pick % m_seen.size()];
        }
        return kNames[pick % std::size(kNames)];
    }

    std::string Path() {
        std::string path;
        const uint8_t depth = m_input.Byte() % 4;
        for (uint8_t i = 0; i < depth; ++i) {
            path += "/" + Component();
        }
        return path.empty() ? "/" : path;
    }

    fat::FileHandle Handle() {
        return m_handles.empty() ? m_input.Byte() : m_handles[m_input.Byte() % m_handles.size()];
    }

    uint64_t Offset() {
        const uint32_t value = m_input.U32();
        // Now and then the edge of the largest file, else something near the start.
        return (value & 0xFF) == 0xFF ? 0xFFFFFFFFull - (value >> 8 & 0x3) : value % kMaxOffset;
    }

    int Flags() {
        static const int kAccess[] = {O_RDONLY, O_WRONLY, O_RDWR};
        const uint8_t bits = m_input.Byte();
        return kAccess[bits % 3] | ((bits & 0x04) != 0 ? O_TRUNC : 0) |
               ((bits & 0x08) != 0 ? O_APPEND : 0) | ((bits & 0x10) != 0 ? O_EXCL : 0);
    }

    // Every listed name can be passed on and found again.
    void CheckListing(const std::string& path, const std::vector<fat::DirectoryEntry>& entries) {
        for (const fat::DirectoryEntry& entry : entries) {
            std::u16string units;
            if (entry.name.empty() || entry.name == "." || entry.name == ".." ||
                entry.name.find('/') != std::string::npos ||
                entry.name.find('\0') != std::string::npos ||
                !fat::Utf8ToUtf16(entry.name, units)) {
                Fail("a listed name cannot be passed on");
            }
            fat::FileAttributes attributes;
            if (m_volume.GetAttributes(path + "/" + entry.name, attributes) != 0) {
                Fail("a listed name is not found again");
            }
            if (m_seen.size() < 64) {
                m_seen.push_back(entry.name);
            }
        }
    }

    void Step() {
        fat::FileAttributes attributes;
        fat::FileHandle handle = 0;
        std::vector<uint8_t> buffer;
        switch (m_input.Byte() % 18) {
            case 0: {
                const std::string path = Path();
                std::vector<fat::DirectoryEntry> entries;
                if (m_volume.ReadDirectory(path, entries) == 0) {
                    CheckListing(path == "/" ? "" : path, entries);
                }
                break;
            }
            case 1:
                m_volume.GetAttributes(Path(), attributes);
                break;
            case 2:
            case 3: {
                const bool create = m_input.Byte() % 2 == 0;
                const std::string path = Path();
                const int flags = Flags();
                if ((create ? m_volume.Create(path, flags, handle)
                            : m_volume.Open(path, flags, handle)) == 0) {
                    m_handles.push_back(handle);
                }
                break;
            }
            case 4: {
                handle = Handle();
                const uint64_t offset = Offset();
                buffer.resize(m_input.U16() % kMaxTransfer);
                const int64_t count = m_volume.Read(handle, offset, buffer.data(), buffer.size());
                if (count > static_cast<int64_t>(buffer.size())) {
                    Fail("read more than asked");
                }
                break;
            }
            case 5: {
                handle = Handle();
                const uint64_t offset = Offset();
                buffer.assign(m_input.U16() % kMaxTransfer, m_input.Byte());
                const int64_t count = m_volume.Write(handle, offset, buffer.data(), buffer.size());
                if (count > static_cast<int64_t>(buffer.size())) {
                    Fail("wrote more than asked");
                }
                break;
            }
            case 6:
                m_volume.Truncate(Path(), Offset());
                break;
            case 7:
                handle = Handle();
                m_volume.TruncateHandle(handle, Offset());
                break;
            case 8:
                if (!m_handles.empty()) {
                    const size_t index = m_input.Byte() % m_handles.size();
                    m_volume.Release(m_handles[index]);
                    m_handles.erase(m_handles.begin() + static_cast<std::ptrdiff_t>(index));
                }
                break;
            case 9:
                m_volume.Unlink(Path());
                break;
            case 10:
                m_volume.MakeDirectory(Path());
                break;
            case 11:
                m_volume.RemoveDirectory(Path());
                break;
            case 12: {
                const std::string from = Path();
                const std::string to = Path();
                m_volume.Rename(from, to, m_input.Byte() % 2);
                break;
            }
            case 13: {
                const timespec times[2] = {{static_cast<time_t>(m_input.U32()), UTIME_NOW},
                                           {static_cast<time_t>(m_input.U32()), 0}};
                m_volume.SetTimes(Path(), &times[0], &times[1]);
                break;
            }
            case 14: {
                fat::VolumeStatistics statistics;
                m_volume.StatFs(statistics);
                break;
            }
            case 15:
                m_volume.Sync();
                break;
            case 16: {
                std::vector<uint8_t> label = m_input.Bytes(11);
                label.resize(11, ' ');
                m_volume.SetLabel(label.data());
                m_volume.Label();
                break;
            }
            default:
                handle = Handle();
                m_volume.Flush(handle);
                m_volume.Fsync(handle);
                m_volume.GetHandleAttributes(handle, attributes);
                break;
        }
    }

    fat::FatVolume& m_volume;
    FuzzInput& m_input;
    std::vector<fat::FileHandle> m_handles;
    std::vector<std::string> m_seen;
};

}  // namespace
}  // namespace quvo::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace quvo;
    fuzz::FuzzInput input(data, size);
    fuzz::MemoryDevice device(input.U32() % fuzz::kMaxSectors);
    // Patches: a count, then for each a byte offset, a length and the bytes.
    const uint16_t patches = input.U16();
    for (uint16_t i = 0; i < patches && !input.Empty(); ++i) {
        const uint32_t offset = input.U32();
        const std::vector<uint8_t> bytes = input.Bytes(input.U16());
        device.Fill(offset, bytes.data(), bytes.size());
    }
    fat::MountOptions options;
    options.readOnly = input.Byte() == 1;
    std::unique_ptr<fat::FatVolume> volume;
    if (fat::FatVolume::Mount(device, options, volume) != 0) {
        return 0;
    }
    device.Strict();
    fuzz::Session(*volume, input).Run();
    volume->Unmount();
    return 0;
}

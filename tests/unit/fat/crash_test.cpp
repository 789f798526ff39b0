#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "FatFsTestSupport.h"
#include "ToolRunner.h"

// Interruptions: a device that stops writing after a number of sectors stands in for pulling
// the stick. Whatever was closed and flushed before must be intact when the image is mounted
// afresh, and the checker may find lost clusters but nothing cross-linked or damaged.
namespace quvo::test {
namespace {

// Passes `budget` sectors of writes through, then fails every write (the write that crosses
// the budget reaches the device only in part, as a real interruption would leave it).
class InterruptedDevice final : public fat::BlockDevice {
  public:
    InterruptedDevice(fat::BlockDevice& device, uint64_t budget)
        : m_device(device), m_budget(budget) {}

    int ReadSectors(uint64_t sector, uint32_t count, void* buffer) override {
        return m_device.ReadSectors(sector, count, buffer);
    }
    int WriteSectors(uint64_t sector, uint32_t count, const void* buffer) override {
        const auto passed = static_cast<uint32_t>(std::min<uint64_t>(count, m_budget));
        if (passed > 0) {
            const int rc = m_device.WriteSectors(sector, passed, buffer);
            if (rc != 0) {
                return rc;
            }
        }
        m_budget -= passed;
        m_written += passed;
        return passed == count ? 0 : -EIO;
    }
    int Flush() override { return m_budget > 0 ? m_device.Flush() : -EIO; }
    uint64_t SectorCount() const override { return m_device.SectorCount(); }
    uint64_t Written() const { return m_written; }

  private:
    fat::BlockDevice& m_device;
    uint64_t m_budget;
    uint64_t m_written = 0;
};

// A fixed mix of work, stopped at the first error: files written in pieces, flushed and
// closed, some renamed, truncated, removed, moved into directories. `intact` holds every file
// that was closed and flushed and not touched since, with its bytes.
void Workload(fat::FatVolume& volume, uint32_t clusterBytes,
              std::map<std::string, std::string>& intact) {
    std::mt19937 random(4242);
    auto pick = [&random](size_t count) {
        return std::uniform_int_distribution<size_t>(0, count - 1)(random);
    };
    if (volume.MakeDirectory("/dir") != 0 || volume.MakeDirectory("/dir/deeper") != 0) {
        return;
    }
    const std::vector<std::string> folders = {"/", "/dir/", "/dir/deeper/"};
    for (int i = 0; i < 60; ++i) {
        const std::string path =
            folders[pick(folders.size())] + "file number " + std::to_string(i) + ".bin";
        std::string data(pick(4 * clusterBytes) + 1, '\0');
        for (char& c : data) {
            c = static_cast<char>(random());
        }
        fat::FileHandle handle = 0;
        if (volume.Create(path, O_WRONLY, handle) != 0) {
            return;
        }
        bool ok = true;
        for (size_t done = 0; ok && done < data.size();) {
            const size_t piece = std::min(data.size() - done, pick(clusterBytes) + 1);
            ok = volume.Write(handle, done, data.data() + done, piece) ==
                 static_cast<int64_t>(piece);
            done += piece;
        }
        ok = ok && volume.Fsync(handle) == 0;
        if (volume.Release(handle) != 0 || !ok) {
            return;
        }
        intact[path] = data;

        // Now and then change an earlier file; it is not counted as intact while that runs.
        const auto victim = std::next(intact.begin(), static_cast<long>(pick(intact.size())));
        const std::string old = victim->first;
        std::string kept = victim->second;
        intact.erase(victim);
        switch (pick(5)) {
            case 0: {
                const std::string renamed = folders[pick(folders.size())] + "renamed " +
                                            std::to_string(i) + " with a long name.dat";
                if (volume.Rename(old, renamed, 0) != 0) {
                    return;
                }
                intact[renamed] = kept;
                break;
            }
            case 1:
                if (volume.Unlink(old) != 0) {
                    return;
                }
                break;
            case 2:
                kept.resize(kept.size() / 3);
                if (volume.Truncate(old, kept.size()) != 0) {
                    return;
                }
                intact[old] = kept;
                break;
            default:
                intact[old] = kept;  // left alone
                break;
        }
    }
}

// What the checker may report after an interruption: the clean-shutdown bit left cleared,
// the FSInfo free count left "unknown" (as it is while mounted), clusters no entry owns, the
// last cluster of a file that was being extended, the two FATs differing in a sector that
// was being written. Nothing cross-linked, no damaged entry.
bool Acceptable(const std::string& finding) {
    for (const char* allowed :
         {"Dirty bit is set. Fs was not properly unmounted", " Automatically removing dirty bit.",
          "Free cluster summary uninitialized", "Reclaimed ",
          "FATs differ but appear to be intact.", "  Using first FAT.", "  File size is ",
          "  Truncating file to "}) {
        if (finding.rfind(allowed, 0) == 0) {
            return true;
        }
    }
    return false;
}

class CrashTest : public ::testing::TestWithParam<FatKind> {};

TEST_P(CrashTest, FlushedFilesSurviveAnInterruptionAtAnySector) {
    TempDir dir;
    ASSERT_TRUE(dir.valid());
    // How many sectors the whole workload writes, to spread the interruptions over it.
    uint64_t total = 0;
    {
        FatImage image(dir.File("full.img"), GetParam().sectors);
        ASSERT_TRUE(image.valid());
        const auto device = image.Device();
        InterruptedDevice counting(*device, UINT64_MAX);
        std::unique_ptr<fat::FatVolume> volume;
        ASSERT_EQ(fat::FatVolume::Mount(counting, {}, volume), 0);
        std::map<std::string, std::string> intact;
        Workload(*volume, image.clusterBytes(), intact);
        ASSERT_FALSE(intact.empty());
        total = counting.Written();
    }
    const std::string fsck = FindTool("fsck.fat");
    std::vector<uint64_t> budgets = {0, 1, 2, 3, 5, 8, 13};
    for (uint64_t tenth = 1; tenth < 40; ++tenth) {
        budgets.push_back(total * tenth / 40 + tenth % 7);  // uneven steps hit all kinds of write
    }
    for (uint64_t budget : budgets) {
        SCOPED_TRACE("interrupted after " + std::to_string(budget) + " of " +
                     std::to_string(total) + " sectors");
        FatImage image(dir.File("crash.img"), GetParam().sectors);
        ASSERT_TRUE(image.valid());
        std::map<std::string, std::string> intact;
        {
            const auto device = image.Device();
            InterruptedDevice interrupted(*device, budget);
            std::unique_ptr<fat::FatVolume> volume;
            if (fat::FatVolume::Mount(interrupted, {}, volume) == 0) {
                Workload(*volume, image.clusterBytes(), intact);
            }
            // Destroying the volume tries to unmount; the device refuses, as a pulled stick.
        }
        if (!fsck.empty()) {
            const CheckResult check = CheckVolume(fsck, image.path());
            for (const std::string& finding : check.findings) {
                if (finding.rfind('/', 0) == 0) {
                    // A file the next lines are about: never one that was closed and flushed.
                    EXPECT_EQ(intact.count(finding), 0u) << check.output;
                } else {
                    EXPECT_TRUE(Acceptable(finding)) << finding << "\n" << check.output;
                }
            }
        }
        Mounted volume;
        ASSERT_TRUE(MountImage(image, volume, true));
        for (const auto& [path, data] : intact) {
            std::string stored;
            EXPECT_EQ(GetFile(*volume.volume, path, stored), 0) << path;
            EXPECT_TRUE(stored == data) << path;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Types, CrashTest, ::testing::ValuesIn(kFatKinds), KindName);

}  // namespace
}  // namespace quvo::test

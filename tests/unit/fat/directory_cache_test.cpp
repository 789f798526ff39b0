#include "fat/DirectoryCache.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "fat/Directory.h"

namespace quvo::fat {
namespace {

std::shared_ptr<const ParsedDirectory> Parsed() {
    return std::make_shared<ParsedDirectory>();
}

// Directory `cluster` read from the sectors of that cluster (8 each from sector 1000 on) and
// chained through it alone.
void KeepOneCluster(DirectoryCache& cache, uint32_t cluster, size_t bytes = 4096) {
    cache.Keep(cluster, Parsed(), bytes, {{1000 + uint64_t{cluster} * 8, 8}}, {cluster});
}

TEST(DirectoryCacheTest, WritesAndChainChangesDropOnlyTheDirectoriesTheyTouch) {
    const struct {
        const char* what;
        uint64_t first;  // a write of sectors [first, first + count)
        uint64_t count;
        uint32_t changedEntry;  // or a FAT entry changed; 0 for none
        bool dropsCluster3;
        bool dropsCluster4;
    } cases[] = {
        {"a write ending right before cluster 3", 1000, 24, 0, false, false},
        {"a write of cluster 3's last sector", 1031, 1, 0, true, false},
        {"a write across clusters 3 and 4", 1030, 4, 0, true, true},
        {"a write starting right behind cluster 4", 1040, 100, 0, false, false},
        {"cluster 4's FAT entry", 0, 0, 4, false, true},
        {"another cluster's FAT entry", 0, 0, 5, false, false},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        DirectoryCache cache;
        KeepOneCluster(cache, 3);
        KeepOneCluster(cache, 4);
        if (test.changedEntry != 0) {
            cache.EntryChanged(test.changedEntry);
        } else {
            cache.SectorsWritten(test.first, test.count);
        }
        EXPECT_EQ(cache.Find(3) == nullptr, test.dropsCluster3);
        EXPECT_EQ(cache.Find(4) == nullptr, test.dropsCluster4);
    }
}

TEST(DirectoryCacheTest, TheLeastRecentlyUsedLeaveForRoom) {
    DirectoryCache cache;
    for (uint32_t cluster = 2; cluster < 2 + DIRECTORY_CACHE_ENTRIES; ++cluster) {
        KeepOneCluster(cache, cluster);
    }
    ASSERT_NE(cache.Find(2), nullptr);  // used again: cluster 3 is now the oldest
    KeepOneCluster(cache, 1000);
    EXPECT_NE(cache.Find(2), nullptr);
    EXPECT_EQ(cache.Find(3), nullptr);
    EXPECT_NE(cache.Find(1000), nullptr);

    // By size: one directory of almost all the room leaves room for little else.
    KeepOneCluster(cache, 2000, DIRECTORY_CACHE_BYTES - 4096);
    EXPECT_NE(cache.Find(2000), nullptr);
    EXPECT_EQ(cache.Find(2), nullptr);
    // One larger than the whole room is not kept at all.
    KeepOneCluster(cache, 3000, DIRECTORY_CACHE_BYTES + 1);
    EXPECT_EQ(cache.Find(3000), nullptr);
    EXPECT_NE(cache.Find(2000), nullptr);
}

TEST(DirectoryCacheTest, KeepingADirectoryAgainReplacesItsOldCopy) {
    DirectoryCache cache;
    KeepOneCluster(cache, 3);
    const auto newer = Parsed();
    cache.Keep(3, newer, 4096, {{5000, 8}}, {3, 9});
    EXPECT_EQ(cache.Find(3), newer);
    cache.SectorsWritten(1024, 8);  // the old copy's sectors are no longer watched
    EXPECT_EQ(cache.Find(3), newer);
    cache.EntryChanged(9);
    EXPECT_EQ(cache.Find(3), nullptr);
}

}  // namespace
}  // namespace quvo::fat

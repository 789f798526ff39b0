#include "format/FormatProgress.h"

#include <gtest/gtest.h>

#include <chrono>
#include <vector>

#include "FatTestSupport.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "support/RecordingMessageSink.h"

namespace quvo {
namespace {

TEST(FatProgressTest, ReportsAreTenThousandthsOfTheTotal) {
    struct Case {
        uint64_t total;
        uint32_t done;
        uint32_t perTenThousand;
    };
    const Case cases[] = {
        // A 1 GiB volume: the FAT data area ends 512 header sectors short of the total.
        {2097152, 2096640, 9997},
        // The product needs 64 bits: (2^32 - 1) × 10000 / 2^33 = 4999.99.
        {1ULL << 33, 0xFFFFFFFF, 4999},
        {7, 7, 10000},
        {7, 0, 0},
    };
    for (const Case& c : cases) {
        test::RecordingMessageSink sink;
        ReportProgressStart(c.total);
        ReportProgress(c.done);
        EXPECT_EQ(sink.progressTotal(), c.total);
        EXPECT_EQ(sink.progress(), std::vector<uint32_t>{c.perTenThousand});
    }

    test::RecordingMessageSink sink;
    ReportProgressStart(0);
    ReportProgress(5);
    EXPECT_TRUE(sink.progress().empty());
}

// A 7 GiB format takes long enough to report on the way; the reports rise, come at most every
// 25 ms, and the last one is the whole.
TEST(FatProgressTest, AFormatEndsAtTheFullCountAndReportsAtMostEvery25Ms) {
    test::TempDir dir;
    ASSERT_TRUE(dir.valid());
    const uint32_t sectors = 14680064;
    test::Image image(dir.File("progress.img"), sectors * 512ULL);
    ASSERT_TRUE(image.valid());
    FatLayout layout = test::MakeLayout(sectors);

    test::RecordingMessageSink sink;
    ReportProgressStart(sectors);
    const auto start = std::chrono::steady_clock::now();
    ASSERT_EQ(WriteFatFileSystem(0, layout, image.fd(), nullptr, true), VS_OK);
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(sink.progressTotal(), sectors);
    const std::vector<uint32_t> reports = sink.progress();
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back(), 10000u);
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_LE(reports[i - 1], reports[i]);
    }
    // Every report but the final one needs 25 ms since the one before.
    EXPECT_LE(reports.size() - 1, static_cast<size_t>(elapsed / std::chrono::milliseconds(25)));
}

}  // namespace
}  // namespace quvo

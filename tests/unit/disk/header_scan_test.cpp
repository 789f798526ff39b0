// The repair search over a disk image: the filter, the parallel scan against the one-by-one
// scan, the partition hint, stale areas, cancelling and a disk that ends inside a candidate.
#include "disk/HeaderScan.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "crypto/VolumeAlgorithms.h"
#include "disk/HeaderFilter.h"
#include "disk/StickLayout.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

constexpr uint64_t kMib = 1024 * 1024;
constexpr char kRight[] = "the right one";
constexpr char kOther[] = "another password";

// A sparse image file with 512-byte sectors written where a test puts them.
class Image {
  public:
    explicit Image(uint64_t size) : m_path(TempPath()) {
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        EXPECT_GE(m_fd, 0);
        EXPECT_EQ(::ftruncate(m_fd, static_cast<off_t>(size)), 0);
    }
    ~Image() {
        ::close(m_fd);
        ::unlink(m_path.c_str());
    }
    int fd() const { return m_fd; }
    uint64_t size() const { return static_cast<uint64_t>(::lseek(m_fd, 0, SEEK_END)); }
    void Put(uint64_t offset, const std::vector<uint8_t>& bytes) const {
        ASSERT_EQ(::pwrite(m_fd, bytes.data(), bytes.size(), static_cast<off_t>(offset)),
                  static_cast<ssize_t>(bytes.size()));
    }

  private:
    static std::string TempPath() {
        char name[] = "/tmp/quvo-scan-XXXXXX";
        const int fd = ::mkstemp(name);
        ::close(fd);
        return name;
    }
    std::string m_path;
    int m_fd = -1;
};

class HeaderScanTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(PoolStart(), 0); }
    static void TearDownTestSuite() { PoolStop(true); }

    // A header for `password` as the open flow composes it with the second serial.
    static std::vector<uint8_t> Header(const char* password, int prf = PRF_SHA512) {
        const PasswordTrials composed(password, TextEncoding::Windows1252, {"SERIAL-B"});
        std::vector<uint8_t> header(VOLUME_HEADER_SIZE);
        VolumeHeaderFields fields;
        fields.prf = prf;
        fields.volumeSizeField = 5 * kMib;
        fields.encryptedAreaStart = HEADER_GROUP_SIZE;
        fields.encryptedAreaLength = 5 * kMib;
        fields.headerFlags = 2;
        EXPECT_EQ(BuildVolumeHeader(header.data(), composed.password(0), fields).status, VS_OK);
        return header;
    }

    static std::vector<uint8_t> RandomSector(std::mt19937& random) {
        std::vector<uint8_t> sector(STICK_SECTOR_SIZE);
        for (uint8_t& byte : sector) {
            byte = static_cast<uint8_t>(random());
        }
        return sector;
    }

    // Two serials: the right password is the second trial, as a stick keyed with the other
    // case of its serial gives it.
    static PasswordTrials& Trials() {
        static PasswordTrials trials(kRight, TextEncoding::Windows1252, {"SERIAL-A", "SERIAL-B"});
        return trials;
    }

    static HeaderScanOutcome Scan(const Image& image, HeaderScanOptions options = {},
                                  const PasswordTrials& trials = Trials()) {
        const std::atomic<bool> cancel{false};
        return ScanForHeader(image.fd(), image.size(), trials, options, cancel, {});
    }
};

TEST_F(HeaderScanTest, TheFilterPassesRealHeadersAndTurnsAwayWhatCannotBeOne) {
    for (int i = 0; i < 48; ++i) {
        const int prf = FIRST_PRF + i % (LAST_PRF - FIRST_PRF + 1);
        EXPECT_TRUE(MayBeVolumeHeader(Header(kRight, prf).data())) << "header " << i;
    }
    std::vector<uint8_t> zeros(STICK_SECTOR_SIZE, 0);
    std::string text;
    while (text.size() < STICK_SECTOR_SIZE) {
        text += "A stick is the only copy of the data it holds. ";
    }
    std::vector<uint8_t> boot(STICK_SECTOR_SIZE, 0);
    std::memcpy(boot.data(), "\xEB\x58\x90MSDOS5.0", 11);
    boot[510] = 0x55;
    boot[511] = 0xAA;
    for (const auto& sector : {zeros, std::vector<uint8_t>(text.begin(), text.end()), boot}) {
        EXPECT_FALSE(MayBeVolumeHeader(sector.data()));
    }
}

// Lowest candidate wins, with the first password that opens it, exactly as one-by-one.
TEST_F(HeaderScanTest, FindsWhatTheOneByOneScanFinds) {
    struct Case {
        const char* name;
        std::vector<uint64_t> headers;  // candidate indexes holding a header of kRight
        bool found;
        uint64_t expected;
    };
    const std::vector<Case> cases = {
        {"none", {}, false, 0},
        {"one", {17}, true, 17},
        {"two, the lower wins", {22, 11}, true, 11},
        {"adjacent", {20, 21}, true, 20},
    };
    std::mt19937 random(7);
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Image image(56 * kMib + 12345);
        // Random data at many candidates: each passes the filter and costs real trials.
        for (uint64_t index = 0; index < 27; index += 3) {
            image.Put(HeaderScanCandidateOffset(index), RandomSector(random));
        }
        image.Put(HeaderScanCandidateOffset(5), Header(kOther));
        for (const uint64_t index : test.headers) {
            image.Put(HeaderScanCandidateOffset(index), Header(kRight));
        }
        HeaderScanOptions oneByOne;
        oneByOne.workers = 1;
        oneByOne.filter = false;
        const HeaderScanOutcome reference = Scan(image, oneByOne);
        const HeaderScanOutcome fast = Scan(image);
        for (const HeaderScanOutcome* outcome : {&reference, &fast}) {
            EXPECT_EQ(outcome->result,
                      test.found ? HeaderScanResult::Found : HeaderScanResult::NotFound);
            if (test.found) {
                EXPECT_EQ(outcome->headerOffset, HeaderScanCandidateOffset(test.expected));
                EXPECT_EQ(outcome->trial, 1u);  // the second serial's password
                EXPECT_EQ(outcome->areaLength, 5 * kMib) << "the length its header holds";
            }
            EXPECT_FALSE(outcome->stale);
        }
        if (!test.found) {
            EXPECT_EQ(fast.read, HeaderScanCandidates(image.size()));
            // Only the random sectors and the other password's header were worth a trial.
            EXPECT_EQ(fast.tried, 10u);
        }
    }
}

TEST_F(HeaderScanTest, ThePartitionHintWinsAndALowerAreaInsideTheShareIsStale) {
    // A share partition that ends above the lowest candidates: the area it implies lies
    // 43,548,160 bytes behind its end.
    Image image(100 * kMib);
    const uint64_t hinted = HeaderScanCandidateOffset(100);
    const uint64_t lower = HeaderScanCandidateOffset(12);
    image.Put(lower, Header(kRight));
    HeaderScanOptions options;
    options.hintStart = hinted;
    options.shareEnd = hinted - 43548160;
    ASSERT_LT(lower, options.shareEnd);

    // The hinted place holds nothing: the lower header is found, and it lies inside the share.
    HeaderScanOutcome outcome = Scan(image, options);
    ASSERT_EQ(outcome.result, HeaderScanResult::Found);
    EXPECT_EQ(outcome.headerOffset, lower);
    EXPECT_FALSE(outcome.fromHint);
    EXPECT_TRUE(outcome.stale);

    // Behind the share's end it is no older area.
    options.shareEnd = lower;
    EXPECT_FALSE(Scan(image, options).stale);

    image.Put(hinted, Header(kRight));
    outcome = Scan(image, options);
    ASSERT_EQ(outcome.result, HeaderScanResult::Found);
    EXPECT_EQ(outcome.headerOffset, hinted);
    EXPECT_TRUE(outcome.fromHint);
    EXPECT_FALSE(outcome.stale);
    EXPECT_EQ(outcome.areaLength, 5 * kMib);
}

// The stick made anew with a smaller share: the hinted area's header holds the new password,
// and the older area's header lies inside the new area's data, above the hinted start.
TEST_F(HeaderScanTest, AHeaderAboveTheHintedAreaIsStale) {
    Image image(100 * kMib);
    const uint64_t hinted = HeaderScanCandidateOffset(40);
    const uint64_t older = HeaderScanCandidateOffset(100);
    image.Put(hinted, Header(kOther));
    image.Put(older, Header(kRight));
    HeaderScanOptions options;
    options.hintStart = hinted;
    options.shareEnd = hinted - 43548160;

    const HeaderScanOutcome outcome = Scan(image, options);
    ASSERT_EQ(outcome.result, HeaderScanResult::Found);
    EXPECT_EQ(outcome.headerOffset, older);
    EXPECT_FALSE(outcome.fromHint);
    EXPECT_TRUE(outcome.stale);
    // Without a partition hint nothing says where the current area is.
    EXPECT_FALSE(Scan(image).stale);
}

TEST_F(HeaderScanTest, ADiskThatEndsInsideACandidateEndsTheScanCleanly) {
    // The last candidate pair: the lower one fits whole, the upper one is cut by the end.
    const uint64_t lastWhole = HeaderScanCandidateOffset(40);
    Image image(lastWhole + STICK_SECTOR_SIZE + 100);
    EXPECT_EQ(HeaderScanCandidates(image.size()), 41u);
    EXPECT_EQ(Scan(image).result, HeaderScanResult::NotFound);
    image.Put(lastWhole, Header(kRight));
    const HeaderScanOutcome outcome = Scan(image);
    EXPECT_EQ(outcome.result, HeaderScanResult::Found);
    EXPECT_EQ(outcome.headerOffset, lastWhole);
    Image tiny(HeaderScanCandidateOffset(0) + 511);
    EXPECT_EQ(HeaderScanCandidates(tiny.size()), 0u);
    EXPECT_EQ(Scan(tiny).result, HeaderScanResult::NotFound);
}

TEST_F(HeaderScanTest, CancelEndsTheScanWithinASecond) {
    Image image(256 * kMib);
    std::mt19937 random(11);
    for (uint64_t index = 0; index < HeaderScanCandidates(image.size()); ++index) {
        image.Put(HeaderScanCandidateOffset(index), RandomSector(random));
    }
    std::atomic<bool> cancel{false};
    std::vector<HeaderScanProgress> reports;
    std::thread canceller([&cancel] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        cancel.store(true);
    });
    const auto start = std::chrono::steady_clock::now();
    const HeaderScanOutcome outcome = ScanForHeader(
        image.fd(), image.size(), Trials(), {}, cancel,
        [&reports](const HeaderScanProgress& progress) { reports.push_back(progress); });
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_EQ(outcome.result, HeaderScanResult::Cancelled);
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    EXPECT_LT(outcome.read, HeaderScanCandidates(image.size()));
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().candidates, HeaderScanCandidates(image.size()));
    EXPECT_GT(reports.back().done, 0u);
}

}  // namespace
}  // namespace quvo

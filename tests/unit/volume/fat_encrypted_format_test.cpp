#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "FatTestSupport.h"
#include "VolumeTestSupport.h"
#include "WriterThreadGuard.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "format/FatFormatter.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::Image;
using test::MakeLayout;

// The data area of a volume whose header sits 1 MiB into the disk.
constexpr uint64_t kHeaderOffset = 1 << 20;
constexpr uint64_t kFirstSector = (kHeaderOffset + HEADER_GROUP_SIZE) / 512;
constexpr uint64_t kAreaBytes = 8ULL << 30;  // room for the largest layout below

class FatEncryptedFormatTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(PoolStart(), 0); }
    static void TearDownTestSuite() { PoolStop(true); }

    void SetUp() override {
        ASSERT_TRUE(m_dir.valid());
        uint8_t header[VOLUME_HEADER_SIZE];
        VolumeHeaderFields fields;
        fields.prf = PRF_RIPEMD160;
        fields.volumeSizeField = kAreaBytes;
        fields.encryptedAreaStart = kFirstSector * 512;
        fields.encryptedAreaLength = kAreaBytes;
        BuiltVolumeHeader built =
            BuildVolumeHeader(header, test::MakePassword("fat format"), fields);
        ASSERT_EQ(built.status, VS_OK);
        m_context = std::move(built.context);
    }

    test::TempDir m_dir;
    ContextPtr m_context;
};

// Every sector the formatter writes decrypts, with its absolute sector number as data unit, to
// what a plain format of the same layout wrote there: the first buffer, and the last one that
// the final flush writes far from full.
TEST_F(FatEncryptedFormatTest, EachSectorIsEncryptedUnderItsAbsoluteSectorNumber) {
    struct Case {
        uint32_t sectors;
        bool threaded;
    };
    // 32 MiB: 290 sectors, one partial buffer. 7 GiB: 28,658 sectors, a full buffer of 20,480
    // and a last one of 8,178.
    const Case cases[] = {{65536, false}, {65536, true}, {14680064, false}, {14680064, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.sectors) + (c.threaded ? " sectors, thread" : " sectors"));
        const uint64_t diskBytes = (kFirstSector + c.sectors) * 512;
        Image plain(m_dir.File("plain.img"), diskBytes);
        Image encrypted(m_dir.File("encrypted.img"), diskBytes);
        ASSERT_TRUE(plain.valid() && encrypted.valid());

        FatLayout plainLayout = MakeLayout(c.sectors);
        FatLayout encryptedLayout = plainLayout;
        {
            test::WriterThreadGuard thread(c.threaded);
            ASSERT_EQ(WriteFatFileSystem(kFirstSector, plainLayout, plain.fd(), nullptr, true),
                      VS_OK);
            ASSERT_EQ(WriteFatFileSystem(kFirstSector, encryptedLayout, encrypted.fd(),
                                         m_context.get(), true),
                      VS_OK);
        }

        const uint64_t written = plainLayout.reservedSectors +
                                 uint64_t{plainLayout.fatCount} * plainLayout.fatLength +
                                 plainLayout.rootDirectorySize / 512;
        const std::vector<uint8_t> expected = plain.Read(kFirstSector * 512, written * 512);
        std::vector<uint8_t> stored = encrypted.Read(kFirstSector * 512, written * 512);
        ASSERT_EQ(stored.size(), expected.size());
        EXPECT_NE(std::vector<uint8_t>(stored.begin(), stored.begin() + 512),
                  std::vector<uint8_t>(expected.begin(), expected.begin() + 512));

        DecryptUnits(stored.data(), kFirstSector, written, *m_context);
        for (uint64_t s = 0; s < written; ++s) {
            if (!std::equal(stored.begin() + static_cast<long>(s * 512),
                            stored.begin() + static_cast<long>((s + 1) * 512),
                            expected.begin() + static_cast<long>(s * 512))) {
                ADD_FAILURE() << "sector " << s << " of " << written;
                break;
            }
        }
        // Nothing beyond the root directory.
        EXPECT_EQ(encrypted.Read((kFirstSector + written) * 512, 512),
                  std::vector<uint8_t>(512, 0));
    }
}

}  // namespace
}  // namespace quvo

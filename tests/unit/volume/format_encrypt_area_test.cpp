/*
 * Formats encrypted volumes on sparse stick images through FormatEncryptArea and checks the result
 * by reading the raw image back. The fixture holds the image, the password and the primary header
 * offset; a test first creates its stick, then formats it from parameters that point into the
 * fixture. Headers are opened again with the password, and the contexts this yields give the keys
 * to decrypt data sectors and the fields to compare. The refusal cases check the returned status
 * and, for sizes, how much had reached the image by then.
 */
#include "format/FormatEncryptArea.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "StickTestSupport.h"
#include "VolumeTestSupport.h"
#include "crypto/VolumeCipher.h"
#include "disk/StickLayout.h"
#include "format/FatLayout.h"
#include "format/FormatProgress.h"
#include "format/PreparedHeaders.h"
#include "pool/RandomPool.h"
#include "support/RecordingMessageSink.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::kGiB;
using test::kMiB;

// Names the one stick that UseStick registers; the unknown-device test uses a disk number with no
// stick behind it.
constexpr char kDiskPath[] = "\\Device\\Harddisk1\\Partition0";

// One virtual stick with the encrypt area at V of a 64 MiB share, as the layout puts it.
class FormatEncryptAreaTest : public ::testing::Test {
  protected:
    // The pool must run before a test formats anything, and TearDown stops it even after a failed
    // test, so each test starts its own.
    void SetUp() override { ASSERT_EQ(PoolStart(), 0); }
    void TearDown() override { PoolStop(true); }

    void UseStick(uint64_t size) {
        m_image = m_folder.Image("stick.img", size);
        ASSERT_TRUE(test::UseSticks(m_folder, {StickSpec{m_image, "SERIAL1", false}}));
    }

    // The returned parameters hold pointers to m_password and m_clusterBytes, so they are valid
    // only while the fixture lives. Formatting writes the cluster size in bytes back through
    // realClusterSize.
    FormatParams Params(uint64_t volumeSize, int fileSystem) {
        FormatParams params;
        params.path = kDiskPath;
        params.volumeSize = volumeSize;
        params.fileSystem = fileSystem;
        params.password = &m_password;
        params.realClusterSize = &m_clusterBytes;
        params.headerOffset = m_headerOffset;
        return params;
    }

    // Reads the header from the image itself, not from anything the format kept in memory.
    // EXPECT_EQ lets the function go on after a failure, so callers check the pointer before they
    // dereference it.
    ContextPtr OpenAt(uint64_t offset) {
        const std::vector<uint8_t> sector = test::ReadRange(m_image, offset, VOLUME_HEADER_SIZE);
        VolumeCryptoContext* raw = nullptr;
        EXPECT_EQ(OpenVolumeHeader(sector.data(), m_password, &raw), VS_OK) << offset;
        return ContextPtr(raw);
    }

    test::StickFolder m_folder;
    std::string m_image;
    VolumePassword m_password = test::MakePassword("format password");
    uint32_t m_clusterBytes = 0;
    // Absolute byte offset of the primary header. The data area follows one HEADER_GROUP_SIZE
    // later, and the backup header comes right after the data.
    uint64_t m_headerOffset = EncryptAreaStart(64 * kMiB + 64000);
};

// The 1 GiB example: where each part lands, and what a checker makes of the decrypted FAT.
TEST_F(FormatEncryptAreaTest, OneGibibyteFatVolumeLandsWhereTheLayoutSays) {
    UseStick(2 * kGiB);
    test::RecordingMessageSink sink;
    const uint64_t volumeSize = 1 * kGiB;
    // The total counts the whole volume in 512-byte sectors, headers included, which is why the
    // last report stays below 10000.
    ReportProgressStart(volumeSize / 512);
    ASSERT_EQ(FormatEncryptArea(Params(volumeSize, FS_FAT)), VS_OK);

    ContextPtr primary = OpenAt(m_headerOffset);
    ASSERT_TRUE(primary);
    // A header group of 131072 bytes sits at each end: 1073741824 - 2 × 131072 = 1073479680. The
    // backup therefore starts at 131072 + 1073479680 = 1073610752 from the primary.
    const uint64_t dataSize = 1073479680;
    EXPECT_EQ(primary->volumeSize, dataSize);
    EXPECT_EQ(primary->encryptedAreaStart, m_headerOffset + HEADER_GROUP_SIZE);
    ContextPtr backup = OpenAt(m_headerOffset + 1073610752);
    ASSERT_TRUE(backup);
    // Both headers must carry the same master keys because they open the same data; the differing
    // salts show that the backup is not a byte copy.
    EXPECT_EQ(0, std::memcmp(primary->masterKeyArea, backup->masterKeyArea, MASTER_KEY_AREA_SIZE));
    EXPECT_NE(0, std::memcmp(primary->salt, backup->salt, SALT_SIZE));

    // The FAT boot sector is the first data sector, encrypted with its absolute number.
    const uint64_t bootOffset = m_headerOffset + HEADER_GROUP_SIZE;
    std::vector<uint8_t> boot = test::ReadRange(m_image, bootOffset, 512);
    // The data unit is the sector's number on the disk, not within the volume; counting from 0
    // here would decrypt to noise.
    DecryptUnits(boot.data(), bootOffset / 512, 1, *primary);
    EXPECT_EQ(0, std::memcmp(boot.data() + 3, "MSDOS5.0", 8));
    EXPECT_EQ(boot[510], 0x55);
    EXPECT_EQ(boot[511], 0xAA);
    EXPECT_EQ(0, std::memcmp(boot.data() + 82, "FAT32   ", 8));
    EXPECT_EQ(m_clusterBytes, 8u * 512);

    // Both reserved areas hold data, not zeros.
    const auto reservedPrimary = test::ReadRange(m_image, m_headerOffset + 512, 4096);
    const auto reservedBackup = test::ReadRange(m_image, m_headerOffset + 1073610752 + 512, 4096);
    EXPECT_NE(reservedPrimary, std::vector<uint8_t>(4096, 0));
    EXPECT_NE(reservedBackup, std::vector<uint8_t>(4096, 0));

    const std::vector<uint32_t> progress = sink.progress();
    ASSERT_FALSE(progress.empty());
    // (2097152 - 512) × 10000 / 2097152 = 9997.6, cut to 9997: the 512 header sectors are never
    // reported as done.
    EXPECT_EQ(progress.back(), 9997u);
}

// Headers built ahead are used only for the volume they were built for; for any other the
// format builds its own, and the volume opens either way with the fields of its own params.
TEST_F(FormatEncryptAreaTest, HeadersBuiltAheadServeOnlyTheirOwnVolume) {
    UseStick(512 * kMiB);
    const uint64_t volumeSize = 64 * kMiB;
    const VolumePassword otherPassword = test::MakePassword("another password");
    const struct {
        const char* what;
        uint64_t preparedOffset;
        const VolumePassword* preparedPassword;
    } cases[] = {
        {"built for this volume", m_headerOffset, &m_password},
        {"built for another place", m_headerOffset + 8 * kMiB, &m_password},
        {"built for another password", m_headerOffset, &otherPassword},
    };
    // The loop variable hides the namespace of the same name, yet test::ReadRange still resolves,
    // since a name before :: is looked up only among namespaces and types. All cases format the
    // same place on one image, each overwriting the one before.
    for (const auto& test : cases) {
        SCOPED_TRACE(test.what);
        FormatParams ahead = Params(volumeSize, FS_FAT);
        // At most one of these two fields differs from the parameters formatted below, so a
        // mismatch in either must be enough to reject the prepared headers.
        ahead.headerOffset = test.preparedOffset;
        ahead.password = test.preparedPassword;
        PreparedHeaders headers;
        headers.Start(ahead);
        FormatParams params = Params(volumeSize, FS_FAT);
        params.prepared = &headers;
        ReportProgressStart(volumeSize / 512);
        ASSERT_EQ(FormatEncryptArea(params), VS_OK);

        const uint64_t dataSize = VolumeDataAreaSize(volumeSize);
        const uint64_t backupOffset = m_headerOffset + HEADER_GROUP_SIZE + dataSize;
        // OpenAt uses m_password, so a header wrongly taken from the other-password case would
        // fail to open here.
        ContextPtr primary = OpenAt(m_headerOffset);
        ContextPtr backup = OpenAt(backupOffset);
        ASSERT_TRUE(primary && backup);
        // Headers wrongly taken from the other-place case would show a start 8 MiB too high.
        EXPECT_EQ(primary->encryptedAreaStart, m_headerOffset + HEADER_GROUP_SIZE);
        EXPECT_EQ(backup->encryptedAreaStart, m_headerOffset + HEADER_GROUP_SIZE);
        EXPECT_EQ(0,
                  std::memcmp(primary->masterKeyArea, backup->masterKeyArea, MASTER_KEY_AREA_SIZE));
        // Each reserved area under keys of its own: neither zeros nor a copy of the other.
        const auto reservedPrimary = test::ReadRange(m_image, m_headerOffset + 512, 4096);
        const auto reservedBackup = test::ReadRange(m_image, backupOffset + 512, 4096);
        EXPECT_NE(reservedPrimary, std::vector<uint8_t>(4096, 0));
        EXPECT_NE(reservedPrimary, reservedBackup);
    }
}

TEST_F(FormatEncryptAreaTest, TooSmallVolumesAreRefusedBeforeAnyWrite) {
    UseStick(256 * kMiB);
    // 262144 bytes are just the two header groups, leaving no data area.
    EXPECT_EQ(FormatEncryptArea(Params(262144, FS_FAT)), VS_BAD_SIZE);
    // The first data at or after offset 0 is the end of the file, so the sparse image is still one
    // hole.
    EXPECT_EQ(test::NextData(m_image, 0), test::FileSize(m_image));
}

TEST_F(FormatEncryptAreaTest, FatBeyondTwoToTheThirtySecondSectorsIsRefusedAfterTheHeader) {
    // Leaves a data area of exactly 2^32 sectors, one more than a 32-bit sector count can hold.
    // The image is over 2 TiB but sparse.
    const uint64_t volumeSize = (1ull << 32) * 512 + 2 * HEADER_GROUP_SIZE;
    UseStick(m_headerOffset + volumeSize + kMiB);
    EXPECT_EQ(FormatEncryptArea(Params(volumeSize, FS_FAT)), VS_BAD_SIZE);
    // Pins the order of steps: the primary header is already on the disk when the FAT size is
    // refused.
    ContextPtr primary = OpenAt(m_headerOffset);
    EXPECT_TRUE(primary);
}

TEST_F(FormatEncryptAreaTest, FileSystemChoices) {
    UseStick(256 * kMiB);
    EXPECT_EQ(FormatEncryptArea(Params(64 * kMiB, 7)), VS_BAD_PARAMETER);

    // No file system: headers and reserved areas only, the data area stays untouched.
    ASSERT_EQ(FormatEncryptArea(Params(64 * kMiB, FS_NONE)), VS_OK);
    ContextPtr primary = OpenAt(m_headerOffset);
    EXPECT_TRUE(primary);
    const uint64_t dataStart = m_headerOffset + HEADER_GROUP_SIZE;
    // Zeros also show that the rejected call above wrote nothing to this sector, as both calls use
    // the same image.
    EXPECT_EQ(test::ReadRange(m_image, dataStart, 512), std::vector<uint8_t>(512, 0));
}

TEST_F(FormatEncryptAreaTest, AnUnknownDeviceIsReportedOnce) {
    UseStick(256 * kMiB);
    test::RecordingMessageSink sink;
    FormatParams params = Params(64 * kMiB, FS_FAT);
    params.path = "\\Device\\Harddisk9\\Partition0";
    EXPECT_EQ(FormatEncryptArea(params), VS_REPORTED);
    const auto entries = sink.entries();
    ASSERT_FALSE(entries.empty());
    // The status says only that a message was issued; the sink's last entry shows which one.
    EXPECT_EQ(entries.back().text.fixedText, "CANT_ACCESS_VOL");
}

}  // namespace
}  // namespace quvo

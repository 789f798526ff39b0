/*
 * Changes the password of a formatted area, or restores its primary header, and reads the header
 * copies back from the image to see what was written. SetUp formats the area under m_old and
 * leaves the pool stopped, so the calls under test meet a stopped pool unless the test starts it.
 * Open decrypts a header at a raw offset, and BackupOffset gives the place of the second copy.
 * HeaderWritesBetweenSyncs groups the recorded raw writes, which is how the order of overwrites
 * and syncs is checked.
 */
#include "volume/PasswordChange.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "RawWriteLog.h"
#include "StickTestSupport.h"
#include "VolumeTestSupport.h"
#include "crypto/VolumeCipher.h"
#include "disk/StickLayout.h"
#include "format/FormatEncryptArea.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::kMiB;
using test::MakePassword;

constexpr char kDiskPath[] = "\\Device\\Harddisk1\\Partition0";
constexpr uint64_t kVolumeSize = 32 * kMiB;

// A stick with an encrypt area (no file system, which does not matter to the headers).
class PasswordChangeTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_image = m_folder.Image("stick.img", 256 * kMiB);
        ASSERT_TRUE(test::UseSticks(m_folder, {StickSpec{m_image, "SERIAL1", false}}));
        FormatArea();
    }
    void TearDown() override { PoolStop(true); }

    // Gives the area fresh headers under m_old; the failing-sync test calls it again to undo the
    // case before. The pool runs just for the format and is stopped without being freed.
    void FormatArea() {
        ASSERT_EQ(PoolStart(), 0);
        FormatParams params;
        params.path = kDiskPath;
        params.volumeSize = kVolumeSize;
        params.fileSystem = FS_NONE;
        params.password = &m_old;
        params.headerOffset = m_headerOffset;
        ASSERT_EQ(FormatEncryptArea(params), VS_OK);
        PoolStop(false);
    }

    // The backup lies behind the primary's header group and the data area. For a 1 GiB volume that
    // is 131072 + 1073479680 = 1073610752 bytes past the primary.
    uint64_t BackupOffset() const {
        return m_headerOffset + HEADER_GROUP_SIZE + VolumeDataAreaSize(kVolumeSize);
    }
    // Returns the status instead of asserting it, since some tests expect a refusal. The reset
    // drops whatever context the caller's pointer held, so one pointer can serve several opens.
    int Open(uint64_t offset, const VolumePassword& password, ContextPtr& context) {
        const auto sector = test::ReadRange(m_image, offset, VOLUME_HEADER_SIZE);
        VolumeCryptoContext* raw = nullptr;
        const int status = OpenVolumeHeader(sector.data(), password, &raw);
        context.reset(raw);
        return status;
    }

    test::StickFolder m_folder;
    std::string m_image;
    VolumePassword m_old = MakePassword("old password");
    VolumePassword m_new = MakePassword("new password");
    uint64_t m_headerOffset = EncryptAreaStart(64 * kMiB + 64000);
};

TEST_F(PasswordChangeTest, NewPasswordOpensBothHeadersToTheSameKeysAndTheOldOneNeither) {
    ContextPtr before;
    // Opened while m_old still works, to keep the original keys and sizes for the comparison.
    ASSERT_EQ(Open(m_headerOffset, m_old, before), VS_OK);
    ASSERT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &m_new, 0, m_headerOffset), VS_OK);

    for (uint64_t offset : {m_headerOffset, BackupOffset()}) {
        SCOPED_TRACE(offset);
        ContextPtr context;
        EXPECT_EQ(Open(offset, m_old, context), VS_BAD_PASSWORD);
        ASSERT_EQ(Open(offset, m_new, context), VS_OK);
        // The data stays encrypted under the original master keys, so a new header is of use only
        // if it carries the same ones.
        EXPECT_EQ(0,
                  std::memcmp(context->masterKeyArea, before->masterKeyArea, MASTER_KEY_AREA_SIZE));
        EXPECT_EQ(context->prf, before->prf);  // PRF 0 keeps the volume's
        EXPECT_EQ(context->volumeSize, before->volumeSize);
        EXPECT_EQ(context->encryptedAreaStart, before->encryptedAreaStart);
    }
}

TEST_F(PasswordChangeTest, AGivenPrfIsTheOneTheNewHeadersOpenWith) {
    ASSERT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &m_new, PRF_WHIRLPOOL, m_headerOffset),
              VS_OK);
    for (uint64_t offset : {m_headerOffset, BackupOffset()}) {
        ContextPtr context;
        ASSERT_EQ(Open(offset, m_new, context), VS_OK);
        // Open is given just the password, so the PRF in the context is the one the header proved
        // to be built with.
        EXPECT_EQ(context->prf, PRF_WHIRLPOOL);
    }
}

TEST_F(PasswordChangeTest, RefusalsWriteNothing) {
    // The whole primary group is kept, so a write to the reserved area behind the header would
    // show as well.
    const auto primary = test::ReadRange(m_image, m_headerOffset, HEADER_GROUP_SIZE);
    const auto backup = test::ReadRange(m_image, BackupOffset(), VOLUME_HEADER_SIZE);
    const VolumePassword wrong = MakePassword("not it");
    const VolumePassword empty = MakePassword("");

    EXPECT_EQ(ChangeVolumePassword(kDiskPath, &wrong, &m_new, 0, m_headerOffset), VS_BAD_PASSWORD);
    EXPECT_EQ(ChangeVolumePassword(kDiskPath, &empty, &m_new, 0, m_headerOffset), -1);
    EXPECT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &empty, 0, m_headerOffset), -1);
    // Only Harddisk1 is registered, so there is no device to open here, and the answer is a system
    // error and not a password status.
    EXPECT_EQ(
        ChangeVolumePassword("\\Device\\Harddisk7\\Partition0", &m_old, &m_new, 0, m_headerOffset),
        VS_SYSTEM_ERROR);

    // Compared after all four refusals, so a write by any one of them would show.
    EXPECT_EQ(test::ReadRange(m_image, m_headerOffset, HEADER_GROUP_SIZE), primary);
    EXPECT_EQ(test::ReadRange(m_image, BackupOffset(), VOLUME_HEADER_SIZE), backup);
}

TEST_F(PasswordChangeTest, ASystemEncryptionHeaderIsRefused) {
    // A header of the same volume flagged as a system-encryption header.
    ContextPtr opened;
    ASSERT_EQ(Open(m_headerOffset, m_old, opened), VS_OK);
    // FormatArea left the pool stopped, and building a header draws random data from it.
    ASSERT_EQ(PoolStart(), 0);
    uint8_t header[VOLUME_HEADER_SIZE];
    VolumeHeaderFields fields;
    // Keys, sizes and algorithms come from the open volume, so the header still opens with m_old
    // and the refusal has to come from the flag.
    fields.algorithm = opened->algorithm;
    fields.prf = opened->prf;
    // Points into the opened context, which must therefore live until the header is built.
    fields.masterKeyArea = opened->masterKeyArea;
    fields.volumeSizeField = opened->volumeSize;
    fields.encryptedAreaStart = opened->encryptedAreaStart;
    fields.encryptedAreaLength = opened->encryptedAreaLength;
    fields.headerFlags = HEADER_FLAG_SYSTEM;
    ASSERT_EQ(BuildVolumeHeader(header, m_old, fields).status, VS_OK);
    test::WriteRange(m_image, m_headerOffset, std::vector<uint8_t>(header, header + sizeof header));
    // Read after the flagged header is planted, since that is the one that must survive the
    // refused call.
    const auto before = test::ReadRange(m_image, m_headerOffset, VOLUME_HEADER_SIZE);

    EXPECT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &m_new, 0, m_headerOffset), VS_SYSTEM_HEADER);
    EXPECT_EQ(test::ReadRange(m_image, m_headerOffset, VOLUME_HEADER_SIZE), before);
}

// The header offsets written in each stretch of the log between two syncs, and the header
// writes after the last sync (as a last, unsynced stretch when there are any).
std::vector<std::vector<uint64_t>> HeaderWritesBetweenSyncs(const test::RawWriteLog& log,
                                                            uint64_t primary, uint64_t backup) {
    // Starts with one open stretch so that writes before the first sync have a place. With P as
    // the primary offset, the log P, sync, P, sync gives {P}, {P}, {}, and dropping the empty tail
    // leaves {P}, {P}.
    std::vector<std::vector<uint64_t>> stretches(1);
    for (const test::RawWriteEvent& event : log.Events()) {
        if (event.kind == test::RawWriteEvent::Kind::Sync) {
            // Opens a new stretch even if no header was written since the last sync, so a surplus
            // sync shows up as an empty stretch.
            stretches.emplace_back();
        } else if ((event.offset == primary || event.offset == backup) &&
                   event.size == VOLUME_HEADER_SIZE) {
            stretches.back().push_back(event.offset);
        }
    }
    // Only the last stretch is dropped when empty, so a log without events gives an empty result.
    if (stretches.back().empty()) {
        stretches.pop_back();
    }
    return stretches;
}

TEST_F(PasswordChangeTest, EveryOverwritePassOfEachHeaderIsSyncedBeforeTheNext) {
    test::RawWriteLog log;
    ASSERT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &m_new, 0, m_headerOffset), VS_OK);

    // One header write and then one sync per pass: the primary header's passes, then the
    // backup's.
    std::vector<std::vector<uint64_t>> expected;
    for (const uint64_t offset : {m_headerOffset, BackupOffset()}) {
        for (int pass = 0; pass < HEADER_REWRITE_PASSES; ++pass) {
            expected.push_back({offset});
        }
    }
    // Equality rules out two passes sharing one sync, which would put two offsets in a stretch,
    // and a backup pass before the primary is finished.
    EXPECT_EQ(HeaderWritesBetweenSyncs(log, m_headerOffset, BackupOffset()), expected);
    EXPECT_TRUE(log.EveryWriteSynced());
}

TEST_F(PasswordChangeTest, AFailingSyncEndsTheChangeAtThatPassWithItsErrno) {
    struct Case {
        const char* name;
        // Counted from 0 across both headers: the primary takes 0 to HEADER_REWRITE_PASSES - 1, so
        // HEADER_REWRITE_PASSES + 2 is the backup's third.
        size_t failingSync;
        bool backupUnchanged;
        int status;  // once the primary holds the new password, that is what the answer says
    };
    for (const Case c : {Case{"the primary's first pass", 0, true, VS_SYSTEM_ERROR},
                         Case{"the backup's third pass", HEADER_REWRITE_PASSES + 2, false,
                              PASSWORD_CHANGED_BACKUP_FAILED}}) {
        SCOPED_TRACE(c.name);
        // The case before may have left the new password in the primary. Formatting must come
        // before the log exists, or its own writes and syncs would be counted and could use up the
        // planned failure.
        FormatArea();
        const auto backup = test::ReadRange(m_image, BackupOffset(), VOLUME_HEADER_SIZE);
        test::RawWriteLog log;
        log.FailSync(c.failingSync, EDQUOT);
        test::LogTail tail;
        EXPECT_EQ(ChangeVolumePassword(kDiskPath, &m_old, &m_new, 0, m_headerOffset), c.status);
        EXPECT_NE(tail.Text().find("Write volume header error:" + std::to_string(EDQUOT)),
                  std::string::npos)
            << tail.Text();
        // Nothing is written after the pass whose sync failed.
        const auto stretches = HeaderWritesBetweenSyncs(log, m_headerOffset, BackupOffset());
        // Sync n closes stretch n, counting from 0, so stopping there leaves n + 1 stretches: one
        // when sync 0 fails.
        EXPECT_EQ(stretches.size(), c.failingSync + 1);
        // In the other case the backup has already been overwritten when its sync fails, so its
        // old bytes are not expected.
        if (c.backupUnchanged) {
            EXPECT_EQ(test::ReadRange(m_image, BackupOffset(), VOLUME_HEADER_SIZE), backup);
        }
    }
}

}  // namespace
}  // namespace quvo

namespace quvo {
namespace {

// Restoring the primary from the backup: the same keys under a new salt, synced; refusals
// (a wrong password, a backup that is not where its fields put it) write nothing.
TEST_F(PasswordChangeTest, RestoreWritesThePrimaryFromTheBackupAndRefusalsWriteNothing) {
    ContextPtr before;
    ASSERT_EQ(Open(m_headerOffset, m_old, before), VS_OK);
    // Kept for its salt, which the last check compares with that of the restored header.
    const auto original = test::ReadRange(m_image, m_headerOffset, VOLUME_HEADER_SIZE);
    // With zeros in place of the header, a later successful open shows that the restore really
    // wrote it.
    test::WriteRange(m_image, m_headerOffset, std::vector<uint8_t>(VOLUME_HEADER_SIZE, 0));
    const auto damaged = test::ReadRange(m_image, m_headerOffset, HEADER_GROUP_SIZE);
    const VolumePassword wrong = MakePassword("not it");

    EXPECT_EQ(RestorePrimaryHeader(kDiskPath, &wrong, m_headerOffset, BackupOffset()),
              VS_BAD_PASSWORD);
    // The shifted offset still lies inside the header group compared below, so a stray write there
    // would be noticed too.
    EXPECT_EQ(RestorePrimaryHeader(kDiskPath, &m_old, m_headerOffset + 512, BackupOffset()),
              VS_BAD_SIZE);
    EXPECT_EQ(test::ReadRange(m_image, m_headerOffset, HEADER_GROUP_SIZE), damaged);

    ASSERT_EQ(RestorePrimaryHeader(kDiskPath, &m_old, m_headerOffset, BackupOffset()), VS_OK);
    ContextPtr after;
    ASSERT_EQ(Open(m_headerOffset, m_old, after), VS_OK);
    EXPECT_EQ(0, std::memcmp(after->masterKeyArea, before->masterKeyArea, MASTER_KEY_AREA_SIZE));
    EXPECT_EQ(after->prf, before->prf);
    EXPECT_EQ(after->encryptedAreaLength, before->encryptedAreaLength);
    // The salt is the first SALT_SIZE bytes of the header and is stored unencrypted, so it can be
    // compared without opening anything.
    EXPECT_NE(test::ReadRange(m_image, m_headerOffset, SALT_SIZE),
              std::vector<uint8_t>(original.begin(), original.begin() + SALT_SIZE));
}

}  // namespace
}  // namespace quvo

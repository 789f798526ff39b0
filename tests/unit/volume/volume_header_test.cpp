/*
 * Checks volume headers by building them, opening them again and comparing what comes back with
 * what went in. The fixture's Build supplies a header and its context; the header bytes then go to
 * OpenVolumeHeader, and the raw pointer it hands out is given to a ContextPtr to own. A second
 * path reads the stored bytes with OpenSSL and a separate CRC-32, so a mistake shared by building
 * and opening would still show. Other tests change a header, either in its encrypted bytes or
 * through PatchHeader, and look at the status. The random pool must be running before a header is
 * built.
 */
#include "volume/VolumeHeader.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "VolumeTestSupport.h"
#include "crypto/VolumeCipher.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"

namespace quvo {
namespace {

using test::MakePassword;

// The pool is started once for the whole suite and stopped after its last test, so the tests share
// one running pool. Tests that build no header use plain TEST and do without it.
class VolumeHeaderTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { ASSERT_EQ(PoolStart(), 0); }
    static void TearDownTestSuite() { PoolStop(true); }

    // A header as the creator writes one: algorithm 1 unless told, XTS, fresh master keys.
    ContextPtr Build(uint8_t* header, const VolumePassword& password, int prf = PRF_RIPEMD160,
                     int algorithm = 1, const uint8_t* masterKeys = nullptr) {
        // Fields not set here keep their defaults, and OpenedContextCarriesTheHeaderFields relies
        // on that when it expects version 4, no flags and no hidden volume.
        VolumeHeaderFields fields;
        fields.algorithm = algorithm;
        fields.prf = prf;
        fields.masterKeyArea = masterKeys;
        fields.volumeSizeField = kDataSize;
        fields.encryptedAreaStart = kStart;
        fields.encryptedAreaLength = kDataSize;
        BuiltVolumeHeader built = BuildVolumeHeader(header, password, fields);
        // This has to be EXPECT, because an ASSERT macro returns without a value and so cannot be
        // used in a function that returns one. After a failure the caller still receives the
        // context, so a test that dereferences it should check it first.
        EXPECT_EQ(built.status, VS_OK);
        return std::move(built.context);
    }

    // EXPECT_EQ binds its arguments by reference. That needs no separate definition of these
    // constants because static constexpr members are implicitly inline from C++17 on.
    static constexpr uint64_t kDataSize = 64 * 1024 * 1024;
    // Differs from kDataSize, so a start offset mixed up with a size would be noticed by the field
    // checks.
    static constexpr uint64_t kStart = 1024 * 1024 + HEADER_GROUP_SIZE;
};

// Encrypts one data unit with a context: two contexts with the same master keys agree.
std::vector<uint8_t> EncryptSample(VolumeCryptoContext& context) {
    std::vector<uint8_t> unit(DATA_UNIT_SIZE);
    for (size_t i = 0; i < unit.size(); ++i) {
        // The cast wraps at 256, so the unit repeats the bytes 0 to 255 from its beginning.
        unit[i] = static_cast<uint8_t>(i);
    }
    // Works in place on the buffer. The other arguments are the same for every call, so two
    // results can differ only through the contexts.
    EncryptUnits(unit.data(), 4242, 1, context);
    return unit;
}

TEST_F(VolumeHeaderTest, EveryAlgorithmAndPrfOpensAgainToTheSameMasterKeys) {
    const VolumePassword password = MakePassword("correct horse battery staple");
    for (int prf = FIRST_PRF; prf <= LAST_PRF; ++prf) {
        for (int algorithm = FIRST_ALGORITHM; algorithm <= LAST_ALGORITHM; ++algorithm) {
            SCOPED_TRACE("prf " + std::to_string(prf) + " algorithm " + std::to_string(algorithm));
            uint8_t header[VOLUME_HEADER_SIZE];
            ContextPtr built = Build(header, password, prf, algorithm);
            // Stops here on a null context, which the comparisons below would dereference.
            ASSERT_TRUE(built);

            VolumeCryptoContext* raw = nullptr;
            ASSERT_EQ(OpenVolumeHeader(header, password, &raw), VS_OK);
            // Takes ownership at once, so the context is released at the end of each round even
            // when an expectation fails.
            ContextPtr opened(raw);
            EXPECT_EQ(opened->algorithm, algorithm);
            EXPECT_EQ(opened->mode, MODE_XTS);
            EXPECT_EQ(opened->prf, prf);
            EXPECT_EQ(opened->iterations, PrfIterations(prf));
            EXPECT_EQ(
                0, std::memcmp(opened->masterKeyArea, built->masterKeyArea, MASTER_KEY_AREA_SIZE));
            // Fresh keys fill exactly two algorithm keys; the rest of the area stays zero.
            const size_t used = 2 * AlgorithmKeySize(algorithm);
            // Algorithm 1 has 32-byte keys, so 64 bytes are used and the other 192 of the 256-byte
            // area must be zero.
            EXPECT_EQ(std::vector<uint8_t>(opened->masterKeyArea + used,
                                           opened->masterKeyArea + MASTER_KEY_AREA_SIZE),
                      std::vector<uint8_t>(MASTER_KEY_AREA_SIZE - used, 0));
            // Equal key bytes alone do not show that both contexts were made ready for use in the
            // same way; equal ciphertext does.
            EXPECT_EQ(EncryptSample(*opened), EncryptSample(*built));
        }
    }
}

TEST_F(VolumeHeaderTest, OpenedContextCarriesTheHeaderFields) {
    const VolumePassword password = MakePassword("fields");
    uint8_t header[VOLUME_HEADER_SIZE];
    ContextPtr built = Build(header, password);
    VolumeCryptoContext* raw = nullptr;
    ASSERT_EQ(OpenVolumeHeader(header, password, &raw), VS_OK);
    ContextPtr opened(raw);
    EXPECT_EQ(opened->headerVersion, 4);
    EXPECT_EQ(opened->requiredProgramVersion, 0x0600);
    EXPECT_FALSE(opened->legacy);
    EXPECT_FALSE(opened->hiddenVolume);
    EXPECT_EQ(opened->volumeSize, kDataSize);
    EXPECT_EQ(opened->encryptedAreaStart, kStart);
    EXPECT_EQ(opened->encryptedAreaLength, kDataSize);
    EXPECT_EQ(opened->headerFlags, 0u);
    // The salt is stored unencrypted at the very start of the header, so it can be compared
    // without any key.
    EXPECT_EQ(0, std::memcmp(opened->salt, header, SALT_SIZE));
}

// CRC-32 bit by bit (IEEE 802.3, reflected, initial value and final complement all ones).
uint32_t BitwiseCrc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        // In the reflected form a byte enters at the low end and bits leave to the right, which is
        // why the loop tests bit 0 and shifts right.
        crc ^= data[i];
        for (int bit = 0; bit < 8; ++bit) {
            crc = (crc & 1u) != 0 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
        }
    }
    // For empty input the loop does nothing and the complement of all ones gives 0.
    return ~crc;
}

uint32_t ReadBE32(const uint8_t* p) {
    // Widening before the shift matters: a byte of 0x80 or more, promoted only to int, would be
    // shifted into the sign bit. The bytes 00 04 06 00 give 0x00040600.
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// Bytes 64-511 of a header of algorithm 1 and PRF 1 decrypted by another library:
// PBKDF2-HMAC-RIPEMD-160 (2000 iterations) over the salt in bytes 0-63, then AES-256-XTS as
// data unit 0. Fails on any refusal of the library.
::testing::AssertionResult DecryptWithOpenSsl(const uint8_t* header, const std::string& password,
                                              std::vector<uint8_t>& plain) {
    uint8_t key[HEADER_KEY_LENGTH];
    // The password goes in at its full length, whereas the library counts only the first 64 bytes.
    // Callers must therefore keep to texts of at most 64 bytes for both sides to derive the same
    // key.
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), header, SALT_SIZE,
                          2000, EVP_ripemd160(), sizeof key, key) != 1) {
        return ::testing::AssertionFailure() << "PKCS5_PBKDF2_HMAC refused";
    }
    // 512 - 64 = 448 bytes, which is 28 whole AES blocks, so XTS needs no ciphertext stealing.
    plain.assign(VOLUME_HEADER_SIZE - 64, 0);
    // XTS takes the data unit number as a 16-byte little-endian value, so unit 0 is all zeros.
    uint8_t tweak[16] = {};
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        return ::testing::AssertionFailure() << "EVP_CIPHER_CTX_new failed";
    }
    int length = 0;
    const bool initialised =
        EVP_DecryptInit_ex(context, EVP_aes_256_xts(), nullptr, key, tweak) == 1;
    // The area must go through in a single call, because in XTS one call stands for one data unit.
    // If initialisation failed, the short circuit skips the decryption.
    const bool decrypted =
        initialised && EVP_DecryptUpdate(context, plain.data(), &length, header + 64,
                                         static_cast<int>(plain.size())) == 1;
    // Freed before either result is examined, so the failure returns below cannot leak it.
    EVP_CIPHER_CTX_free(context);
    if (!initialised) {
        return ::testing::AssertionFailure() << "EVP_DecryptInit_ex refused the header key";
    }
    if (!decrypted || static_cast<size_t>(length) != plain.size()) {
        return ::testing::AssertionFailure() << "EVP_DecryptUpdate failed";
    }
    return ::testing::AssertionSuccess();
}

// Proves the local CRC against a known value first, since the header checks below are only as good
// as this function.
TEST(BitwiseCrc32Test, GivesTheStandardCheckValue) {
    const std::string check = "123456789";
    EXPECT_EQ(BitwiseCrc32(reinterpret_cast<const uint8_t*>(check.data()), check.size()),
              0xCBF43926u);
}

// The on-disk format read with another library, down to both CRCs.
TEST_F(VolumeHeaderTest, HeaderDecryptsWithAnIndependentImplementation) {
    const std::string text = "independent check";
    const VolumePassword password = MakePassword(text);
    uint8_t header[VOLUME_HEADER_SIZE];
    ContextPtr built = Build(header, password);

    std::vector<uint8_t> decrypted;
    ASSERT_TRUE(DecryptWithOpenSsl(header, text, decrypted));
    const uint8_t* plain = decrypted.data();  // plain[i - 64] is header byte i
    const uint8_t magic[4] = {'T', 'R', 'U', 'H'};
    EXPECT_EQ(0, std::memcmp(plain, magic, 4));
    EXPECT_EQ(plain[68 - 64], 0x00);  // version 4, big-endian
    EXPECT_EQ(plain[69 - 64], 0x04);
    EXPECT_EQ(plain[70 - 64], 0x06);  // required program version 0x0600
    EXPECT_EQ(plain[71 - 64], 0x00);
    // Three big-endian 64-bit fields follow one another at header bytes 100, 108 and 116, which
    // are bytes 36, 44 and 52 of the decrypted area.
    EXPECT_EQ(test::ReadBE64(plain + 100 - 64), kDataSize);
    EXPECT_EQ(test::ReadBE64(plain + 108 - 64), kStart);
    EXPECT_EQ(test::ReadBE64(plain + 116 - 64), kDataSize);
    EXPECT_EQ(0, std::memcmp(plain + 256 - 64, built->masterKeyArea, MASTER_KEY_AREA_SIZE));
    // Byte 72: CRC-32 of the master key area (256-511); byte 252: CRC-32 of bytes 64-251.
    EXPECT_EQ(ReadBE32(plain + 72 - 64), BitwiseCrc32(plain + 256 - 64, MASTER_KEY_AREA_SIZE));
    // Covers 188 bytes, among them the key area CRC at byte 72. Changing the master keys
    // consistently therefore means renewing both CRCs, the one at 72 first.
    EXPECT_EQ(ReadBE32(plain + 252 - 64), BitwiseCrc32(plain, 252 - 64));
}

bool AllZero(const uint8_t* bytes, size_t size) {
    return std::all_of(bytes, bytes + size, [](uint8_t byte) { return byte == 0; });
}

// Master keys and salts come from the random pool: every header built without given keys has
// its own, none of them zero, and the two XTS halves differ.
TEST_F(VolumeHeaderTest, FreshHeadersCarryDifferentNonZeroMasterKeysAndSalts) {
    const std::string text = "fresh keys";
    const VolumePassword password = MakePassword(text);
    constexpr size_t kKey = 32;  // each AES-256 half of the XTS key pair
    std::vector<std::vector<uint8_t>> salts;
    std::vector<std::vector<uint8_t>> keys;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        uint8_t header[VOLUME_HEADER_SIZE];
        ContextPtr built = Build(header, password);
        std::vector<uint8_t> plain;
        ASSERT_TRUE(DecryptWithOpenSsl(header, text, plain));
        // The keys are taken from what was written to the header, at decrypted byte 192, and not
        // from the context in memory.
        const uint8_t* stored = plain.data() + 256 - 64;
        EXPECT_FALSE(AllZero(header, SALT_SIZE)) << "salt";
        EXPECT_FALSE(AllZero(stored, kKey)) << "data key";
        EXPECT_FALSE(AllZero(stored + kKey, kKey)) << "tweak key";
        EXPECT_NE(0, std::memcmp(stored, stored + kKey, kKey)) << "equal XTS halves";
        salts.emplace_back(header, header + SALT_SIZE);
        keys.emplace_back(stored, stored + 2 * kKey);
    }
    // Starting the inner loop at a + 1 compares each pair once: four headers give six pairs.
    for (size_t a = 0; a < salts.size(); ++a) {
        for (size_t b = a + 1; b < salts.size(); ++b) {
            EXPECT_NE(salts[a], salts[b]) << a << " and " << b;
            EXPECT_NE(keys[a], keys[b]) << a << " and " << b;
        }
    }
}

TEST_F(VolumeHeaderTest, WrongPasswordOrDamagedKeyAreaGivesBadPassword) {
    const VolumePassword password = MakePassword("right");
    uint8_t header[VOLUME_HEADER_SIZE];
    ContextPtr built = Build(header, password);
    VolumeCryptoContext* raw = nullptr;

    EXPECT_EQ(OpenVolumeHeader(header, MakePassword("wrong"), &raw), VS_BAD_PASSWORD);
    // The pointer must stay null on refusal, as nothing here would free a context.
    EXPECT_EQ(raw, nullptr);

    uint8_t damaged[VOLUME_HEADER_SIZE];
    std::memcpy(damaged, header, sizeof damaged);
    // Flips one ciphertext bit. XTS then garbles the whole 16-byte block holding it, header bytes
    // 288 to 303, which lies within the key area. Bytes 64 to 255 still decrypt correctly, so it
    // is the key area CRC that no longer matches, and the status is the same as for a wrong
    // password.
    damaged[300] ^= 0x01;  // inside the stored master key area
    EXPECT_EQ(OpenVolumeHeader(damaged, password, &raw), VS_BAD_PASSWORD);
    EXPECT_EQ(raw, nullptr);
}

// Filled by RecordTrial in the order of the calls. It keeps its content between runs, so a test
// must clear it before recording.
std::vector<std::pair<int, int>> g_trials;

void RecordTrial(int prf, int algorithm) {
    g_trials.emplace_back(prf, algorithm);
}

// Every PRF's trials run through algorithms 1 to 8 before the next PRF's key is derived.
std::vector<std::pair<int, int>> TrialsUpTo(int lastPrf, int lastAlgorithm) {
    std::vector<std::pair<int, int>> trials;
    for (int prf = PRF_RIPEMD160; prf <= lastPrf; ++prf) {
        // PRFs before the last contribute all eight algorithms, the last one only those up to
        // lastAlgorithm. TrialsUpTo(3, 1) gives 8 + 8 + 1 = 17 pairs and TrialsUpTo(4, 8) gives
        // 32.
        for (int algorithm = 1; algorithm <= (prf == lastPrf ? lastAlgorithm : 8); ++algorithm) {
            trials.emplace_back(prf, algorithm);
        }
    }
    return trials;
}

TEST_F(VolumeHeaderTest, TrialsRunInOrderAndStopAtTheFirstThatOpens) {
    const VolumePassword password = MakePassword("ordered");
    // The header is built with the password "ordered" and opened with the typed one. The wrong
    // password expects the same 32 trials as PRF 4 with algorithm 8, because that is the last
    // combination; only the status tells the two cases apart.
    const struct {
        const char* name;
        int prf;
        int algorithm;
        const char* typed;
        std::vector<std::pair<int, int>> trials;
        int status;
    } cases[] = {
        {"PRF 1, algorithm 1", PRF_RIPEMD160, 1, "ordered", {{1, 1}}, VS_OK},
        {"PRF 3, algorithm 1", PRF_WHIRLPOOL, 1, "ordered", TrialsUpTo(3, 1), VS_OK},
        {"PRF 4, algorithm 8", PRF_SHA1, 8, "ordered", TrialsUpTo(4, 8), VS_OK},
        {"wrong password", PRF_RIPEMD160, 1, "disordered", TrialsUpTo(4, 8), VS_BAD_PASSWORD},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        uint8_t header[VOLUME_HEADER_SIZE];
        ContextPtr built = Build(header, password, c.prf, c.algorithm);
        // Cleared after the header is built and before the hook is set, so the list holds nothing
        // but the trials of the opening below.
        g_trials.clear();
        SetHeaderTrialHook(&RecordTrial);
        VolumeCryptoContext* raw = nullptr;
        const int status = OpenVolumeHeader(header, MakePassword(c.typed), &raw);
        // Removed before any check is made, so later openings do not add to the list.
        SetHeaderTrialHook(nullptr);
        ContextPtr opened(raw);
        EXPECT_EQ(status, c.status);
        // Compares order and length too, so a trial made after the matching one would fail the
        // test.
        EXPECT_EQ(g_trials, c.trials);
    }
}

// Rewrites a decrypted field of a header with its own header keys, keeping or breaking the
// header CRC as asked.
void PatchHeader(uint8_t* header, const VolumePassword& password, size_t offset,
                 const std::vector<uint8_t>& bytes, bool fixCrc) {
    // Receives the header keys through the optional last argument of OpenVolumeHeader. These are
    // the keys that encrypt the header itself, as opposed to the master keys in the opened
    // context.
    ContextPtr headerKeys(AllocVolumeContext());
    VolumeCryptoContext* raw = nullptr;
    // ASSERT leaves only this helper: the calling test is marked as failed but goes on, with the
    // header unpatched.
    ASSERT_EQ(OpenVolumeHeader(header, password, &raw, headerKeys.get()), VS_OK);
    ContextPtr opened(raw);
    // The salt in bytes 0 to 63 is left alone, so the same password still derives the same header
    // keys after the patch.
    DecryptArea(header + 64, VOLUME_HEADER_SIZE - 64, *headerKeys);
    // The offset counts from the start of the header, not of the decrypted area, and the bytes
    // must fit within 64 to 511.
    std::memcpy(header + offset, bytes.data(), bytes.size());
    if (fixCrc) {
        // Has to come after the patch and before encryption, because the CRC is taken over
        // plaintext. The key area has a CRC of its own, so a patch there would need more than
        // this.
        test::WriteHeaderCrc(header);
    }
    EncryptArea(header + 64, VOLUME_HEADER_SIZE - 64, *headerKeys);
}

TEST_F(VolumeHeaderTest, NewerFormatsAreRefused) {
    const VolumePassword password = MakePassword("versions");
    // The last two rows pin the boundary: a required version of 0x063A still opens and 0x063B does
    // not.
    const struct {
        const char* what;
        size_t offset;
        std::vector<uint8_t> bytes;
        int status;
    } cases[] = {
        {"header version 5", 68, {0x00, 0x05}, VS_TOO_NEW},
        {"required version 0x063B", 70, {0x06, 0x3B}, VS_TOO_NEW},
        {"required version 0x063A", 70, {0x06, 0x3A}, VS_OK},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        uint8_t header[VOLUME_HEADER_SIZE];
        ContextPtr built = Build(header, password);
        // With the CRC renewed, the patched header still counts as a match for the password, so a
        // refusal comes from the version alone.
        PatchHeader(header, password, c.offset, c.bytes, true);
        VolumeCryptoContext* raw = nullptr;
        EXPECT_EQ(OpenVolumeHeader(header, password, &raw), c.status);
        ContextPtr opened(raw);
        EXPECT_EQ(opened != nullptr, c.status == VS_OK);
    }
}

TEST_F(VolumeHeaderTest, BrokenHeaderCrcIsNoMatch) {
    const VolumePassword password = MakePassword("crc");
    uint8_t header[VOLUME_HEADER_SIZE];
    ContextPtr built = Build(header, password);
    // Leaves the old CRC at byte 252 over changed bytes 124 to 127. The key area and its CRC are
    // untouched, so only the header CRC can reject this header.
    PatchHeader(header, password, 124, {0x00, 0x00, 0x00, 0x02}, false);
    VolumeCryptoContext* raw = nullptr;
    EXPECT_EQ(OpenVolumeHeader(header, password, &raw), VS_BAD_PASSWORD);
}

TEST_F(VolumeHeaderTest, PrimaryAndBackupDifferInSaltAndOpenToTheSameKeys) {
    const VolumePassword password = MakePassword("two headers");
    uint8_t primary[VOLUME_HEADER_SIZE];
    uint8_t backup[VOLUME_HEADER_SIZE];
    ContextPtr first = Build(primary, password);
    // Reuses the master keys of the first header while the salt is drawn anew. A different salt
    // means different header keys, so the two headers are encrypted differently although they hold
    // the same master keys.
    ContextPtr second = Build(backup, password, PRF_RIPEMD160, 1, first->masterKeyArea);
    EXPECT_NE(0, std::memcmp(primary, backup, SALT_SIZE));

    VolumeCryptoContext* a = nullptr;
    VolumeCryptoContext* b = nullptr;
    ASSERT_EQ(OpenVolumeHeader(primary, password, &a), VS_OK);
    // Owned before the next ASSERT, which may leave the test early.
    ContextPtr openedPrimary(a);
    ASSERT_EQ(OpenVolumeHeader(backup, password, &b), VS_OK);
    ContextPtr openedBackup(b);
    EXPECT_EQ(0, std::memcmp(openedPrimary->masterKeyArea, openedBackup->masterKeyArea,
                             MASTER_KEY_AREA_SIZE));
}

TEST_F(VolumeHeaderTest, OnlyTheFirstSixtyFourPasswordBytesCount) {
    const std::string longText(70, 'x');
    VolumePassword longer = MakePassword(longText.substr(0, 64));
    // The header was built with a length of 64. If the opening side used all 70, it would derive
    // another key and report a bad password.
    longer.Length = 70;  // what lies behind byte 64 is never read
    uint8_t header[VOLUME_HEADER_SIZE];
    ContextPtr built = Build(header, MakePassword(longText.substr(0, 64)));
    VolumeCryptoContext* raw = nullptr;
    EXPECT_EQ(OpenVolumeHeader(header, longer, &raw), VS_OK);
    ContextPtr opened(raw);
}

TEST_F(VolumeHeaderTest, LegacyModeWithoutMasterKeyIsRefused) {
    uint8_t header[VOLUME_HEADER_SIZE];
    // Filled by hand because Build expects success. No master key area is given, and in this mode
    // the builder must refuse instead of drawing fresh keys.
    VolumeHeaderFields fields;
    fields.mode = MODE_LRW;
    fields.prf = PRF_RIPEMD160;
    fields.volumeSizeField = kDataSize;
    fields.encryptedAreaStart = kStart;
    fields.encryptedAreaLength = kDataSize;
    const BuiltVolumeHeader built = BuildVolumeHeader(header, MakePassword("x"), fields);
    EXPECT_EQ(built.status, VS_LEGACY_MODE);
    EXPECT_EQ(built.context.get(), nullptr);
}

TEST(VolumeDataAreaSizeTest, TwoHeaderGroupsAreSubtracted) {
    // The two header groups take 2 * 131072 = 262144 bytes. Volumes up to that size must give 0,
    // since a plain unsigned subtraction would turn 262143 into a huge number. The last row goes
    // past 32 bits to catch a narrowed type.
    const struct {
        uint64_t volume;
        uint64_t data;
    } cases[] = {{0, 0},
                 {262143, 0},
                 {262144, 0},
                 {262145, 1},
                 {1ull << 30, (1ull << 30) - 262144},
                 {1ull << 42, (1ull << 42) - 262144}};
    for (const auto& c : cases) {
        EXPECT_EQ(VolumeDataAreaSize(c.volume), c.data) << c.volume;
    }
}

}  // namespace
}  // namespace quvo

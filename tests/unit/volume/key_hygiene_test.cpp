// Key material must not outlive its use: freed contexts are all zeros, and neither the
// password nor any key byte reaches the log.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "VolumeTestSupport.h"
#include "crypto/VolumeCryptoContext.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

using test::MakePassword;

// Tallies filled by InspectRelease. They are global because the hook is a plain function with no
// argument for state, and the lock covers releases on whatever thread they happen.
struct ReleasedMemory {
    std::mutex lock;
    size_t blocks = 0;
    size_t nonZeroBlocks = 0;
};
ReleasedMemory g_released;

// Counts every block beside the nonzero ones, so that a test can tell zeroed releases from no
// releases at all.
void InspectRelease(const void* memory, size_t size) {
    const auto* bytes = static_cast<const uint8_t*>(memory);
    bool zero = true;
    for (size_t i = 0; i < size; ++i) {
        zero = zero && bytes[i] == 0;
    }
    std::lock_guard<std::mutex> guard(g_released.lock);
    ++g_released.blocks;
    g_released.nonZeroBlocks += zero ? 0 : 1;
}

class KeyHygieneTest : public ::testing::Test {
  protected:
    // The counters are reset before the hook goes in, so no release can touch them meanwhile and
    // no lock is needed here.
    void SetUp() override {
        ASSERT_EQ(PoolStart(), 0);
        g_released.blocks = 0;
        g_released.nonZeroBlocks = 0;
        SetContextReleaseHook(InspectRelease);
    }
    void TearDown() override {
        SetContextReleaseHook(nullptr);
        PoolStop(true);
    }
};

TEST_F(KeyHygieneTest, EveryContextIsZeroWhenReleasedOnEveryPath) {
    const VolumePassword password = MakePassword("wipe me");
    uint8_t header[VOLUME_HEADER_SIZE];
    VolumeHeaderFields fields;
    fields.algorithm = 5;
    fields.prf = PRF_WHIRLPOOL;
    fields.volumeSizeField = 1 << 20;
    fields.encryptedAreaStart = 131072;
    fields.encryptedAreaLength = 1 << 20;
    // The returned object is a temporary, so its context goes at the end of this statement; the
    // header bytes stay for the opens below.
    ASSERT_EQ(BuildVolumeHeader(header, password, fields).status, VS_OK);  // freed at once

    VolumeCryptoContext* opened = nullptr;
    ASSERT_EQ(OpenVolumeHeader(header, password, &opened), VS_OK);  // success path
    FreeVolumeContext(opened);
    // Contexts tried under a wrong password do not reach this test, so only the hook can see
    // whether they were wiped.
    ASSERT_EQ(OpenVolumeHeader(header, MakePassword("nope"), &opened), VS_BAD_PASSWORD);

    fields.algorithm = 1;  // an early failure after allocation
    fields.mode = MODE_CBC;
    fields.prf = PRF_RIPEMD160;
    ASSERT_EQ(BuildVolumeHeader(header, password, fields).status, VS_LEGACY_MODE);

    // InspectRelease takes this same non-recursive mutex, so no context may be freed while the
    // guard lives.
    std::lock_guard<std::mutex> guard(g_released.lock);
    // The lower bound keeps the next check from passing merely because the hook did not run.
    EXPECT_GE(g_released.blocks, 5u);  // built, opened, two trial contexts, the refused build
    EXPECT_EQ(g_released.nonZeroBlocks, 0u);
}

// Puts the high nibble first, in lowercase and without separators: 0x5A becomes "5a".
std::string ToHex(const uint8_t* bytes, size_t length) {
    static const char* digits = "0123456789abcdef";
    std::string text;
    for (size_t i = 0; i < length; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

TEST_F(KeyHygieneTest, NeitherPasswordNorKeysReachTheLog) {
    const char* logPath = std::getenv("QUVO_LOG");
    ASSERT_NE(logPath, nullptr) << "the test runner names a private log";
    const std::string secret = "PasswordThatMustNotBeLogged";
    const VolumePassword password = MakePassword(secret);
    uint8_t header[VOLUME_HEADER_SIZE];
    VolumeHeaderFields fields;
    fields.prf = PRF_RIPEMD160;
    fields.volumeSizeField = 1 << 20;
    fields.encryptedAreaStart = 131072;
    fields.encryptedAreaLength = 1 << 20;
    BuiltVolumeHeader built = BuildVolumeHeader(header, password, fields);
    ASSERT_EQ(built.status, VS_OK);
    VolumeCryptoContext* raw = nullptr;
    // A refused and an accepted open both run before the log is read, so messages from either path
    // are searched.
    ASSERT_EQ(OpenVolumeHeader(header, MakePassword("wrong"), &raw), VS_BAD_PASSWORD);
    ASSERT_EQ(OpenVolumeHeader(header, password, &raw), VS_OK);
    ContextPtr opened(raw);
    // Asks for more than the pool gives out, so the draw fails and leaves an entry for the
    // non-empty check below.
    uint8_t tooMuch[700];
    EXPECT_FALSE(PoolGetBytes(tooMuch, sizeof tooMuch, false));  // logs through the message path

    std::ifstream in(logPath, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(log.empty()) << "the log must be written for this check to mean anything";
    EXPECT_EQ(log.find(secret), std::string::npos);
    // built still owns its context here and supplies the real key bytes to search for. The 16 hex
    // digits used below cover the first 8 bytes, the same stretch as the raw search.
    const std::string keyHex = ToHex(built.context->masterKeyArea, 64);
    EXPECT_EQ(log.find(keyHex.substr(0, 16)), std::string::npos);
    // The explicit length keeps a zero byte in the key from cutting the string short.
    const std::string keyBytes(reinterpret_cast<const char*>(built.context->masterKeyArea), 8);
    EXPECT_EQ(log.find(keyBytes), std::string::npos);
}

}  // namespace
}  // namespace quvo

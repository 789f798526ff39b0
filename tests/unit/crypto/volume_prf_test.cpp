// The PRF hashes and PBKDF2 header-key derivation.

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/provider.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "crypto/Pbkdf2.h"
#include "crypto/VolumeAlgorithms.h"
#include "crypto_test_support.h"

namespace quvo::test {
namespace {

// OpenSSL 3 keeps Whirlpool in its legacy provider; loading one provider by hand stops the
// default one from loading by itself, so both are loaded.
const EVP_MD* OpenSslDigest(int prf) {
    static OSSL_PROVIDER* const legacy = OSSL_PROVIDER_load(nullptr, "legacy");
    static OSSL_PROVIDER* const standard = OSSL_PROVIDER_load(nullptr, "default");
    if (legacy == nullptr || standard == nullptr) {
        return nullptr;
    }
    switch (prf) {
        case PRF_RIPEMD160:
            return EVP_ripemd160();
        case PRF_SHA512:
            return EVP_sha512();
        case PRF_WHIRLPOOL:
            return EVP_whirlpool();
        case PRF_SHA1:
            return EVP_sha1();
        default:
            return nullptr;
    }
}

Bytes PrfHashOf(int prf, const Bytes& message) {
    Bytes digest(PrfDigestSize(prf));
    PrfHash(prf, message.data(), message.size(), digest.data());
    return digest;
}

// Published digests from libcrypto++-utils: NIST's byte-oriented SHA-1 and SHA-512 vectors
// (FIPS 180) and the ISO Whirlpool vectors.
TEST(PrfHash, PublishedVectors) {
    struct Case {
        int prf;
        const char* file;
        const char* name;
    };
    const Case cases[] = {
        {PRF_SHA1, "sha1_160_fips_180.txt", "SHA-1"},
        {PRF_SHA512, "sha2_512_fips_180.txt", "SHA-512"},
        {PRF_WHIRLPOOL, "whrlpool.txt", "Whirlpool"},
    };
    for (const Case& c : cases) {
        const std::vector<VectorFields> vectors = ReadVectorFile(c.file, c.name);
        ASSERT_FALSE(vectors.empty()) << c.file;
        for (const VectorFields& vector : vectors) {
            SCOPED_TRACE(std::string(c.name) + " " + vector.at("Message").substr(0, 40));
            EXPECT_EQ(PrfHashOf(c.prf, DecodeField(vector.at("Message"))),
                      DecodeField(vector.at("Digest")));
        }
    }
}

TEST(PrfHash, EveryPrfMatchesOpenSsl) {
    for (int prf = FIRST_PRF; prf <= LAST_PRF; ++prf) {
        SCOPED_TRACE(PrfName(prf));
        const EVP_MD* md = OpenSslDigest(prf);
        ASSERT_NE(md, nullptr);
        ASSERT_EQ(PrfDigestSize(prf), static_cast<size_t>(EVP_MD_get_size(md)));
        // Around the 64- and 128-byte block boundaries.
        for (size_t length : {0, 1, 55, 56, 63, 64, 111, 112, 127, 128, 129, 1000}) {
            const Bytes message = RandomBytes(length, static_cast<uint32_t>(length));
            Bytes expected(EVP_MAX_MD_SIZE);
            unsigned size = 0;
            ASSERT_EQ(
                EVP_Digest(message.data(), message.size(), expected.data(), &size, md, nullptr), 1);
            expected.resize(size);
            EXPECT_EQ(PrfHashOf(prf, message), expected) << "length " << length;
        }
    }
}

Bytes Derive(int prf, const Bytes& password, const Bytes& salt, uint32_t iterations,
             size_t length) {
    Bytes out(length);
    EXPECT_TRUE(DerivePbkdf2(prf, password.data(), password.size(), salt.data(), salt.size(),
                             iterations, out.data(), out.size()));
    return out;
}

// The test vectors of RFC 6070 (the one of 16,777,216 iterations is left out for time).
TEST(Pbkdf2, Rfc6070HmacSha1) {
    struct Case {
        std::string password;
        std::string salt;
        uint32_t iterations;
        const char* derived;
    };
    const Case cases[] = {
        {"password", "salt", 1, "0c60c80f961f0e71f3a9b524af6012062fe037a6"},
        {"password", "salt", 2, "ea6c014dc72d6f8ccd1ed92ace1d41f0d8de8957"},
        {"password", "salt", 4096, "4b007901b765489abead49d926f721d065a429c1"},
        {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096,
         "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
        {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096,
         "56fa6aa75548099dcc37d7f03425e0c3"},
    };
    for (const Case& c : cases) {
        const Bytes expected = FromHex(c.derived);
        EXPECT_EQ(
            Derive(PRF_SHA1, BytesOf(c.password), BytesOf(c.salt), c.iterations, expected.size()),
            expected)
            << c.derived;
    }
}

// What the header path asks for: 192 bytes, a 64-byte salt, the PRF's own iteration count.
// Passwords: empty, typical, exactly one HMAC block of SHA-512, and longer than any HMAC block
// (hashed first).
TEST(Pbkdf2, HeaderKeyOfEveryPrfMatchesOpenSsl) {
    const Bytes salt = RandomBytes(SALT_SIZE, 7);
    const Bytes passwords[] = {Bytes{}, BytesOf("correct horse battery"), RandomBytes(128, 8),
                               RandomBytes(200, 9)};
    for (int prf = FIRST_PRF; prf <= LAST_PRF; ++prf) {
        const EVP_MD* md = OpenSslDigest(prf);
        ASSERT_NE(md, nullptr);
        const uint32_t iterations = PrfIterations(prf);
        for (const Bytes& password : passwords) {
            SCOPED_TRACE(std::string(PrfName(prf)) + ", password of " +
                         std::to_string(password.size()) + " bytes");
            Bytes expected(HEADER_KEY_LENGTH);
            ASSERT_EQ(PKCS5_PBKDF2_HMAC(reinterpret_cast<const char*>(password.data()),
                                        static_cast<int>(password.size()), salt.data(),
                                        static_cast<int>(salt.size()), static_cast<int>(iterations),
                                        md, static_cast<int>(expected.size()), expected.data()),
                      1);
            EXPECT_EQ(Derive(prf, password, salt, iterations, HEADER_KEY_LENGTH), expected);
            // Block by block, as the header trials derive it on two threads.
            const size_t digest = PrfDigestSize(prf);
            Bytes blocks((HEADER_KEY_LENGTH + digest - 1) / digest * digest);
            for (uint32_t block = 1; block * digest <= blocks.size(); ++block) {
                ASSERT_TRUE(DerivePbkdf2Block(prf, password.data(), password.size(), salt.data(),
                                              salt.size(), iterations, block,
                                              blocks.data() + (block - 1) * digest));
            }
            EXPECT_EQ(Bytes(blocks.begin(), blocks.begin() + HEADER_KEY_LENGTH), expected);
        }
    }
}

// 192 bytes of RIPEMD-160 are ten 20-byte blocks, the last cut to 12: the same bytes begin a
// derivation of ten whole blocks.
TEST(Pbkdf2, Ripemd160HeaderKeyIsTenBlocksWithTheLastCut) {
    const Bytes password = BytesOf("secret");
    const Bytes salt = RandomBytes(SALT_SIZE, 10);
    ASSERT_EQ(PrfDigestSize(PRF_RIPEMD160), 20u);
    const Bytes tenBlocks = Derive(PRF_RIPEMD160, password, salt, 2000, 200);
    const Bytes headerKey = Derive(PRF_RIPEMD160, password, salt, 2000, HEADER_KEY_LENGTH);
    EXPECT_EQ(headerKey, Bytes(tenBlocks.begin(), tenBlocks.begin() + HEADER_KEY_LENGTH));
    const Bytes nineBlocks = Derive(PRF_RIPEMD160, password, salt, 2000, 180);
    EXPECT_EQ(nineBlocks, Bytes(headerKey.begin(), headerKey.begin() + 180));
}

// Where the heap of the main thread lies now: [start, end).
bool MainHeap(uintptr_t& start, uintptr_t& end) {
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (maps == nullptr) {
        return false;
    }
    char line[512];
    bool found = false;
    while (!found && std::fgets(line, sizeof line, maps) != nullptr) {
        found = std::strstr(line, "[heap]") != nullptr &&
                std::sscanf(line, "%lx-%lx", &start, &end) == 2;
    }
    std::fclose(maps);
    return found;
}

// The library's working buffers hold the last derived block; they must come from its locked
// pool, which is wiped on release, and not from the ordinary heap, where a freed block keeps
// its bytes. The password and the key live outside the heap here, so any copy of a key block
// found on the heap was left by the derivation.
TEST(Pbkdf2, LeavesNoKeyBytesOnTheHeap) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's allocator does not use the main heap";
#endif
    constexpr size_t kLength = 128;  // two SHA-512 blocks
    void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(page, MAP_FAILED);
    auto* key = static_cast<uint8_t*>(page);
    static const uint8_t kPassword[] = "heap scratch password";
    static const uint8_t kSalt[64] = {1, 2, 3};
    for (int prf : {PRF_RIPEMD160, PRF_SHA512, PRF_WHIRLPOOL, PRF_SHA1}) {
        ASSERT_TRUE(DerivePbkdf2(prf, kPassword, sizeof kPassword - 1, kSalt, sizeof kSalt, 10, key,
                                 kLength));
        uintptr_t start = 0;
        uintptr_t end = 0;
        ASSERT_TRUE(MainHeap(start, end));
        const void* heap = reinterpret_cast<const void*>(start);
        // Eight bytes at a time: the 20-byte blocks do not fall on wider steps.
        for (size_t at = 0; at + 8 <= kLength; at += 8) {
            EXPECT_EQ(::memmem(heap, end - start, key + at, 8), nullptr)
                << "PRF " << prf << ": key bytes " << at << "-" << at + 7 << " on the heap";
        }
    }
    ::munmap(page, 4096);
}

}  // namespace
}  // namespace quvo::test

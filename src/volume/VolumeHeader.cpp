#include "volume/VolumeHeader.h"

#include <atomic>
#include <cstring>
#include <utility>

#include "crypto/Crc32.h"
#include "crypto/CryptoLibrary.h"
#include "crypto/Pbkdf2.h"
#include "crypto/SecureBuffer.h"
#include "crypto/VolumeCipher.h"
#include "platform/ByteOrder.h"
#include "pool/RandomPool.h"
#include "volume/ContextPtr.h"
#include "volume/HeaderKeys.h"

namespace quvo {
namespace {

std::atomic<HeaderTrialHook> g_trialHook{nullptr};

// Offsets inside the 512-byte header.
constexpr size_t kSalt = 0;
constexpr size_t kEncrypted = 64;  // bytes 64-511 are encrypted
constexpr size_t kEncryptedSize = VOLUME_HEADER_SIZE - kEncrypted;
constexpr size_t kMagic = 64;
constexpr size_t kVersion = 68;
constexpr size_t kRequiredVersion = 70;
constexpr size_t kKeyAreaCrc = 72;
constexpr size_t kReserved76 = 76;
constexpr size_t kReserved84 = 84;
constexpr size_t kHiddenSize = 92;
constexpr size_t kVolumeSize = 100;
constexpr size_t kAreaStart = 108;
constexpr size_t kAreaLength = 116;
constexpr size_t kFlags = 124;
constexpr size_t kHeaderCrc = 252;
constexpr size_t kMasterKeys = 256;

constexpr uint16_t kLegacyBelow = 0x0600;

using Trial = HeaderTrial;

// Password bytes that take part in key derivation: at most 64.
size_t UsedLength(const VolumePassword& password) {
    return password.Length < MAX_PASSWORD ? password.Length : MAX_PASSWORD;
}

bool DeriveHeaderKey(int prf, const VolumePassword& password, const uint8_t* salt,
                     SecureBuffer& passwordCopy, SecureBuffer& derived) {
    const size_t length = UsedLength(password);
    std::memcpy(passwordCopy.data(), password.Text, length);
    return DerivePbkdf2(prf, passwordCopy.data(), length, salt, SALT_SIZE, PrfIterations(prf),
                        derived.data(), HEADER_KEY_LENGTH);
}

}  // namespace

void ReadHeaderFields(const uint8_t* plain, VolumeCryptoContext& context) {
    context.headerVersion = ReadBigEndian<uint16_t>(plain + kVersion);
    context.requiredProgramVersion = ReadBigEndian<uint16_t>(plain + kRequiredVersion);
    context.legacy = context.requiredProgramVersion < kLegacyBelow;
    context.reserved76 = ReadBigEndian<uint64_t>(plain + kReserved76);
    context.reserved84 = ReadBigEndian<uint64_t>(plain + kReserved84);
    context.hiddenVolumeSize = ReadBigEndian<uint64_t>(plain + kHiddenSize);
    context.hiddenVolume = context.hiddenVolumeSize != 0;
    context.volumeSize = ReadBigEndian<uint64_t>(plain + kVolumeSize);
    context.encryptedAreaStart = ReadBigEndian<uint64_t>(plain + kAreaStart);
    context.encryptedAreaLength = ReadBigEndian<uint64_t>(plain + kAreaLength);
    context.headerFlags = ReadBigEndian<uint32_t>(plain + kFlags);
    std::memcpy(context.masterKeyArea, plain + kMasterKeys, MASTER_KEY_AREA_SIZE);
    std::memcpy(context.salt, plain + kSalt, SALT_SIZE);
}

HeaderTrial CheckDecryptedHeader(const uint8_t* plain) {
    if (ReadBigEndian<uint32_t>(plain + kMagic) != HEADER_MAGIC) {
        return Trial::Rejected;
    }
    const uint16_t version = ReadBigEndian<uint16_t>(plain + kVersion);
    if (version > HEADER_VERSION) {
        return Trial::TooNew;
    }
    if (version >= 4 && Crc32(plain + kEncrypted, kHeaderCrc - kEncrypted) !=
                            ReadBigEndian<uint32_t>(plain + kHeaderCrc)) {
        return Trial::Rejected;
    }
    if (Crc32(plain + kMasterKeys, MASTER_KEY_AREA_SIZE) !=
        ReadBigEndian<uint32_t>(plain + kKeyAreaCrc)) {
        return Trial::Rejected;
    }
    if (ReadBigEndian<uint16_t>(plain + kRequiredVersion) > ENGINE_VERSION) {
        return Trial::TooNew;
    }
    return Trial::Opened;
}

uint64_t VolumeDataAreaSize(uint64_t volumeSize) {
    return volumeSize < 2 * HEADER_GROUP_SIZE ? 0 : volumeSize - 2 * HEADER_GROUP_SIZE;
}

BuiltVolumeHeader BuildVolumeHeader(uint8_t* header, const VolumePassword& password,
                                    const VolumeHeaderFields& fields) {
    if (!InitCryptoLibrary()) {
        return {VS_CIPHER_SETUP, nullptr};
    }
    const int algorithm = fields.algorithm;
    const int mode = fields.mode;
    const int prf = fields.prf;
    uint16_t requiredProgramVersion = fields.requiredProgramVersion;
    ContextPtr built(AllocVolumeContext());
    SecureBuffer keys(MASTER_KEY_AREA_SIZE);
    SecureBuffer passwordCopy(MAX_PASSWORD);
    SecureBuffer derived(HEADER_KEY_LENGTH);
    if (!built || !keys.valid() || !passwordCopy.valid() || !derived.valid()) {
        return {VS_NO_MEMORY, nullptr};
    }
    std::memset(header, 0, VOLUME_HEADER_SIZE);

    if (fields.masterKeyArea != nullptr) {
        std::memcpy(keys.data(), fields.masterKeyArea, MASTER_KEY_AREA_SIZE);
    } else if (mode != MODE_XTS) {
        return {VS_LEGACY_MODE, nullptr};
    } else if (!PoolGetBytes(keys.data(), 2 * AlgorithmKeySize(algorithm), true)) {
        return {VS_WEAK_KEY, nullptr};
    }

    uint8_t* salt = header + kSalt;
    if (!PoolGetBytes(salt, SALT_SIZE, !fields.wipePass)) {
        return {VS_WEAK_KEY, nullptr};
    }
    if (!DeriveHeaderKey(prf, password, salt, passwordCopy, derived)) {
        return {VS_CIPHER_SETUP, nullptr};
    }

    if (requiredProgramVersion == 0) {
        requiredProgramVersion = XTS_REQUIRED_PROGRAM_VERSION;
    }
    WriteBigEndian<uint32_t>(header + kMagic, HEADER_MAGIC);
    WriteBigEndian<uint16_t>(header + kVersion, HEADER_VERSION);
    WriteBigEndian<uint16_t>(header + kRequiredVersion, requiredProgramVersion);
    WriteBigEndian<uint32_t>(header + kKeyAreaCrc, Crc32(keys.data(), MASTER_KEY_AREA_SIZE));
    WriteBigEndian<uint64_t>(header + kHiddenSize, fields.hiddenVolumeSize);
    WriteBigEndian<uint64_t>(header + kVolumeSize, fields.volumeSizeField);
    WriteBigEndian<uint64_t>(header + kAreaStart, fields.encryptedAreaStart);
    WriteBigEndian<uint64_t>(header + kAreaLength, fields.encryptedAreaLength);
    WriteBigEndian<uint32_t>(header + kFlags, fields.headerFlags);
    WriteBigEndian<uint32_t>(header + kHeaderCrc,
                             Crc32(header + kEncrypted, kHeaderCrc - kEncrypted));
    std::memcpy(header + kMasterKeys, keys.data(), MASTER_KEY_AREA_SIZE);

    int status = InitContextKeys(*built, algorithm, mode, derived.data());
    if (status != VS_OK) {
        SecureWipe(header, VOLUME_HEADER_SIZE);
        return {status, nullptr};
    }
    EncryptArea(header + kEncrypted, kEncryptedSize, *built);

    status = InitContextKeys(*built, algorithm, mode, keys.data());
    if (status != VS_OK) {
        SecureWipe(header, VOLUME_HEADER_SIZE);
        return {status, nullptr};
    }
    std::memcpy(built->masterKeyArea, keys.data(), MASTER_KEY_AREA_SIZE);
    std::memcpy(built->salt, salt, SALT_SIZE);
    built->prf = prf;
    built->iterations = PrfIterations(prf);
    built->headerVersion = HEADER_VERSION;
    built->requiredProgramVersion = requiredProgramVersion;
    built->legacy = requiredProgramVersion < kLegacyBelow;
    built->hiddenVolumeSize = fields.hiddenVolumeSize;
    built->hiddenVolume = fields.hiddenVolumeSize != 0;
    built->volumeSize = fields.volumeSizeField;
    built->encryptedAreaStart = fields.encryptedAreaStart;
    built->encryptedAreaLength = fields.encryptedAreaLength;
    built->headerFlags = fields.headerFlags;
    return {VS_OK, std::move(built)};
}

void SetHeaderTrialHook(HeaderTrialHook hook) {
    g_trialHook.store(hook);
}

int OpenVolumeHeader(const uint8_t* header, const VolumePassword& password,
                     VolumeCryptoContext** context, VolumeCryptoContext* headerContext,
                     HeaderTrialThreads threads) {
    *context = nullptr;
    if (!InitCryptoLibrary()) {
        return VS_CIPHER_SETUP;
    }
    ContextPtr ownTrialContext;
    if (headerContext == nullptr) {
        ownTrialContext.reset(AllocVolumeContext());
        headerContext = ownTrialContext.get();
    }
    const uint8_t* salt = header + kSalt;
    HeaderKeys keys(password, salt, threads);
    SecureBuffer plain(VOLUME_HEADER_SIZE);  // decrypted master keys land here
    if (headerContext == nullptr || !keys.valid() || !plain.valid()) {
        return VS_NO_MEMORY;
    }

    for (int prf = FIRST_PRF; prf <= LAST_PRF; ++prf) {
        const uint8_t* derived = keys.Key(prf);
        if (derived == nullptr) {
            return VS_CIPHER_SETUP;
        }
        for (int algorithm = FIRST_ALGORITHM; algorithm <= LAST_ALGORITHM; ++algorithm) {
            if (const HeaderTrialHook hook = g_trialHook.load(); hook != nullptr) {
                hook(prf, algorithm);
            }
            const int status = InitContextKeys(*headerContext, algorithm, MODE_XTS, derived);
            if (status != VS_OK) {
                return status;
            }
            std::memcpy(plain.data(), header, VOLUME_HEADER_SIZE);
            DecryptArea(plain.data() + kEncrypted, kEncryptedSize, *headerContext);
            const Trial trial = CheckDecryptedHeader(plain.data());
            if (trial == Trial::TooNew) {
                return VS_TOO_NEW;
            }
            if (trial == Trial::Rejected) {
                continue;
            }

            ContextPtr opened(AllocVolumeContext());
            if (!opened) {
                return VS_NO_MEMORY;
            }
            ReadHeaderFields(plain.data(), *opened);
            opened->prf = prf;
            opened->iterations = PrfIterations(prf);
            headerContext->prf = prf;
            headerContext->iterations = PrfIterations(prf);
            std::memcpy(headerContext->salt, salt, SALT_SIZE);
            const int keyStatus =
                InitContextKeys(*opened, algorithm, MODE_XTS, opened->masterKeyArea);
            if (keyStatus != VS_OK) {
                return keyStatus;
            }
            *context = opened.release();
            return VS_OK;
        }
    }
    return VS_BAD_PASSWORD;
}

}  // namespace quvo

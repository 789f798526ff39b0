#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/VolumeAlgorithms.h"
#include "crypto/VolumeCryptoContext.h"
#include "crypto/VolumeStatus.h"
#include "protocol/VolumePassword.h"
#include "volume/ContextPtr.h"
#include "volume/HeaderKeys.h"

// The volume's header: 512 bytes at the header offset H (and a backup behind the data area)
// that hold the master keys encrypted under a key derived from the password.
//
// Layout around H: primary header at H, random-looking reserved bytes up to H + 128 KiB,
// the data area of D bytes, then the backup header and its reserved bytes.
//
// Header fields (numbers big-endian; bytes 64-511 encrypted as data unit 0):
//   0   64  salt                         100  8  volume size field (D)
//   64   4  magic "TRUH"                 108  8  encrypted-area start (H + 128 KiB)
//   68   2  header format version (4)    116  8  encrypted-area length (D)
//   70   2  required program version     124  4  header flags
//   72   4  CRC-32 of bytes 256-511      128 124 reserved, zero
//   76  16  reserved, zero               252  4  CRC-32 of bytes 64-251
//   92   8  hidden-volume size (0)       256 256 master key area
namespace quvo {

constexpr size_t VOLUME_HEADER_SIZE = 512;
constexpr uint64_t HEADER_GROUP_SIZE = 131072;
constexpr uint32_t HEADER_MAGIC = 0x54525548;  // "TRUH"
constexpr uint16_t HEADER_VERSION = 4;
constexpr uint16_t XTS_REQUIRED_PROGRAM_VERSION = 0x0600;
constexpr uint32_t HEADER_FLAG_SYSTEM = 1;

// V - 256 KiB (two header groups), or 0 when V is not larger.
uint64_t VolumeDataAreaSize(uint64_t volumeSize);

// What a header to build holds besides its keys.
struct VolumeHeaderFields {
    int algorithm = 1;
    int mode = MODE_XTS;  // the legacy modes only with the master keys given
    int prf = 0;
    // The master keys to keep (a header rewritten under a new password); null draws new ones
    // from the random pool, which must be started.
    const uint8_t* masterKeyArea = nullptr;
    uint64_t volumeSizeField = 0;
    uint64_t hiddenVolumeSize = 0;
    uint64_t encryptedAreaStart = 0;
    uint64_t encryptedAreaLength = 0;
    uint16_t requiredProgramVersion = 0;  // 0: XTS_REQUIRED_PROGRAM_VERSION
    uint32_t headerFlags = 0;
    // A pass of a rewrite that later passes overwrite: its salt comes without a slow poll.
    bool wipePass = false;
};

// A built header's status and, on VS_OK, the owner of the context set up with the master keys,
// ready to encrypt data units; empty otherwise.
struct BuiltVolumeHeader {
    int status = VS_OK;
    ContextPtr context;
};

// Builds an encrypted header into `header` (VOLUME_HEADER_SIZE bytes). Key material is wiped
// on every path. Not for the legacy modes without master keys: VS_LEGACY_MODE.
BuiltVolumeHeader BuildVolumeHeader(uint8_t* header, const VolumePassword& password,
                                    const VolumeHeaderFields& fields);

// Opens the 512 bytes read from a header position by trying PRFs 1 to 4 and, within each,
// volume algorithms 1 to 8 in XTS. VS_OK with `*context` holding the master keys and every
// header field; VS_BAD_PASSWORD when nothing opened it; VS_TOO_NEW for a newer format;
// VS_CIPHER_SETUP / VS_MODE_SETUP when the library fails. With `headerContext` the trials
// run in the caller's context, which keeps the header-key state afterwards. The PRFs' keys are
// derived on two threads unless `threads` says one (a caller that runs trials side by side).
int OpenVolumeHeader(const uint8_t* header, const VolumePassword& password,
                     VolumeCryptoContext** context, VolumeCryptoContext* headerContext = nullptr,
                     HeaderTrialThreads threads = HeaderTrialThreads::Two);

// Called with the PRF and the algorithm of every trial OpenVolumeHeader makes, in order, so
// a test can see which it tried; nullptr (the default) stops the calls.
using HeaderTrialHook = void (*)(int prf, int algorithm);
void SetHeaderTrialHook(HeaderTrialHook hook);

// Fills the reserved parts of the primary and/or backup header groups of the volume at
// `headerOffset` on `fd` with data encrypted under throwaway keys, so that they cannot be
// told from the rest. Restores the context's master keys before it returns.
int FillReservedHeaderArea(int fd, VolumeCryptoContext& context, uint64_t dataAreaSize,
                           bool primaryOnly, bool backupOnly, uint64_t headerOffset);

// The bytes of a header group behind its header.
constexpr size_t HEADER_RESERVED_SIZE = HEADER_GROUP_SIZE - VOLUME_HEADER_SIZE;  // 130,560
// One reserved area as FillReservedHeaderArea writes it, into `area` (HEADER_RESERVED_SIZE
// bytes, whose contents do not matter): encrypted under a throwaway key and fresh secondary
// bytes from the random pool, with which `context` is left keyed.
int MakeReservedArea(VolumeCryptoContext& context, uint8_t* area);

// The checks on one trial decryption, in order, and the fields an opened one yields into
// the context. `plain` is a whole header whose bytes 64-511 are decrypted. OpenVolumeHeader
// runs them on every trial; they are here so that hostile headers can be fed to them without
// key derivation.
enum class HeaderTrial { Rejected, Opened, TooNew };
HeaderTrial CheckDecryptedHeader(const uint8_t* plain);
void ReadHeaderFields(const uint8_t* plain, VolumeCryptoContext& context);

}  // namespace quvo

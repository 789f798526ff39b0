#pragma once

#include <cstddef>
#include <cstdint>

#include "crypto/VolumeCryptoContext.h"
#include "crypto/VolumeStatus.h"
#include "volume/HeaderKeys.h"
#include "volume/VolumePassword.h"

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

// Builds an encrypted header into `header`. With `masterKeyArea` null new master keys are
// drawn from the random pool (which must be started). On success `*context` is set up with
// the master keys, ready to encrypt data units; the caller frees it. Key material is wiped
// on every path. Not for the legacy modes: they give VS_LEGACY_MODE without a master key.
int BuildVolumeHeader(uint8_t* header, int algorithm, int mode, const VolumePassword& password,
                      int prf, const uint8_t* masterKeyArea, VolumeCryptoContext** context,
                      uint64_t volumeSizeField, uint64_t hiddenVolumeSize,
                      uint64_t encryptedAreaStart, uint64_t encryptedAreaLength,
                      uint16_t requiredProgramVersion, uint32_t headerFlags, bool wipePass);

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

// The checks on one trial decryption, in order, and the fields an opened one yields into
// the context. `plain` is a whole header whose bytes 64-511 are decrypted. OpenVolumeHeader
// runs them on every trial; they are here so that hostile headers can be fed to them without
// key derivation.
enum class HeaderTrial { Rejected, Opened, TooNew };
HeaderTrial CheckDecryptedHeader(const uint8_t* plain);
void ReadHeaderFields(const uint8_t* plain, VolumeCryptoContext& context);

}  // namespace quvo

#pragma once

#include <cstdint>

#include "protocol/VolumePassword.h"

namespace quvo {

constexpr int HEADER_REWRITE_PASSES = 5;
// The primary header holds the new password, but its backup could not be rewritten and still
// holds the old one: the new password is the one that opens the area.
constexpr int PASSWORD_CHANGED_BACKUP_FAILED = -2;

// Re-encrypts the header (and, for a normal volume, its backup) of the volume at
// `headerOffset` on `path` under `newPassword`; the master keys and the data stay. `prf` 0
// keeps the volume's PRF. A status of the volume engine (3: the old password is wrong), -1
// when either password is empty, or PASSWORD_CHANGED_BACKUP_FAILED; errno is what the failing
// call left.
int ChangeVolumePassword(const char* path, const VolumePassword* oldPassword,
                         const VolumePassword* newPassword, int prf, uint64_t headerOffset);

// Writes the primary header of the volume at `headerOffset` anew from its backup at
// `backupHeaderOffset`, which `password` must open: the same master keys and fields under a
// fresh salt, written as a password change writes a header (passes synced one by one). The
// backup stays as it is. A status of the volume engine (3: the password does not open the
// backup; VS_BAD_SIZE: the backup is not where its own fields say), -1 for an empty password.
int RestorePrimaryHeader(const char* path, const VolumePassword* password, uint64_t headerOffset,
                         uint64_t backupHeaderOffset);

}  // namespace quvo

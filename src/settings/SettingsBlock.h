#pragma once

// The settings block on the stick: 512 bytes in sector 2, with a backup in sector N - 2.
//
//   block:      0 176  ciphertext of the plaintext below     176 336  zero
//   plaintext:  0   4  CONFIG_MAGIC (11 33 44 78)              4   4  record length, 160
//               8 160  ConfigRecord                          168   8  zero
//
// The cipher is in SettingsCipher.h; its key comes from g_deviceId. The application object
// forwards its ReadCfg and SaveCfg here. UI thread only.
namespace quvo {

constexpr unsigned CONFIG_MAGIC = 0x78443311;

// Zeros g_config, then fills it from sector 2, or from sector N - 2 when sector 2 cannot be
// read or does not decrypt to the magic. True when one of them did.
bool ReadCfg(char letter);
// Writes g_config to sector 2 and, only when that worked, to sector N - 2. True when both
// were written.
bool SaveCfg(char letter);

}  // namespace quvo

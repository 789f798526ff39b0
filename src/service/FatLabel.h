#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The text of a FAT volume label turned into the 11 bytes the file system stores; the FAT
// module writes them (fat/VolumeLabel.h).
namespace quvo {

constexpr size_t FAT_LABEL_SIZE = 11;

// `text` as a FAT label in `codePage` (platform/CodePage.h; 0 allows printable ASCII only):
// ASCII lower case raised, trailing blanks dropped, blank-padded to 11 bytes. EINVAL for a
// leading blank, a control character, one FAT does not allow in a label ("*+,./:;<=>?[\]|),
// a character the code page lacks (never replaced), or more than 11 bytes in it. An empty
// text gives 11 blanks, which means "no label".
int MakeFatLabel(const std::u16string& text, uint32_t codePage, uint8_t label[FAT_LABEL_SIZE]);

}  // namespace quvo

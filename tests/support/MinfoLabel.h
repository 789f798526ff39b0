#pragma once

#include <string>

// The label in a FAT image's boot sector as mtools' minfo reports it.
namespace quvo::test {

// minfo's "disk label" of `image`, converted from `codePage` (an iconv name such as "GBK")
// to UTF-8, trailing blanks dropped; "" when minfo fails or the bytes do not convert.
std::string MinfoLabel(const std::string& image, const char* codePage);

}  // namespace quvo::test

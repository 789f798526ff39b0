#include "FuzzInput.h"

#include <cstdio>
#include <cstdlib>

namespace quvo::fuzz {

void Fail(const char* what) {
    std::fprintf(stderr, "fuzz harness: %s\n", what);
    std::abort();
}

}  // namespace quvo::fuzz

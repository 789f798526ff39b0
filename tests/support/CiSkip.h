// Tests that need something from outside (sfdisk, fsck.fat, mtools, ntfs-3g, root, loop
// devices, another user) skip where it is missing on a developer's machine. Under CI (the
// environment variable CI is set) the same case fails instead: CI installs all of it, and a
// silent skip there would hide a fault.
//
//   if (!test::HaveTool("fsck.fat")) {
//       SKIP_OR_FAIL_UNDER_CI() << "fsck.fat is not installed";
//   }
//
// Like GTEST_SKIP it returns from the current function, which must return void. A check that
// the rest of a test can go without uses PresentOrFailUnderCi instead.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace quvo::test {

inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && *ci != '\0';
}

// `present`; a missing `need` is a (non-fatal) failure under CI.
inline bool PresentOrFailUnderCi(bool present, const std::string& need) {
    if (!present && UnderCi()) {
        ADD_FAILURE() << "CI is set, so this may not be left out: " << need;
    }
    return present;
}

inline ::testing::TestPartResult::Type MissingNeedResult() {
    return UnderCi() ? ::testing::TestPartResult::kFatalFailure : ::testing::TestPartResult::kSkip;
}

inline const char* MissingNeedPrefix() {
    return UnderCi() ? "CI is set, so this test may not be skipped. What it lacks:" : "";
}

}  // namespace quvo::test

#define SKIP_OR_FAIL_UNDER_CI()                                                             \
    return ::testing::internal::AssertHelper(::quvo::test::MissingNeedResult(), __FILE__,   \
                                             __LINE__, ::quvo::test::MissingNeedPrefix()) = \
               ::testing::Message()

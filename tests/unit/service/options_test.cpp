/*
 * Feeds the service's argument parser rows of accepted and refused command lines, then checks
 * which ids OsAtLeast answers true for.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client/ZscClient.h"
#include "service/ServiceOptions.h"

namespace quvo {
namespace {

TEST(ServiceOptionsTest, CommandLines) {
    const struct {
        std::vector<const char*> arguments;
        bool valid;
        const char* runtimeDir;
        bool blockViewsOnly;
    } cases[] = {
        {{}, true, "", false},
        {{"--runtime-dir", "/run/x"}, true, "/run/x", false},
        {{"--runtime-dir=/run/y", "--block-views-only"}, true, "/run/y", true},
        {{"--block-views-only", "--runtime-dir", "/a b"}, true, "/a b", true},
        {{"--runtime-dir"}, false, "", false},
        {{"--runtime-dir", ""}, false, "", false},
        {{"--runtime-dir="}, false, "", false},
        {{"--service"}, false, "", false},
        {{"/run/x"}, false, "", false},
    };
    for (const auto& test : cases) {
        // The program name takes argv[0], so the empty row becomes an argc of 1 and must parse to
        // an empty runtimeDir.
        std::vector<const char*> argv = {"zorcrypt"};
        argv.insert(argv.end(), test.arguments.begin(), test.arguments.end());
        // Fresh for each row, so a directory or flag set by one command line cannot make the next
        // row pass.
        ServiceOptions options;
        std::string error;
        const bool valid =
            ParseServiceOptions(static_cast<int>(argv.size()), argv.data(), options, error);
        EXPECT_EQ(valid, test.valid) << (argv.size() > 1 ? argv[1] : "(none)");
        // Options are compared only after a successful parse; a refused line must leave a message
        // in `error` instead.
        if (valid) {
            EXPECT_EQ(options.runtimeDir, test.runtimeDir);
            EXPECT_EQ(options.blockViewsOnly, test.blockViewsOnly);
        } else {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(OsAtLeastTest, EveryKnownVersionIdIsReachedAndNoOtherId) {
    for (const int id : {OS_WIN2000, OS_WINXP, OS_WIN2003, OS_VISTA, OS_WIN7}) {
        EXPECT_TRUE(OsAtLeast(id)) << id;
    }
    // An ordinary numeric comparison could count 0 or -1 as reached; an unlisted id has to answer
    // false.
    for (const int id : {0, 9, 12, 14, -1}) {
        EXPECT_FALSE(OsAtLeast(id)) << id;
    }
}

}  // namespace
}  // namespace quvo

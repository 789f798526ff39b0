// The drive table of a test machine that has nothing but virtual sticks: no real USB disk and
// no mount of the machine running the tests takes part.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/DriveTable.h"

namespace quvo::test {

// Builds the drive table over `sticks` with `runtimeDir`. Where `settings` still names this
// machine's sysfs or mountinfo, an empty sysfs tree and an empty mountinfo made under
// `fakeRoot` stand in for them.
inline ::testing::AssertionResult UseOnlySticks(const std::string& runtimeDir,
                                                const std::string& fakeRoot,
                                                std::vector<StickSpec> sticks,
                                                PlatformSettings settings = {}) {
    settings.sticks = std::move(sticks);
    settings.runtimeDir = runtimeDir;
    std::error_code failed;
    std::filesystem::create_directories(fakeRoot + "/sys/block", failed);
    if (failed) {
        return ::testing::AssertionFailure()
               << "cannot make " << fakeRoot << ": " << failed.message();
    }
    if (settings.sysRoot == PlatformSettings().sysRoot) {
        settings.sysRoot = fakeRoot + "/sys";
    }
    if (settings.mountInfo == PlatformSettings().mountInfo) {
        settings.mountInfo = fakeRoot + "/mountinfo";
        if (!std::ofstream(settings.mountInfo).flush()) {
            return ::testing::AssertionFailure() << "cannot write " << settings.mountInfo;
        }
    }
    std::string error;
    if (!InitDriveTable(settings, error)) {
        return ::testing::AssertionFailure() << "InitDriveTable: " << error;
    }
    return ::testing::AssertionSuccess();
}

}  // namespace quvo::test

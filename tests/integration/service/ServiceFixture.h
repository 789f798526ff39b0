#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "ServiceTestSupport.h"
#include "client/ZscClient.h"
#include "support/RecordingMessageSink.h"

namespace quvo::test {

// Drive S:, where the program mounts its encrypt area.
constexpr int kDriveS = 18;
constexpr const char* kPassword = "correct horse battery staple";
constexpr const char* kDiskPath = "\\Device\\Harddisk1\\Partition0";

// One private runtime directory, a real zorcrypt started by ZscAttach, and a 64 MiB volume
// image linked as disk 1. Everything is stopped and removed afterwards, also on failure.
class ServiceTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;

    // Mounts the volume on `drive` through the client; the client's result.
    int Mount(int drive = kDriveS, bool readOnly = false, const char* password = kPassword,
              int* returnCode = nullptr);

    static constexpr uint64_t kImageSize = 64ull << 20;
    static constexpr uint64_t kHeaderOffset = 1ull << 20;

    std::unique_ptr<TestRuntime> m_runtime;
    std::unique_ptr<RecordingMessageSink> m_messages;
    TestVolume m_volume;
};

}  // namespace quvo::test

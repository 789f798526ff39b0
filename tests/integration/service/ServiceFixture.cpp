/*
 * Gives each test its own runtime directory, volume image and attached service, while the random
 * pool is started once for the whole suite. The directory, the service path and the disk links are
 * all set before ZscAttach, and TearDown closes the client's handle before the runtime goes.
 */
#include "ServiceFixture.h"

#include <cstdlib>

#include "client/ZscConnection.h"
#include "platform/DriveTable.h"
#include "platform/Environment.h"
#include "pool/RandomPool.h"

namespace quvo::test {

void ServiceTest::SetUpTestSuite() {
    ASSERT_EQ(PoolStart(), 0);
}

void ServiceTest::TearDownTestSuite() {
    PoolStop(true);
}

void ServiceTest::SetUp() {
    m_runtime = std::make_unique<TestRuntime>();
    ASSERT_FALSE(m_runtime->path().empty());
    m_messages = std::make_unique<RecordingMessageSink>();
    SetRuntimeDirectory(m_runtime->path());
    SetExtraDriveLetters(0);
    ::setenv("QUVO_SERVICE", QUVO_TEST_SERVICE, 1);
    m_volume = MakeVolume(m_runtime->path() + "/stick.img", kImageSize, kHeaderOffset, kPassword);
    // Null keys mean that the image or its header could not be written.
    ASSERT_TRUE(m_volume.keys);
    m_runtime->Link("Harddisk1", m_volume.image);
    m_runtime->Link("PhysicalDrive1", m_volume.image);
    ASSERT_EQ(ZscAttach(), 0);
}

void ServiceTest::TearDown() {
    ZscCloseHandle();
    m_runtime.reset();
    m_messages.reset();
    SetExtraDriveLetters(0);
}

int ServiceTest::Mount(int drive, bool readOnly, const char* password, int* returnCode) {
    const VolumePassword secret = MakePassword(password);
    MountOptions options;
    options.readOnly = readOnly ? 1 : 0;
    options.removable = 1;
    options.preserveTimestamps = 1;
    // Stays -1 if the call sets no code.
    int code = -1;
    const bool mounted =
        ZscMountDrive(nullptr, drive, kDiskPath, &secret, options, kHeaderOffset, &code);
    if (returnCode != nullptr) {
        *returnCode = code;
    }
    return mounted ? 1 : 0;
}

}  // namespace quvo::test

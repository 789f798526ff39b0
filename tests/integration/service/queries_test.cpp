/*
 * Checks the lookups a client makes about devices: a disk's length, the target behind a device
 * name, the drive letter that leads to it, a temporary alias for a raw device and the folder
 * window opened for a drive. The tests share the fixture's runtime directory, where names such as
 * "D:" are links to image files, so each test shapes the answers by adding links of its own. The
 * last test also changes the process's environment and runtime directory, and puts PATH and that
 * directory back at its end.
 */
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "ServiceFixture.h"
#include "platform/Environment.h"
#include "protocol/ZscText.h"

namespace quvo::test {
namespace {

class QueriesTest : public ServiceTest {};

// Gives an empty string when the path doesn't resolve. realpath allocates the result, so it is
// freed here; free accepts null.
std::string RealPath(const std::string& path) {
    char* resolved = ::realpath(path.c_str(), nullptr);
    std::string result = resolved != nullptr ? resolved : "";
    std::free(resolved);
    return result;
}

TEST_F(QueriesTest, PartitionInfoGivesTheDiskLength) {
    // Two names for the same stick must give the same answer: the whole image's length, starting
    // at 0.
    for (const char* path : {kDiskPath, "\\\\.\\PhysicalDrive1"}) {
        SCOPED_TRACE(path);
        PartitionInformation information{};
        ASSERT_TRUE(ZscPartitionInfo(path, information));
        EXPECT_EQ(information.partitionLength, static_cast<int64_t>(kImageSize));
        EXPECT_EQ(information.startingOffset, 0);
    }
    PartitionInformation information{};
    EXPECT_FALSE(ZscPartitionInfo("\\\\.\\PhysicalDrive7", information));
    EXPECT_EQ(errno, ENOENT);
}

TEST_F(QueriesTest, LinksResolveToTheirTargetAndDriveLettersAreFound) {
    const std::string share = m_runtime->path() + "/share.img";
    // The file has to exist, since RealPath resolves only existing paths.
    std::ofstream(share).put('x');
    m_runtime->Link("D:", share);

    std::u16string target;
    ASSERT_TRUE(ZscResolveLink(Utf8ToUtf16(kDiskPath), target));
    EXPECT_EQ(Utf16ToUtf8(target), RealPath(m_volume.image));
    ASSERT_TRUE(ZscResolveLink(u"\\DosDevices\\D:", target));
    EXPECT_EQ(Utf16ToUtf8(target), RealPath(share));
    EXPECT_FALSE(ZscResolveLink(u"\\DosDevices\\Q:", target));

    // D: is linked by now, but to the share file, so no letter leads to the stick yet.
    EXPECT_EQ(DriveLetterOfDevice(Utf8ToUtf16(kDiskPath)), -1);
    m_runtime->Link("E:", m_volume.image);
    // Letters count from A = 0, so E: is 4.
    EXPECT_EQ(DriveLetterOfDevice(Utf8ToUtf16(kDiskPath)), 4);
    EXPECT_EQ(DriveLetterOfDevice(u"\\Device\\Harddisk8\\Partition0"), -1);
}

TEST_F(QueriesTest, RawDeviceAliasIsDefinedAndDroppedExactly) {
    std::string alias;
    std::string openable;
    ASSERT_EQ(MakeRawDeviceAlias(kDiskPath, alias, openable), 0);
    // The process id is part of the name, so two running processes don't get the same alias.
    EXPECT_EQ(alias, "zorcrypt" + std::to_string(::getpid()));
    EXPECT_EQ(openable, "\\\\.\\" + alias);
    PartitionInformation information{};
    ASSERT_TRUE(ZscPartitionInfo(openable.c_str(), information));
    EXPECT_EQ(information.partitionLength, static_cast<int64_t>(kImageSize));

    const std::string link = m_runtime->dosdevices() + "/" + alias;
    m_runtime->Link("Harddisk2", m_runtime->path() + "/other.img");
    // Dropping takes both the name and the device it stands for: with another device the link
    // stays, with kDiskPath it goes.
    DropRawDeviceAlias("\\Device\\Harddisk2\\Partition0", alias);  // not its definition
    EXPECT_EQ(::access(link.c_str(), F_OK), 0);
    DropRawDeviceAlias(kDiskPath, alias);
    EXPECT_NE(::access(link.c_str(), F_OK), 0);

    EXPECT_EQ(MakeRawDeviceAlias("\\Device\\Harddisk1\\Partition1", alias, openable), 1);
    EXPECT_EQ(MakeRawDeviceAlias("\\Device\\Harddisk9\\Partition0", alias, openable), 1);
}

TEST_F(QueriesTest, OpenDriveWindowRunsXdgOpenWithoutAShellOnlyOnADesktop) {
    // A stand-in xdg-open that writes down its arguments.
    const std::string bin = m_runtime->path() + "/bin";
    const std::string record = m_runtime->path() + "/opened";
    ASSERT_EQ(::mkdir(bin.c_str(), 0700), 0);
    {
        // The inner scope closes the script before it is run. The script writes to a .tmp name and
        // then renames it, so whoever sees the record sees all of it.
        std::ofstream script(bin + "/xdg-open");
        script << "#!/bin/sh\nprintf '%s\\n' \"$#\" \"$@\" > \"$QUVO_TEST_OPENED.tmp\"\n"
                  "mv \"$QUVO_TEST_OPENED.tmp\" \"$QUVO_TEST_OPENED\"\n";
    }
    ASSERT_EQ(::chmod((bin + "/xdg-open").c_str(), 0700), 0);
    const std::string path = std::getenv("PATH") != nullptr ? std::getenv("PATH") : "";
    ::setenv("PATH", (bin + ":" + path).c_str(), 1);
    ::setenv("QUVO_TEST_OPENED", record.c_str(), 1);
    // A runtime directory whose name a shell would take apart: it must arrive as one argument.
    const std::string odd = m_runtime->path() + "/odd $(touch pwned); dir";
    ASSERT_EQ(::mkdir(odd.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((odd + "/drives").c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((odd + "/drives/S").c_str(), 0700), 0);
    SetRuntimeDirectory(odd);
    // Waits up to 3 seconds (300 rounds of 10 ms) for the record, as the script runs in a process
    // of its own.
    auto opened = [&] {
        for (int i = 0; i < 300 && ::access(record.c_str(), F_OK) != 0; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::ifstream file(record);
        return std::string(std::istreambuf_iterator<char>(file), {});
    };

    ::unsetenv("DISPLAY");
    ::unsetenv("WAYLAND_DISPLAY");
    // Each of these two calls lacks one condition: here the folder exists but there is no display,
    // next there is a display but no folder. They come before the successful call, which leaves a
    // record behind.
    OpenDriveWindow(kDriveS);
    ::setenv("DISPLAY", ":99", 1);
    OpenDriveWindow(7);  // H: has no folder
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_NE(::access(record.c_str(), F_OK), 0) << "nothing without a desktop or a folder";

    OpenDriveWindow(kDriveS);
    // The leading 1 is the argument count: a shell would have split the path at its spaces and
    // semicolon.
    EXPECT_EQ(opened(), "1\n" + odd + "/drives/S\n");
    ::unsetenv("DISPLAY");
    ::setenv("PATH", path.c_str(), 1);
    SetRuntimeDirectory(m_runtime->path());
}

}  // namespace
}  // namespace quvo::test

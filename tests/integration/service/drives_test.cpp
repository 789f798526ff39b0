/*
 * Exercises the file system that the service offers under drives/S for a mounted FAT volume, with
 * ordinary file calls. A typical test formats the image, mounts it, changes files, ends the mount
 * by dismount, signal or kill, and then compares the bytes after a remount or through fsck.fat and
 * mtype on a decrypted copy. The outside tools come after the mount has ended, because they read
 * the image and not the live drive. Further tests cover read-only mounts, volumes without FAT, and
 * who may write to the block view while the file system is served.
 */
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <thread>

#include "CiSkip.h"
#include "DrivesTestSupport.h"
#include "ServiceFixture.h"
#include "ToolRunner.h"
#include "client/ZscConnection.h"

namespace quvo::test {
namespace {

class DrivesTest : public ServiceTest {
  protected:
    std::string Folder() const { return m_runtime->path() + "/drives/S"; }
    std::string In(const std::string& name) const { return Folder() + "/" + name; }

    // The dismount's return code: 0 done, 6 files open, 1 when the request failed.
    int Dismount(bool force = false) {
        int code = -1;
        ZscUnmountRequest(nullptr, kDriveS, force ? 1 : 0, &code);
        return code;
    }

    // fsck.fat -n on the decrypted data area: its exit status, with its report in `output`.
    int Fsck(std::string& output) {
        // The decrypted copy stays at plain.img. Tests that run mtype read that same copy, so they
        // must call this first.
        const std::string plain = m_runtime->path() + "/plain.img";
        if (!DecryptDataArea(m_volume, plain)) {
            // -1 lies outside the range of exit statuses, so a failed decryption is not taken for
            // a report of the checker.
            return -1;
        }
        return RunTool({"fsck.fat", "-n", plain}, &output);
    }

    // A folder that cannot be opened gives the same empty set as a folder without entries.
    std::set<std::string> Names(const std::string& folder) {
        std::set<std::string> names;
        if (DIR* dir = ::opendir(folder.c_str()); dir != nullptr) {
            while (const dirent* entry = ::readdir(dir)) {
                if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) {
                    names.insert(entry->d_name);
                }
            }
            ::closedir(dir);
        }
        return names;
    }

    void ExpectFiles(const std::map<std::string, std::vector<uint8_t>>& files) {
        for (const auto& [name, bytes] : files) {
            bool ok = false;
            const std::vector<uint8_t> read = ReadFile(In(name), ok);
            EXPECT_TRUE(ok) << name;
            // Compared with == inside EXPECT_TRUE so that a mismatch prints the two sizes and not
            // megabytes of bytes.
            EXPECT_TRUE(read == bytes)
                << name << ": " << read.size() << " bytes read, " << bytes.size() << " expected";
        }
    }
};

// Long, non-ASCII names that need several long-name entries each, in the root and below.
const char* const kLongName =
    "\xC3\x9Cn\xC3\xAF\x63\xC3\xB6\x64\xC3\xA9 \xE2\x80\x93 \xE9\x95\xB7\xE3\x81\x84\xE5\x90\x8D"
    "\xE5\x89\x8D \xE2\x80\x93 a rather long name that needs many entries.txt";
// The path needs dir/sub, so both folders must be made before this file is written.
const char* const kGreekName = "dir/sub/\xCE\xA9\xCE\xBC\xCE\xAD\xCE\xB3\xCE\xB1.bin";

TEST_F(DrivesTest, FilesSurviveDismountAndRemountByteForByte) {
    if (!ToolPresent("fsck.fat") || !ToolPresent("mtype")) {
        SKIP_OR_FAIL_UNDER_CI() << "dosfstools or mtools missing";
    }
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    // The parent folder shows an entry for the mounted drive and for no other.
    EXPECT_EQ(Names(m_runtime->path() + "/drives"), std::set<std::string>{"S"});
    ASSERT_EQ(::mkdir(In("dir").c_str(), 0755), 0) << std::strerror(errno);
    ASSERT_EQ(::mkdir(In("dir/sub").c_str(), 0755), 0);

    std::map<std::string, std::vector<uint8_t>> files;
    // The sizes sit at and around block limits: nothing, one byte, exactly one sector, one byte
    // over 4096, and sizes of a megabyte and more that fill long cluster chains.
    const struct {
        std::string name;
        size_t size;
    } kFiles[] = {
        {"empty.txt", 0},       {"one.bin", 1},        {"sector.bin", 512},
        {"odd size.dat", 4097}, {kLongName, 70000},    {kGreekName, (1 << 20) + 3},
        {"big.bin", 3 << 20},   {"dir/gone.txt", 100},
    };
    uint32_t seed = 1;
    for (const auto& file : kFiles) {
        // Each file gets its own seed, so clusters swapped between two files would show as wrong
        // bytes.
        files[file.name] = Pattern(file.size, seed++);
        ASSERT_EQ(WriteFile(In(file.name), files[file.name]), 0) << file.name;
    }
    // A write past the end leaves zeros in the gap; an overwrite in the middle keeps the rest.
    const int fd = ::open(In("gap.bin").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    const std::vector<uint8_t> tail = Pattern(100, 50);
    // The file is new, so this makes it 10100 bytes long with zeros in bytes 0 to 9999.
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), 10000), 100);
    // Straddles the edge of the gap: x replaces the last zero at 9999, y the first byte of the
    // tail at 10000. The expected bytes are built the same way below.
    ASSERT_EQ(::pwrite(fd, "xy", 2, 9999), 2);
    ::close(fd);
    files["gap.bin"] = std::vector<uint8_t>(10000, 0);
    files["gap.bin"].insert(files["gap.bin"].end(), tail.begin(), tail.end());
    files["gap.bin"][9999] = 'x';
    files["gap.bin"][10000] = 'y';
    // Renamed across folders and removed.
    ASSERT_EQ(::rename(In("one.bin").c_str(), In("dir/One Renamed.bin").c_str()), 0);
    // Copied to the new name before the old entry is erased, since the erase destroys the bytes.
    files["dir/One Renamed.bin"] = files["one.bin"];
    files.erase("one.bin");
    ASSERT_EQ(::unlink(In("dir/gone.txt").c_str()), 0);
    files.erase("dir/gone.txt");
    ExpectFiles(files);

    struct stat info;
    // Looks the file up so that the kernel has its name and attributes cached; otherwise the check
    // after the dismount would prove nothing about that cache.
    ASSERT_EQ(::stat(In(kGreekName).c_str(), &info), 0);
    EXPECT_EQ(Dismount(), 0);
    // Names and attributes the kernel had cached go with the drive.
    EXPECT_NE(::stat(Folder().c_str(), &info), 0) << "the folder goes with the drive";
    EXPECT_NE(::stat(In(kGreekName).c_str(), &info), 0) << "its files go with it";
    ASSERT_EQ(Mount(), 1);
    ExpectFiles(files);
    // The full listing also catches what a check of known files would miss: the removed gone.txt
    // or the old one.bin turning up again.
    EXPECT_EQ(Names(In("dir")), (std::set<std::string>{"sub", "One Renamed.bin"}));
    EXPECT_EQ(Names(Folder()), (std::set<std::string>{"empty.txt", "sector.bin", "odd size.dat",
                                                      kLongName, "dir", "big.bin", "gap.bin"}));
    EXPECT_EQ(Dismount(), 0);

    std::string output;
    EXPECT_EQ(Fsck(output), 0) << output;
    // An outside reader finds the same bytes.
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    EXPECT_EQ(RunTool({"mtype", "-i", m_runtime->path() + "/plain.img", "::odd size.dat"}, &output),
              0);
    // mtype writes the file to its output unchanged, so the captured text can be compared byte for
    // byte.
    EXPECT_TRUE(std::vector<uint8_t>(output.begin(), output.end()) == files["odd size.dat"]);
}

TEST_F(DrivesTest, OpenFileHoldsUpTheDismountUntilForced) {
    if (!ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "dosfstools missing";
    }
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> data = Pattern(1000, 3);
    const int fd = ::open(In("open.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    // The data is neither synced nor closed, so its survival depends on what the forced dismount
    // writes out.
    ASSERT_EQ(::write(fd, data.data(), data.size()), 1000);

    EXPECT_EQ(Dismount(), 6);
    EXPECT_TRUE(ZscIsMounted(kDiskPath));
    // The same request that was just refused with 6 goes through with force, although the file is
    // still open.
    EXPECT_EQ(Dismount(true), 0);
    EXPECT_FALSE(ZscIsMounted(kDiskPath));
    // The handle outlives the drive but reaches nothing.
    EXPECT_LT(::write(fd, data.data(), data.size()), 0);
    ::close(fd);

    std::string output;
    EXPECT_EQ(Fsck(output), 0) << output;
    ASSERT_EQ(Mount(), 1);
    // The thousand bytes written before the forced dismount are there after it, and the refused
    // write added nothing.
    ExpectFiles({{"open.bin", data}});
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(DrivesTest, TerminatedServiceLeavesTheFileSystemClean) {
    if (!ToolPresent("fsck.fat") || !ToolPresent("mtype")) {
        SKIP_OR_FAIL_UNDER_CI() << "dosfstools or mtools missing";
    }
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> data = Pattern(30000, 5);
    // The descriptor stays open across the signal on purpose: the service has to finish a file
    // that its user has not closed.
    const int fd = ::open(In("held.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, data.data(), data.size()), 30000);
    const pid_t pid = m_runtime->ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    for (int i = 0; i < 500 && m_runtime->ServicePid() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    // The image may be examined once the service has gone, since until then it could still be
    // writing.
    ASSERT_EQ(m_runtime->ServicePid(), 0);
    ::close(fd);
    EXPECT_FALSE(IsMountPoint(m_runtime->path() + "/drives"));

    // The file still open was written out and the volume marked clean before the exit.
    std::string output;
    EXPECT_EQ(Fsck(output), 0) << output;
    ::setenv("MTOOLS_SKIP_CHECK", "1", 1);
    EXPECT_EQ(RunTool({"mtype", "-i", m_runtime->path() + "/plain.img", "::held.bin"}, &output), 0);
    EXPECT_TRUE(std::vector<uint8_t>(output.begin(), output.end()) == data);
}

TEST_F(DrivesTest, ReadOnlyMountRefusesWrites) {
    if (!ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "dosfstools missing";
    }
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    const std::vector<uint8_t> data = Pattern(5000, 4);
    // The contents are made on a writable mount first, as the read-only one could not create them.
    ASSERT_EQ(WriteFile(In("kept.txt"), data), 0);
    ASSERT_EQ(::mkdir(In("folder").c_str(), 0755), 0);
    EXPECT_EQ(Dismount(), 0);

    ASSERT_EQ(Mount(kDriveS, true), 1);
    // The calls follow the system call convention of -1 with errno set, so one loop can check them
    // all.
    const struct {
        const char* what;
        std::function<int()> call;
    } kWrites[] = {
        {"open for writing", [&] { return ::open(In("kept.txt").c_str(), O_WRONLY | O_CLOEXEC); }},
        {"create",
         [&] { return ::open(In("new.txt").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644); }},
        {"truncate", [&] { return ::truncate(In("kept.txt").c_str(), 0); }},
        {"unlink", [&] { return ::unlink(In("kept.txt").c_str()); }},
        {"mkdir", [&] { return ::mkdir(In("other").c_str(), 0755); }},
        {"rmdir", [&] { return ::rmdir(In("folder").c_str()); }},
        {"rename", [&] { return ::rename(In("kept.txt").c_str(), In("moved.txt").c_str()); }},
    };
    for (const auto& write : kWrites) {
        // Cleared before each call so that an EROFS left by the previous one cannot satisfy the
        // check.
        errno = 0;
        const int result = write.call();
        EXPECT_EQ(result, -1) << write.what;
        EXPECT_EQ(errno, EROFS) << write.what;
        if (result >= 0 && std::strcmp(write.what, "open for writing") == 0) {
            ::close(result);
        }
    }
    // Truncate, unlink and rename were all aimed at this file, so finding it under its name with
    // its 5000 bytes shows that none of them had an effect.
    ExpectFiles({{"kept.txt", data}});
    EXPECT_EQ(Dismount(), 0);
    std::string output;
    EXPECT_EQ(Fsck(output), 0) << output;
}

TEST_F(DrivesTest, ServedFileSystemHasNoSecondWriter) {
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    const std::string view = m_runtime->blockView('S');
    errno = 0;
    // A second writer could change sectors beneath the file system being served, so opening the
    // view for writing must fail with EBUSY.
    EXPECT_EQ(::open(view.c_str(), O_RDWR | O_CLOEXEC), -1);
    EXPECT_EQ(errno, EBUSY);
    const int reader = ::open(view.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(reader, 0) << "reading the view stays possible";
    if (reader >= 0) {
        ::close(reader);
    }
    // The label request is carried out by the served file system itself, not beside it.
    EXPECT_TRUE(ZscSetVolumeLabel(kDriveS, u"DATA")) << std::strerror(errno);
    // Read through the block view while the drive is still mounted, so the label must already show
    // there and not just after a dismount.
    const std::vector<uint8_t> boot = ReadBytes(view, 0, 512);
    ASSERT_EQ(boot.size(), 512u);
    // The field holds eleven bytes, 43 to 53, padded with spaces: DATA and seven blanks.
    EXPECT_EQ(std::string(boot.begin() + 43, boot.begin() + 54), "DATA       ")
        << "the 64 MiB volume is FAT16: its label field is at 43";
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(DrivesTest, VolumeWithoutFatFileSystemHasNoFolder) {
    ASSERT_EQ(Mount(), 1);  // the data area is random: no file system at all
    struct stat info;
    EXPECT_NE(::stat(Folder().c_str(), &info), 0);
    // Neither the drive's folder nor a remnant of it may be listed.
    EXPECT_TRUE(Names(m_runtime->path() + "/drives").empty());
    const std::vector<uint8_t> data = Pattern(4096, 9);
    WriteBytes(m_runtime->blockView('S'), 0, data);  // no file system claims the view
    EXPECT_EQ(ReadBytes(m_runtime->blockView('S'), 0, 4096), data);
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(DrivesTest, BlockViewsOnlyServiceServesNoFolder) {
    ASSERT_TRUE(FormatFat(m_volume));
    // The client's connection must be closed before the restart, which stops the running service
    // and starts another in the same runtime folder.
    ZscCloseHandle();
    ASSERT_TRUE(RestartBlockViewsOnly(*m_runtime, QUVO_TEST_SERVICE));
    ASSERT_EQ(ZscAttach(), 0);
    ASSERT_EQ(Mount(), 1);
    EXPECT_FALSE(IsMountPoint(m_runtime->path() + "/drives"));
    struct stat info;
    EXPECT_NE(::stat(Folder().c_str(), &info), 0);
    // The volume is formatted, yet the open that gets EBUSY beside a served file system goes
    // through here, because no file system is served.
    const int writer = ::open(m_runtime->blockView('S').c_str(), O_RDWR | O_CLOEXEC);
    EXPECT_GE(writer, 0) << "the block view is the only writer: " << std::strerror(errno);
    if (writer >= 0) {
        ::close(writer);
    }
    EXPECT_EQ(Dismount(), 0);
}

TEST_F(DrivesTest, KilledServiceKeepsEveryFileThatWasSyncedAndClosed) {
    if (!ToolPresent("fsck.fat")) {
        SKIP_OR_FAIL_UNDER_CI() << "dosfstools missing";
    }
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(Mount(), 1);
    ASSERT_EQ(::mkdir(In("loop").c_str(), 0755), 0);
    // Files are written, fsync'ed and closed one after the other; one more is rewritten in
    // place all the time, so the kill meets writes of both kinds.
    std::atomic<bool> stop{false};
    // Counts the files known to be finished. It is set to i + 1 after file i was written
    // successfully, so a value of 20 vouches for files 0 to 19.
    std::atomic<int> closed{0};
    std::thread writer([&] {
        for (int i = 0; !stop; ++i) {
            // Size and pattern depend on i alone, so the check at the end can rebuild each file:
            // file 20 has 40000 bytes and seed 20. A failed write, as after the kill, ends the
            // thread and leaves the count at the last good file.
            if (WriteFile(In("loop/file " + std::to_string(i)), Pattern(20000 + i * 1000, i)) !=
                0) {
                return;
            }
            closed = i + 1;
        }
    });
    std::thread rewriter([&] {
        const int fd = ::open(In("busy.bin").c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        const std::vector<uint8_t> chunk = Pattern(65536, 99);
        // Goes round the same 4 MiB in 64 steps of 64 KiB and then starts again at 0, so after the
        // first round the file is overwritten and no longer grows.
        for (off_t offset = 0; fd >= 0 && !stop; offset = (offset + 65536) % (4 << 20)) {
            if (::pwrite(fd, chunk.data(), chunk.size(), offset) < 0) {
                break;
            }
        }
        if (fd >= 0) {
            ::close(fd);
        }
    });
    // Gives the writer up to 5 s to finish 20 files, so that the kill meets a loop in full swing.
    for (int i = 0; i < 500 && closed < 20; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const pid_t pid = m_runtime->ServicePid();
    ASSERT_GT(pid, 0);
    ASSERT_EQ(::kill(pid, SIGKILL), 0);
    // Ends whichever loop has not already stopped on a failed write, so that the joins return.
    stop = true;
    writer.join();
    rewriter.join();
    // Taken after both threads have ended, so the count can no longer change. It may exceed 20,
    // and every file it covers is checked.
    const int survivors = closed;
    ASSERT_GE(survivors, 20) << "the loop did not get going";
    for (int i = 0; i < 500 && m_runtime->ServicePid() != 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }

    // A new service clears the dead mounts and mounts the volume again.
    ZscCloseHandle();
    ASSERT_EQ(ZscAttach(), 0);
    ASSERT_EQ(Mount(), 1);
    // The file being written when the kill came is not counted, and neither it nor busy.bin is
    // compared.
    for (int i = 0; i < survivors; ++i) {
        ExpectFiles({{"loop/file " + std::to_string(i), Pattern(20000 + i * 1000, i)}});
    }
    EXPECT_EQ(Dismount(), 0);
    // Clusters written for a file whose entry never got there are all a kill may leave.
    std::string output;
    const int status = Fsck(output);
    // fsck.fat exits with 1 when it finds errors it could repair. That is accepted here if the
    // report speaks of unused clusters, while other statuses fail the test.
    EXPECT_TRUE(status == 0 || (status == 1 && output.find("unused cluster") != std::string::npos))
        << output;
}

}  // namespace
}  // namespace quvo::test

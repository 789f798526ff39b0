// A few hundred random file operations through the drive folder and on a plain folder side by
// side: every result, and in the end every byte, must agree, also after a remount. Then the
// same for long writes from two threads at once, each read back as soon as it was written.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "CiSkip.h"
#include "DrivesTestSupport.h"
#include "ServiceFixture.h"
#include "ToolRunner.h"

namespace quvo::test {
namespace {

// The outcome of one call: its result (-1 or not) and errno on failure.
struct Outcome {
    // `error` stays 0 on success, so two successes compare equal and two failures compare by
    // errno.
    bool failed = false;
    int error = 0;
    bool operator==(const Outcome&) const = default;
};

// Reads errno, so it must wrap the call directly, with nothing in between that could change it.
// The count of a successful write is dropped; a difference there shows up when the bytes are
// compared.
Outcome Of(long result) {
    return result < 0 ? Outcome{true, errno} : Outcome{};
}

// The files of a tree with their bytes, directories marked by a trailing slash.
void Collect(const std::string& root, const std::string& relative,
             std::map<std::string, std::vector<uint8_t>>& tree) {
    DIR* dir = ::opendir((root + relative).c_str());
    // A folder that cannot be opened adds no entries.
    if (dir == nullptr) {
        return;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        // Without this the walk would descend into the same folder again and again.
        if (name == "." || name == "..") {
            continue;
        }
        struct stat info;
        const std::string path = relative + "/" + name;
        // An entry that is listed but cannot be examined keeps its name in the tree, with no
        // bytes, so that it is not silently left out.
        if (::stat((root + path).c_str(), &info) != 0) {
            tree[path] = {};
        } else if (S_ISDIR(info.st_mode)) {
            // The slash keeps a folder apart from an empty file of the same name, as both have no
            // bytes.
            tree[path + "/"] = {};
            Collect(root, path, tree);
        } else {
            bool ok = false;
            tree[path] = ReadFile(root + path, ok);
        }
    }
    ::closedir(dir);
}

class DrivesRandomTest : public ServiceTest {
  protected:
    std::string Folder() const { return m_runtime->path() + "/drives/S"; }
    std::string Reference() const { return m_runtime->path() + "/reference"; }

    // Runs `call` on the drive folder and on the reference folder and compares the outcomes.
    template <typename Call>
    void Both(const std::string& what, Call call) {
        // `call` gets the root to work on and runs once for each side, so it must draw no random
        // numbers itself; they are drawn before and captured.
        const Outcome onDrive = call(Folder());
        const Outcome onReference = call(Reference());
        EXPECT_EQ(onDrive, onReference) << what << ": drive errno " << onDrive.error
                                        << ", reference errno " << onReference.error;
    }

    std::map<std::string, std::vector<uint8_t>> Tree(const std::string& root) {
        std::map<std::string, std::vector<uint8_t>> tree;
        // Paths are stored relative to the root, so the trees of two different roots can be
        // compared directly.
        Collect(root, "", tree);
        return tree;
    }

    // The drive holds `expected`, and holds it again after a remount; dismounted, its file
    // system passes fsck.fat.
    void ExpectTreeKept(const std::map<std::string, std::vector<uint8_t>>& expected) {
        EXPECT_TRUE(Tree(Folder()) == expected);
        int code = -1;
        ZscUnmountRequest(nullptr, kDriveS, 0, &code);
        EXPECT_EQ(code, 0);
        ASSERT_EQ(Mount(), 1);
        EXPECT_TRUE(Tree(Folder()) == expected) << "after the remount";
        ZscUnmountRequest(nullptr, kDriveS, 0, &code);
        EXPECT_EQ(code, 0);
        if (PresentOrFailUnderCi(ToolPresent("fsck.fat"), "fsck.fat")) {
            const std::string plain = m_runtime->path() + "/plain.img";
            ASSERT_TRUE(DecryptDataArea(m_volume, plain));
            std::string output;
            EXPECT_EQ(RunTool({"fsck.fat", "-n", plain}, &output), 0) << output;
        }
    }
};

TEST_F(DrivesRandomTest, RandomOperationsMatchAPlainFolder) {
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(::mkdir(Reference().c_str(), 0700), 0);
    ASSERT_EQ(Mount(), 1);
    // Names differ in more than letter case: the plain folder tells case apart, FAT does not.
    const std::vector<std::string> kDirs = {"", "/d1", "/d1/\xC3\xA4rger", "/Zwei Ordner"};
    const std::vector<std::string> kNames = {"a.txt",
                                             "Bee file.dat",
                                             "\xC3\xBC-umlaut.bin",
                                             "\xE9\x95\xB7\xE3\x81\x84.txt",
                                             "x",
                                             "a much longer name with spaces.and.dots"};
    std::mt19937 random(20240611);
    auto pick = [&](const std::vector<std::string>& from) {
        return from[std::uniform_int_distribution<size_t>(0, from.size() - 1)(random)];
    };
    auto anyFile = [&] { return pick(kDirs) + "/" + pick(kNames); };

    for (int step = 0; step < 400; ++step) {
        const int kind = std::uniform_int_distribution<int>(0, 9)(random);
        const std::string file = anyFile();
        const std::string label = std::to_string(step) + " " + std::to_string(kind) + " " + file;
        switch (kind) {
            case 0:
            case 1:
            case 2: {  // write at an offset, the file created when missing
                const size_t size = std::uniform_int_distribution<size_t>(0, 70000)(random);
                const off_t offset = std::uniform_int_distribution<off_t>(0, 100000)(random);
                const std::vector<uint8_t> data = Pattern(size, static_cast<uint32_t>(step));
                Both(label, [&](const std::string& root) {
                    const int fd =
                        ::open((root + file).c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
                    if (fd < 0) {
                        return Of(-1);
                    }
                    const Outcome outcome = Of(::pwrite(fd, data.data(), data.size(), offset));
                    ::close(fd);
                    return outcome;
                });
                break;
            }
            case 3: {  // truncate
                const off_t size = std::uniform_int_distribution<off_t>(0, 150000)(random);
                Both(label, [&](const std::string& root) {
                    return Of(::truncate((root + file).c_str(), size));
                });
                break;
            }
            case 4:
                Both(label,
                     [&](const std::string& root) { return Of(::unlink((root + file).c_str())); });
                break;
            case 5: {  // rename one file to another name, maybe in another folder
                const std::string target = anyFile();
                Both(label + " -> " + target, [&](const std::string& root) {
                    return Of(::rename((root + file).c_str(), (root + target).c_str()));
                });
                break;
            }
            case 6:
            case 7: {
                const std::string dir = pick(kDirs);
                if (!dir.empty()) {
                    Both(label + " mkdir", [&](const std::string& root) {
                        return Of(::mkdir((root + dir).c_str(), 0755));
                    });
                }
                break;
            }
            case 8: {
                const std::string dir = pick(kDirs);
                if (!dir.empty()) {
                    Both(label + " rmdir", [&](const std::string& root) {
                        return Of(::rmdir((root + dir).c_str()));
                    });
                }
                break;
            }
            default: {  // read it whole
                bool onDrive = false;
                bool onReference = false;
                const std::vector<uint8_t> a = ReadFile(Folder() + file, onDrive);
                const std::vector<uint8_t> b = ReadFile(Reference() + file, onReference);
                EXPECT_EQ(onDrive, onReference) << label;
                EXPECT_TRUE(a == b) << label;
            }
        }
        if (HasFailure()) {
            break;  // one difference is enough to see; the rest would repeat it
        }
    }
    const auto expected = Tree(Reference());
    size_t bytes = 0;
    for (const auto& [name, data] : expected) {
        bytes += data.size();
    }
    std::printf("%zu entries, %zu bytes in the end\n", expected.size(), bytes);
    EXPECT_GE(expected.size(), 8u) << "too few of the operations took effect";
    ExpectTreeKept(expected);
}

// Writes long enough to go behind the caller (from 128 KiB up), at offsets that overlap what
// went before, on two files at once: what is read right after a write, what is on the drive at
// the end and what is there after a remount all match the plain folder.
TEST_F(DrivesRandomTest, LongWritesFromTwoThreadsMatchAPlainFolder) {
    ASSERT_TRUE(FormatFat(m_volume));
    ASSERT_EQ(::mkdir(Reference().c_str(), 0700), 0);
    ASSERT_EQ(Mount(), 1);
    const auto writer = [this](int number) {
        const std::string file = "/long" + std::to_string(number) + ".bin";
        std::mt19937 random(7000 + number);
        for (int step = 0; step < 40 && !HasFailure(); ++step) {
            const size_t size =
                std::uniform_int_distribution<size_t>(128 << 10, 1536 << 10)(random);
            const off_t offset = std::uniform_int_distribution<off_t>(0, 2 << 20)(random);
            const std::vector<uint8_t> data =
                Pattern(size, static_cast<uint32_t>(number * 1000 + step));
            const bool sync = step % 8 == 7;
            const std::string label =
                file + " step " + std::to_string(step) + " at " + std::to_string(offset);
            Both(label, [&](const std::string& root) {
                const int fd = ::open((root + file).c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
                if (fd < 0) {
                    return Of(-1);
                }
                Outcome outcome = Of(::pwrite(fd, data.data(), data.size(), offset));
                if (!outcome.failed && sync) {
                    outcome = Of(::fsync(fd));
                }
                ::close(fd);
                return outcome;
            });
            bool onDrive = false;
            bool onReference = false;
            const std::vector<uint8_t> a = ReadFile(Folder() + file, onDrive);
            const std::vector<uint8_t> b = ReadFile(Reference() + file, onReference);
            EXPECT_TRUE(onDrive && onReference) << label;
            EXPECT_TRUE(a == b) << label << ": read back differs";
        }
    };
    std::thread second(writer, 2);
    writer(1);
    second.join();

    const auto expected = Tree(Reference());
    ASSERT_EQ(expected.size(), 2u);
    ExpectTreeKept(expected);
}

}  // namespace
}  // namespace quvo::test

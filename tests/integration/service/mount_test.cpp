#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <thread>
#include <vector>

#include "CiSkip.h"
#include "ServiceFixture.h"
#include "client/ZscConnection.h"
#include "crypto/VolumeAlgorithms.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "platform/DriveTable.h"
#include "protocol/ZscText.h"
#include "support/StickTestSupport.h"

namespace quvo::test {
namespace {

// AES-256-XTS (IEEE 1619) of whole 512-byte units by OpenSSL, the tweak of unit n being n as
// 16 little-endian bytes: an implementation independent of ours.
std::vector<uint8_t> OpenSslXts(const VolumeCryptoContext& keys, std::vector<uint8_t> plain,
                                uint64_t firstUnit) {
    uint8_t key[64];
    std::memcpy(key, keys.masterKeyArea, 32);                             // data key
    std::memcpy(key + 32, keys.masterKeyArea + AlgorithmKeySize(1), 32);  // tweak key
    EVP_CIPHER_CTX* context = EVP_CIPHER_CTX_new();
    if (context == nullptr) {
        ADD_FAILURE() << "EVP_CIPHER_CTX_new failed";
        return {};
    }
    for (size_t offset = 0; offset < plain.size(); offset += 512) {
        uint8_t tweak[16] = {};
        const uint64_t unit = firstUnit + offset / 512;
        for (int i = 0; i < 8; ++i) {
            tweak[i] = static_cast<uint8_t>(unit >> (8 * i));
        }
        int length = 0;
        // A refusal (equal key halves, for one) must not pass the plaintext off as ciphertext.
        if (EVP_EncryptInit_ex(context, EVP_aes_256_xts(), nullptr, key, tweak) != 1 ||
            EVP_EncryptUpdate(context, plain.data() + offset, &length, plain.data() + offset,
                              512) != 1 ||
            length != 512) {
            ADD_FAILURE() << "OpenSSL refused AES-256-XTS of unit " << unit;
            plain.clear();
            break;
        }
    }
    EVP_CIPHER_CTX_free(context);
    return plain;
}

class MountTest : public ServiceTest {};

// The backup request reads the header from where the backup lies, right behind the data area
// its own fields describe; the drive is read-only whatever the request asks, and a header
// anywhere else is refused even when the password opens it.
TEST_F(MountTest, TheBackupRequestMountsReadOnlyOnlyFromTheBackupsOwnPlace) {
    const std::vector<uint8_t> header = ReadBytes(m_volume.image, kHeaderOffset, 512);
    const uint64_t backup = m_volume.dataStart + m_volume.dataSize;
    WriteBytes(m_volume.image, backup, header);
    WriteBytes(m_volume.image, backup - 512, header);
    WriteBytes(m_volume.image, kHeaderOffset, std::vector<uint8_t>(512, 0));
    struct Case {
        const char* name;
        const char* password;
        uint64_t offset;
        bool mounted;
        int code;
    };
    const Case cases[] = {
        {"the backup's place", kPassword, backup, true, 0},
        {"a sector before it", kPassword, backup - 512, false, VS_BAD_SIZE},
        {"a wrong password", "not the password", backup, false, VS_BAD_PASSWORD},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const VolumePassword password = MakePassword(test.password);
        MountOptions options;  // read-write asked
        int code = -1;
        EXPECT_EQ(ZscMountDriveFromBackup(kDriveS, kDiskPath, &password, options, kHeaderOffset,
                                          test.offset, &code),
                  test.mounted);
        EXPECT_EQ(code, test.code);
        if (test.mounted) {
            const std::string view = m_runtime->blockView('S');
            const int fd = ::open(view.c_str(), O_WRONLY | O_CLOEXEC);
            EXPECT_EQ(fd, -1) << "the view opened for writing";
            if (fd >= 0) {
                ::close(fd);
            }
            EXPECT_EQ(ReadBytes(view, 0, 512).size(), 512u);
            ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
        }
    }
    // The primary is gone: the ordinary request says wrong password.
    int code = -1;
    EXPECT_EQ(Mount(kDriveS, false, kPassword, &code), 0);
    EXPECT_EQ(code, VS_BAD_PASSWORD);
}

TEST_F(MountTest, ViewHoldsTheDataAreaAndKeepsWhatIsWrittenAcrossMounts) {
    int code = -1;
    ASSERT_EQ(Mount(kDriveS, false, kPassword, &code), 1);
    EXPECT_EQ(code, 0);
    EXPECT_NE(GetLogicalDrives() & (1u << kDriveS), 0u) << "S: counts as a present drive";
    EXPECT_TRUE(ZscIsMounted(kDiskPath));

    const std::string view = m_runtime->blockView('S');
    struct stat info;
    ASSERT_EQ(::stat(view.c_str(), &info), 0);
    EXPECT_EQ(static_cast<uint64_t>(info.st_size), m_volume.dataSize);

    // Unaligned at both ends, and a piece at the very end of the view.
    const uint64_t offset = 3 * 512 + 100;
    const std::vector<uint8_t> data = Pattern((1 << 20) + 1000, 1);
    const std::vector<uint8_t> tail = Pattern(700, 2);
    WriteBytes(view, offset, data);
    WriteBytes(view, m_volume.dataSize - tail.size(), tail);
    EXPECT_EQ(ReadBytes(view, offset, data.size()), data);

    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
    EXPECT_NE(::access(view.c_str(), F_OK), 0);
    EXPECT_EQ(GetLogicalDrives() & (1u << kDriveS), 0u);
    ASSERT_EQ(Mount(), 1);
    EXPECT_EQ(ReadBytes(view, offset, data.size()), data);
    EXPECT_EQ(ReadBytes(view, m_volume.dataSize - tail.size(), tail.size()), tail);
    // Nothing beyond the end.
    EXPECT_TRUE(ReadBytes(view, m_volume.dataSize, 512).empty());

    // On the disk: every sector encrypted as the unit of its absolute sector number.
    const uint64_t firstSector = offset / 512;
    const size_t sectors = (offset + data.size() + 511) / 512 - firstSector;
    const std::vector<uint8_t> plain = ReadBytes(view, firstSector * 512, sectors * 512);
    const uint64_t firstUnit = m_volume.dataStart / 512 + firstSector;
    const std::vector<uint8_t> onDisk =
        ReadBytes(m_volume.image, m_volume.dataStart + firstSector * 512, sectors * 512);
    std::vector<uint8_t> expected = plain;
    EncryptUnits(expected.data(), firstUnit, sectors, *m_volume.keys);
    EXPECT_EQ(onDisk, expected);
    EXPECT_EQ(onDisk, OpenSslXts(*m_volume.keys, plain, firstUnit));
}

// Whole-sector transfers of the sizes around which the service shares a transfer's cipher
// work between two threads (pieces of 64 KiB, from 128 KiB on) and encrypts from the
// request's own bytes: each one lands on the disk as OpenSSL encrypts it and reads back.
TEST_F(MountTest, TransfersAroundTheCipherSliceSizesLandEncryptedAndReadBack) {
    ASSERT_EQ(Mount(), 1);
    const std::string view = m_runtime->blockView('S');
    constexpr size_t kKiB = 1024;
    const size_t sizes[] = {512,         64 * kKiB - 512,
                            64 * kKiB,   64 * kKiB + 512,
                            96 * kKiB,   128 * kKiB - 512,
                            128 * kKiB,  128 * kKiB + 512,
                            kKiB * kKiB, kKiB * kKiB + 64 * kKiB + 512};
    uint64_t offset = 8 * 512;
    uint32_t seed = 10;
    for (const size_t size : sizes) {
        const std::vector<uint8_t> data = Pattern(size, seed++);
        WriteBytes(view, offset, data);
        EXPECT_EQ(ReadBytes(view, offset, size), data) << size;
        const uint64_t firstUnit = (m_volume.dataStart + offset) / 512;
        EXPECT_EQ(ReadBytes(m_volume.image, m_volume.dataStart + offset, size),
                  OpenSslXts(*m_volume.keys, data, firstUnit))
            << size;
        offset += size + 512;
    }
}

TEST_F(MountTest, WrongPasswordIsReturnCode3AndMountsNothing) {
    int code = -1;
    EXPECT_EQ(Mount(kDriveS, false, "not the password", &code), 0);
    EXPECT_EQ(code, 3);
    EXPECT_FALSE(ZscIsMounted(kDiskPath));
    EXPECT_NE(::access(m_runtime->blockView('S').c_str(), F_OK), 0);
    EXPECT_EQ(GetLogicalDrives() & (1u << kDriveS), 0u);
}

TEST_F(MountTest, ReadOnlyMountRefusesWrites) {
    ASSERT_EQ(Mount(kDriveS, true), 1);
    const std::string view = m_runtime->blockView('S');
    for (const int flags : {O_WRONLY, O_RDWR}) {
        const int fd = ::open(view.c_str(), flags | O_CLOEXEC);
        EXPECT_LT(fd, 0);
        EXPECT_TRUE(errno == EROFS || errno == EACCES) << std::strerror(errno);
        if (fd >= 0) {
            ::close(fd);
        }
    }
    EXPECT_EQ(ReadBytes(view, 0, 4096).size(), 4096u);
}

// Runs `work(thread, fd)` on four threads, each with a view descriptor of its own; the number
// of threads whose work failed.
int OnFourThreads(const std::string& view, const std::function<bool(int, int)>& work) {
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            const int fd = ::open(view.c_str(), O_RDWR | O_CLOEXEC);
            if (fd < 0 || !work(t, fd)) {
                ++failures;
            }
            if (fd >= 0) {
                ::close(fd);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    return failures.load();
}

TEST_F(MountTest, ParallelWritersAndReadersAllGetTheirBytes) {
    ASSERT_EQ(Mount(), 1);
    const std::string view = m_runtime->blockView('S');
    // Pieces of 700 bytes dealt round-robin to the threads: most sectors get bytes from two.
    constexpr size_t kPiece = 700;
    constexpr size_t kPieces = 1600;
    const std::vector<uint8_t> expected = Pattern(kPiece * kPieces, 3);
    EXPECT_EQ(OnFourThreads(view,
                            [&](int thread, int fd) {
                                for (size_t piece = static_cast<size_t>(thread); piece < kPieces;
                                     piece += 4) {
                                    if (::pwrite(fd, expected.data() + piece * kPiece, kPiece,
                                                 static_cast<off_t>(piece * kPiece)) !=
                                        static_cast<ssize_t>(kPiece)) {
                                        return false;
                                    }
                                }
                                return true;
                            }),
              0);
    // Readers at once, each starting elsewhere: each decrypts with a context of its own.
    EXPECT_EQ(OnFourThreads(
                  view,
                  [&](int thread, int fd) {
                      constexpr size_t kChunk = 64 * 1024 + 300;
                      std::vector<uint8_t> chunk(kChunk);
                      for (int pass = 0; pass < 8; ++pass) {
                          for (size_t k = 0; k < expected.size() / kChunk; ++k) {
                              const size_t at = ((k + static_cast<size_t>(thread) * 3) %
                                                 (expected.size() / kChunk)) *
                                                kChunk;
                              if (::pread(fd, chunk.data(), kChunk, static_cast<off_t>(at)) !=
                                      static_cast<ssize_t>(kChunk) ||
                                  std::memcmp(chunk.data(), expected.data() + at, kChunk) != 0) {
                                  return false;
                              }
                          }
                      }
                      return true;
                  }),
              0);
}

TEST_F(MountTest, SharingRulesOfTheService) {
    // A second name for the same disk, so that only the service can tell it is in use.
    m_runtime->Link("Harddisk2", m_volume.image);
    const char* otherPath = "\\Device\\Harddisk2\\Partition0";
    const VolumePassword secret = MakePassword(kPassword);
    MountOptions options;
    int code = -1;
    ASSERT_EQ(
        ZscSendMount(nullptr, kDriveS, kDiskPath, &secret, 0, 0, options, 0, kHeaderOffset, &code),
        1);

    // Exclusive mount held: another mount is a sharing violation, even retried as shared.
    for (const int quiet : {0, 1}) {
        errno = 0;
        EXPECT_EQ(ZscSendMount(nullptr, 19, otherPath, &secret, 0, 0, options, quiet, kHeaderOffset,
                               &code),
                  -1);
        EXPECT_EQ(errno, EBUSY);
        EXPECT_EQ(code, 0) << "the return code of a failed call stays 0";
    }
    // The same path again, and a letter in use, are refused before anything is sent.
    EXPECT_EQ(ZscSendMount(nullptr, 19, kDiskPath, &secret, 0, 0, options, 0, kHeaderOffset, &code),
              -1);
    EXPECT_EQ(
        ZscSendMount(nullptr, kDriveS, otherPath, &secret, 0, 0, options, 0, kHeaderOffset, &code),
        -1);
    const auto entries = m_messages->entries();
    ASSERT_GE(entries.size(), 2u);
    EXPECT_EQ(entries[entries.size() - 2].text.fixedText, "VOL_ALREADY_MOUNTED");
    EXPECT_EQ(entries.back().text.fixedText, "DRIVE_LETTER_UNAVAILABLE");

    // Shared mounts go together, but never two writers on the same data.
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
    EXPECT_EQ(
        ZscSendMount(nullptr, kDriveS, kDiskPath, &secret, 0, 1, options, 0, kHeaderOffset, &code),
        2);
    errno = 0;
    EXPECT_EQ(ZscSendMount(nullptr, 19, otherPath, &secret, 0, 1, options, 1, kHeaderOffset, &code),
              -1);
    EXPECT_EQ(errno, EBUSY);
    MountOptions readOnly;
    readOnly.readOnly = 1;
    EXPECT_EQ(
        ZscSendMount(nullptr, 19, otherPath, &secret, 0, 1, readOnly, 0, kHeaderOffset, &code), 2);
    EXPECT_EQ(code, 0);
    const std::string other = m_runtime->blockView('T');
    const int fd = ::open(other.c_str(), O_WRONLY);
    EXPECT_LT(fd, 0) << "the second mount is read-only";
    if (fd >= 0) {
        ::close(fd);
    }
}

// A loop device over the image is the image's data under another name.
TEST_F(MountTest, ALoopDeviceOverAMountedImageIsNoSecondWriter) {
    if (::geteuid() != 0 || !test::HaveTool("losetup")) {
        SKIP_OR_FAIL_UNDER_CI() << "a loop device needs root and losetup";
    }
    const test::CommandResult loop =
        test::RunCommand("losetup --find --show " + test::Quote(m_volume.image));
    ASSERT_EQ(loop.status, 0) << loop.output;
    const std::string device = loop.output.substr(0, loop.output.find('\n'));
    struct Detach {
        std::string device;
        ~Detach() { test::RunCommand("losetup -d " + device); }
    } detach{device};
    m_runtime->Link("Harddisk2", device);
    const char* loopPath = "\\Device\\Harddisk2\\Partition0";
    const VolumePassword secret = MakePassword(kPassword);
    MountOptions options;
    int code = -1;
    ASSERT_EQ(
        ZscSendMount(nullptr, kDriveS, kDiskPath, &secret, 0, 1, options, 0, kHeaderOffset, &code),
        2);
    errno = 0;
    EXPECT_EQ(ZscSendMount(nullptr, 19, loopPath, &secret, 0, 1, options, 1, kHeaderOffset, &code),
              -1);
    EXPECT_EQ(errno, EBUSY);
    // Once the image's writer is gone, the loop device may write.
    ASSERT_EQ(ZscDismountDrive(nullptr, kDriveS, 0), 1);
    EXPECT_EQ(ZscSendMount(nullptr, 19, loopPath, &secret, 0, 1, options, 0, kHeaderOffset, &code),
              2);
    EXPECT_EQ(code, 0);
    EXPECT_EQ(ZscDismountDrive(nullptr, 19, 0), 1);
}

// Descriptors the service holds: its open files, counted in /proc.
size_t OpenDescriptors(pid_t pid) {
    std::error_code error;
    size_t count = 0;
    for (auto it =
             std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        ++count;
    }
    return count;
}

std::vector<uint8_t> GrantRecord(const std::string& path) {
    DeviceGrantRequest request{};
    StoreWireText(Utf8ToUtf16(path), request.devicePath, ZSC_PATH_UNITS);
    std::vector<uint8_t> bytes(sizeof request);
    std::memcpy(bytes.data(), &request, sizeof request);
    return bytes;
}

uint32_t GrantedWritable(const RawReply& reply) {
    uint32_t writable = ~0u;
    if (reply.record.size() == sizeof(DeviceGrantRequest)) {
        std::memcpy(&writable, reply.record.data() + offsetof(DeviceGrantRequest, writable), 4);
    }
    return writable;
}

// A disk given open by the program must be the one its path names, comes only with its own
// request, and stays no longer than the connection that gave it.
TEST_F(MountTest, GivenDisksAreCheckedAndLeaveWithTheirConnection) {
    const pid_t service = m_runtime->ServicePid();
    ASSERT_GT(service, 0);
    const int control = ConnectControl();
    ASSERT_GE(control, 0);
    // One answered request first: the connection is then accepted and its descriptor counts in
    // the baseline (a connect returns before the service accepts).
    ASSERT_TRUE(RawRequest(control, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4)).answered);
    const size_t baseline = OpenDescriptors(service);
    constexpr uint32_t kGrantLength = sizeof(DeviceGrantRequest);

    const RawReply none =
        RawRequest(control, IOCTL_ZSC_GIVE_DEVICE, kGrantLength, GrantRecord(kDiskPath));
    ASSERT_TRUE(none.answered);
    EXPECT_EQ(none.result, static_cast<uint32_t>(EBADF));

    // An image is no disk that anyone would need to be given.
    const int image = ::open(m_volume.image.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(image, 0);
    const RawReply file =
        RawRequest(control, IOCTL_ZSC_GIVE_DEVICE, kGrantLength, GrantRecord(kDiskPath), image);
    ASSERT_TRUE(file.answered);
    EXPECT_EQ(file.result, static_cast<uint32_t>(EACCES));

    // Sent along with any other request, a descriptor is closed at once.
    for (int i = 0; i < 20; ++i) {
        const RawReply version =
            RawRequest(control, IOCTL_ZSC_GET_VERSION, 4, std::vector<uint8_t>(4), image);
        ASSERT_TRUE(version.answered);
        EXPECT_EQ(version.result, 0u);
    }
    EXPECT_EQ(OpenDescriptors(service), baseline);
    ::close(image);

    if (::geteuid() != 0 || !test::HaveTool("losetup")) {
        ::close(control);
        SKIP_OR_FAIL_UNDER_CI() << "a loop device needs root and losetup";
    }
    const test::CommandResult loop =
        test::RunCommand("losetup --find --show " + test::Quote(m_volume.image));
    ASSERT_EQ(loop.status, 0) << loop.output;
    const std::string device = loop.output.substr(0, loop.output.find('\n'));
    struct Detach {
        std::string device;
        ~Detach() { test::RunCommand("losetup -d " + device); }
    } detach{device};
    m_runtime->Link("Harddisk2", device);
    const char* loopPath = "\\Device\\Harddisk2\\Partition0";

    struct Case {
        const char* path;
        int flags;
        uint32_t result;
        uint32_t writable;
    };
    const Case cases[] = {
        {loopPath, O_RDONLY, 0, 0},
        {loopPath, O_RDWR, 0, 1},        // replaces the read-only one
        {kDiskPath, O_RDWR, EACCES, 0},  // the loop device is not what disk 1 names
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.path);
        const int given = ::open(device.c_str(), test.flags | O_CLOEXEC);
        ASSERT_GE(given, 0);
        const RawReply reply =
            RawRequest(control, IOCTL_ZSC_GIVE_DEVICE, kGrantLength, GrantRecord(test.path), given);
        ::close(given);
        ASSERT_TRUE(reply.answered);
        EXPECT_EQ(reply.result, test.result);
        if (test.result == 0) {
            EXPECT_EQ(GrantedWritable(reply), test.writable);
        }
    }
    EXPECT_EQ(OpenDescriptors(service), baseline + 1) << "one disk given, kept once";
    ::close(control);
    // The disk goes with the connection; the connection's own socket is closed later, when the
    // service next accepts one, so it still counts in the baseline.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (OpenDescriptors(service) > baseline && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_EQ(OpenDescriptors(service), baseline);
}

TEST_F(MountTest, NoPasswordIsRefusedBeforeTheService) {
    MountOptions options;
    int code = -1;
    EXPECT_EQ(
        ZscSendMount(nullptr, kDriveS, kDiskPath, nullptr, 0, 0, options, 0, kHeaderOffset, &code),
        0);
    ASSERT_FALSE(m_messages->entries().empty());
    EXPECT_EQ(m_messages->entries().back().text.fixedText, "Password null");
    EXPECT_FALSE(ZscIsMounted(kDiskPath));
}

}  // namespace
}  // namespace quvo::test

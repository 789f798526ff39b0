#include "service/MountedDrive.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "RawWriteLog.h"
#include "ServiceUnitSupport.h"
#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "service/DriveBlockDevice.h"
#include "service/MountTable.h"

namespace quvo {
namespace {

constexpr uint64_t kDataStart = 1024 * 1024 + 131072;  // behind a header group at 1 MiB
constexpr uint64_t kDataSize = 4 * 1024 * 1024;

// Keys for `algorithm` (1: AES) in XTS, from fixed bytes: the view needs no header to be tested.
ContextPtr MakeKeys(int algorithm = 1) {
    uint8_t keys[MASTER_KEY_AREA_SIZE];
    for (size_t i = 0; i < sizeof keys; ++i) {
        keys[i] = static_cast<uint8_t>(i * 7 + 1);
    }
    ContextPtr context(AllocVolumeContext());
    if (context && InitContextKeys(*context, algorithm, MODE_XTS, keys) != VS_OK) {
        context.reset();
    }
    // As an opened header leaves it: the key area is what further contexts are keyed from.
    if (context) {
        std::memcpy(context->masterKeyArea, keys, sizeof keys);
    }
    return context;
}

std::vector<uint8_t> Pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<uint8_t>(seed + i * 31 + i / 512);
    }
    return bytes;
}

// Reads `length` bytes at `offset` as the view's readers do, or as the folder reads sectors,
// into `own`; `read` points at the bytes.
int ReadAs(bool view, MountedDrive& drive, uint64_t offset, size_t length, IoBuffer& scratch,
           std::vector<uint8_t>& own, const uint8_t*& read) {
    size_t got = 0;
    if (view) {
        return drive.Read(offset, length, scratch, read, got);
    }
    read = own.data();
    return drive.ReadSectors(offset / 512, static_cast<uint32_t>(length / 512), own.data());
}

class MountedDriveTest : public ::testing::Test {
  protected:
    void SetUp() override {
        m_image = m_scratch / "stick.img";
        test::MakeFile(m_image, kDataStart + kDataSize + 131072);
    }
    // `accessMode` opens the image otherwise than the mount says, to make its writes fail.
    std::unique_ptr<MountedDrive> Open(bool readOnly = false, int accessMode = -1,
                                       int algorithm = 1) {
        DriveSettings settings;
        settings.driveNumber = 18;
        settings.readOnly = readOnly;
        settings.dataStart = kDataStart;
        settings.dataSize = kDataSize;
        settings.inode = 2;
        if (accessMode < 0) {
            accessMode = readOnly ? O_RDONLY : O_RDWR;
        }
        const int fd = ::open(m_image.c_str(), accessMode | O_CLOEXEC);
        ::flock(fd, LOCK_EX | LOCK_NB);
        return std::make_unique<MountedDrive>(settings, fd, MakeKeys(algorithm));
    }
    // The view's bytes as the image holds them, decrypted here with keys of our own.
    std::vector<uint8_t> Decrypted(uint64_t firstSector, size_t sectors) const {
        std::vector<uint8_t> bytes(sectors * 512);
        const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
        EXPECT_EQ(::pread(fd, bytes.data(), bytes.size(),
                          static_cast<off_t>(kDataStart + firstSector * 512)),
                  static_cast<ssize_t>(bytes.size()));
        ::close(fd);
        ContextPtr keys = MakeKeys();
        DecryptUnits(bytes.data(), kDataStart / 512 + firstSector, sectors, *keys);
        return bytes;
    }

    test::ScratchDir m_scratch;
    std::string m_image;
    IoBuffer m_scratchBuffer;
};

TEST_F(MountedDriveTest, UnalignedWritesMergeWithTheSectorsAroundThem) {
    auto drive = Open();
    const std::vector<uint8_t> base = Pattern(16 * 512, 1);
    ASSERT_EQ(drive->WriteSectors(0, 16, base.data()), 0);

    const struct {
        uint64_t offset;
        size_t length;
    } cases[] = {{100, 50}, {500, 30}, {1024, 512}, {1536 + 7, 2048}, {7 * 512 + 511, 1}};
    std::vector<uint8_t> expected = base;
    uint8_t seed = 50;
    for (const auto& test : cases) {
        const std::vector<uint8_t> data = Pattern(test.length, seed++);
        size_t written = 0;
        ASSERT_EQ(drive->Write(test.offset, data.data(), data.size(), m_scratchBuffer, written), 0);
        EXPECT_EQ(written, data.size());
        std::memcpy(expected.data() + test.offset, data.data(), data.size());

        const uint8_t* read = nullptr;
        size_t got = 0;
        ASSERT_EQ(drive->Read(test.offset, test.length, m_scratchBuffer, read, got), 0);
        ASSERT_EQ(got, test.length);
        EXPECT_EQ(std::memcmp(read, data.data(), got), 0);
    }
    ASSERT_EQ(drive->Flush(), 0);
    EXPECT_EQ(Decrypted(0, 16), expected);
}

// Whole sectors are written behind the caller: what reads next sees them at once, and the
// image holds them once the drive has settled.
TEST_F(MountedDriveTest, WritesDoneBehindAreSeenAtOnce) {
    auto drive = Open();
    const std::vector<uint8_t> first = Pattern(256 * 1024, 11);
    const std::vector<uint8_t> second = Pattern(4096, 12);
    size_t written = 0;
    ASSERT_EQ(drive->Write(8192, first.data(), first.size(), m_scratchBuffer, written), 0);
    EXPECT_EQ(written, first.size());
    ASSERT_EQ(drive->Write(8192, second.data(), second.size(), m_scratchBuffer, written), 0);
    std::vector<uint8_t> expected = first;
    std::memcpy(expected.data(), second.data(), second.size());

    const uint8_t* read = nullptr;
    size_t got = 0;
    ASSERT_EQ(drive->Read(8192, first.size(), m_scratchBuffer, read, got), 0);
    ASSERT_EQ(got, first.size());
    EXPECT_EQ(std::memcmp(read, expected.data(), got), 0);
    std::vector<uint8_t> sectors(8 * 512);
    ASSERT_EQ(drive->WriteSectors(16, 8, second.data()), 0);
    ASSERT_EQ(drive->ReadSectors(16, 8, sectors.data()), 0);
    EXPECT_EQ(sectors, second);
    EXPECT_EQ(drive->Settle(), 0);
    EXPECT_EQ(Decrypted(16, first.size() / 512), expected);
}

// A write done behind that fails on the device is reported by whatever comes next that writes,
// settles, flushes or dismounts, and by every one after it: the device no longer holds what its
// writers were told. Reads go on.
TEST_F(MountedDriveTest, AWriteDoneBehindThatFailsFailsEveryChangeAfterIt) {
    const std::vector<uint8_t> data = Pattern(256 * 1024, 13);  // long enough to go behind
    const char* const nextSteps[] = {"write",  "partial write", "sectors",
                                     "settle", "flush",         "detach"};
    for (const std::string next : nextSteps) {
        SCOPED_TRACE(next);
        // Every write on the image fails. While the cipher helper is still busy with the
        // previous task the write runs at once instead and reports its own failure, once; then
        // a fresh drive tries again.
        std::unique_ptr<MountedDrive> drive;
        size_t written = 0;
        for (int attempt = 0; attempt < 100 && drive == nullptr; ++attempt) {
            drive = Open(false, O_RDONLY);
            const int first = drive->Write(0, data.data(), data.size(), m_scratchBuffer, written);
            if (first != 0) {
                ASSERT_EQ(first, EBADF);
                drive.reset();
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        }
        ASSERT_NE(drive, nullptr) << "no write went behind";
        const uint8_t* read = nullptr;
        size_t got = 0;
        EXPECT_EQ(drive->Read(0, 512, m_scratchBuffer, read, got), 0);
        const auto step = [&]() -> int {
            if (next == "write") {
                return drive->Write(8192, data.data(), 4096, m_scratchBuffer, written);
            }
            if (next == "partial write") {
                return drive->Write(8192, data.data(), 100, m_scratchBuffer, written);
            }
            if (next == "sectors") {
                return drive->WriteSectors(16, 8, data.data());
            }
            if (next == "settle") {
                return drive->Settle();
            }
            return next == "flush" ? drive->Flush() : drive->Detach();
        };
        EXPECT_EQ(step(), EBADF);
        EXPECT_EQ(drive->Settle(), next == "detach" ? EIO : EBADF);
        if (next != "detach") {
            EXPECT_EQ(drive->WriteSectors(32, 1, data.data()), EBADF);
            EXPECT_EQ(drive->Read(0, 512, m_scratchBuffer, read, got), 0);
        }
    }
}

// A long write answered before its cipher work comes before whatever its sender begins after
// the answer: each step here starts from inside the answer and must see the write.
TEST_F(MountedDriveTest, AWriteAnsweredEarlyComesBeforeWhatFollowsTheAnswer) {
    // The whole view, so that its cipher work lasts a while after the answer.
    constexpr size_t kLength = kDataSize;
    constexpr size_t kTail = 8 * 512;  // what a write from the start puts on the device last
    const std::vector<uint8_t> before = Pattern(kLength, 21);
    const std::vector<uint8_t> data = Pattern(kLength, 22);
    const std::vector<uint8_t> patch = Pattern(100, 23);
    for (const std::string next : {"read", "sectors", "partial write", "settle", "flush"}) {
        SCOPED_TRACE(next);
        auto drive = Open();
        ASSERT_EQ(drive->WriteSectors(0, kLength / 512, before.data()), 0);
        ASSERT_EQ(drive->Settle(), 0);
        std::vector<uint8_t> expected = data;
        if (next == "partial write") {
            std::memcpy(expected.data() + 1000, patch.data(), patch.size());
        }
        // The step runs on a thread of its own, begun by the answer, which then gives it some
        // milliseconds' head start over the rest of the write. It keeps what it saw: the bytes
        // it read, or the image's last sectors as soon as it returned.
        struct Step {
            std::atomic<int> answers{0};
            std::atomic<bool> calling{false};
            size_t answered = 0;
        } shared;
        int result = -1;
        std::vector<uint8_t> seen;
        std::thread step([&] {
            while (shared.answers.load() == 0) {
                std::this_thread::yield();
            }
            shared.calling = true;
            IoBuffer scratch;
            size_t count = 0;
            const uint8_t* read = nullptr;
            if (next == "read") {
                result = drive->Read(0, kLength, scratch, read, count);
                seen.assign(read, read + count);
            } else if (next == "sectors") {
                seen.resize(kLength);
                result = drive->ReadSectors(0, kLength / 512, seen.data());
            } else if (next == "partial write") {
                result = drive->Write(1000, patch.data(), patch.size(), scratch, count);
                seen = expected;  // judged by the image at the end
            } else {
                result = next == "settle" ? drive->Settle() : drive->Flush();
                seen = Decrypted((kLength - kTail) / 512, kTail / 512);
            }
        });
        const MountedDrive::EarlyAnswer answer{
            [](void* argument, size_t written) {
                auto& self = *static_cast<Step*>(argument);
                self.answered = written;
                ++self.answers;
                while (!self.calling.load()) {
                    std::this_thread::yield();
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            },
            &shared};
        size_t written = 0;
        const int error = drive->Write(0, data.data(), kLength, m_scratchBuffer, written, &answer);
        if (shared.answers.load() == 0) {
            ++shared.answers;  // let the step end
        }
        step.join();
        ASSERT_EQ(error, 0);
        EXPECT_EQ(shared.answers.load(), 1);
        EXPECT_EQ(shared.answered, kLength);
        EXPECT_EQ(written, kLength);
        EXPECT_EQ(result, 0);
        const bool tail = next == "settle" || next == "flush";
        EXPECT_TRUE(seen == (tail ? std::vector<uint8_t>(expected.end() - kTail, expected.end())
                                  : expected))
            << "the step came before the write";
        ASSERT_EQ(drive->Settle(), 0);
        EXPECT_TRUE(Decrypted(0, kLength / 512) == expected);
    }
}

// Answered early, a long write still gets a failure already known as its own answer; one that
// comes after the answer goes to whatever comes next, and to every later change.
TEST_F(MountedDriveTest, AWriteAnsweredEarlyLeavesNoFailureUnreported) {
    const std::vector<uint8_t> data = Pattern(256 * 1024, 24);
    int answers = 0;
    const MountedDrive::EarlyAnswer answer{
        [](void* argument, size_t) { ++*static_cast<int*>(argument); }, &answers};
    auto drive = Open(false, O_RDONLY);  // every write on the image fails
    size_t written = 0;
    EXPECT_EQ(drive->Write(0, data.data(), data.size(), m_scratchBuffer, written, &answer), 0);
    EXPECT_EQ(answers, 1);
    // A read waits for the write in progress without taking its failure.
    const uint8_t* read = nullptr;
    size_t got = 0;
    ASSERT_EQ(drive->Read(0, 512, m_scratchBuffer, read, got), 0);
    EXPECT_EQ(drive->Write(0, data.data(), data.size(), m_scratchBuffer, written, &answer), EBADF);
    EXPECT_EQ(answers, 1) << "answered although the failure was known";
    EXPECT_EQ(drive->Settle(), EBADF);
    EXPECT_EQ(drive->Write(0, data.data(), data.size(), m_scratchBuffer, written, &answer), EBADF);
    EXPECT_EQ(answers, 1);
    EXPECT_EQ(drive->Flush(), EBADF);
}

// A sequential reader's next piece is read ahead; a write into it before it is asked for makes
// the reader get the written bytes all the same.
TEST_F(MountedDriveTest, ReadsAheadServeWhatTheViewHolds) {
    constexpr size_t kPiece = 256 * 1024;
    const std::vector<uint8_t> base = Pattern(kDataSize, 14);
    const std::vector<uint8_t> update = Pattern(kPiece, 15);
    const char* const writers[] = {"none", "long write", "whole sectors", "partial sector",
                                   "sectors"};
    // The view's readers and the folder's (whole sectors into memory of their own).
    for (const std::string reader : {"view", "folder"})
        for (const std::string writer : writers) {
            SCOPED_TRACE(reader + " reader, " + writer);
            auto drive = Open();
            ASSERT_EQ(drive->WriteSectors(0, kDataSize / 512, base.data()), 0);
            std::vector<uint8_t> expected = base;
            std::vector<uint8_t> own(kPiece);
            const uint8_t* read = nullptr;
            size_t got = 0;
            for (uint64_t piece = 0; piece < kDataSize / kPiece; ++piece) {
                const uint64_t offset = piece * kPiece;
                if (piece == 2) {  // read ahead since the second piece
                    size_t written = 0;
                    if (writer == "long write") {
                        ASSERT_EQ(drive->Write(offset + kPiece / 2, update.data(), kPiece / 2,
                                               m_scratchBuffer, written),
                                  0);
                        std::memcpy(expected.data() + offset + kPiece / 2, update.data(),
                                    kPiece / 2);
                    } else if (writer == "whole sectors") {
                        ASSERT_EQ(drive->Write(offset + 4096, update.data(), 8192, m_scratchBuffer,
                                               written),
                                  0);
                        std::memcpy(expected.data() + offset + 4096, update.data(), 8192);
                    } else if (writer == "partial sector") {
                        ASSERT_EQ(
                            drive->Write(offset + 7, update.data(), 100, m_scratchBuffer, written),
                            0);
                        std::memcpy(expected.data() + offset + 7, update.data(), 100);
                    } else if (writer == "sectors") {
                        ASSERT_EQ(drive->WriteSectors(offset / 512 + 1, 2, update.data()), 0);
                        std::memcpy(expected.data() + offset + 512, update.data(), 1024);
                    }
                }
                if (reader == "view") {
                    ASSERT_EQ(drive->Read(offset, kPiece, m_scratchBuffer, read, got), 0);
                    ASSERT_EQ(got, kPiece);
                } else {
                    ASSERT_EQ(drive->ReadSectors(offset / 512, kPiece / 512, own.data()), 0);
                    read = own.data();
                }
                EXPECT_EQ(std::memcmp(read, expected.data() + offset, kPiece), 0) << piece;
            }
            // Out of order: nothing read ahead is served for another place.
            ASSERT_EQ(drive->Read(kPiece + 512, 4096, m_scratchBuffer, read, got), 0);
            EXPECT_EQ(std::memcmp(read, expected.data() + kPiece + 512, 4096), 0);
            EXPECT_EQ(drive->Detach(), 0);
        }
}

// Sequential readers at once share one read ahead, two of them in each place (as when two
// programs read one file): whichever takes a piece must get the bytes of the place it asked
// for, never those of a piece begun meanwhile for another.
TEST_F(MountedDriveTest, ReadersOfSeveralPlacesAtOnceGetTheirOwnBytes) {
    constexpr size_t kStep = 128 * 1024;
    constexpr size_t kReaders = 4;
    constexpr size_t kRegion = kDataSize / 2;
    const std::vector<uint8_t> base = Pattern(kDataSize, 25);
    auto drive = Open();
    ASSERT_EQ(drive->WriteSectors(0, kDataSize / 512, base.data()), 0);
    std::atomic<int> wrong{0};
    std::atomic<int> failed{0};
    std::vector<std::thread> readers;
    for (size_t r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            IoBuffer scratch;
            std::vector<uint8_t> own(kStep);
            for (int pass = 0; pass < 200; ++pass) {
                const uint64_t start = r / 2 * kRegion;
                for (uint64_t offset = start; offset < start + kRegion; offset += kStep) {
                    // Half the readers through the view, half as the folder reads sectors.
                    const uint8_t* read = nullptr;
                    const int error = ReadAs(r % 2 == 0, *drive, offset, kStep, scratch, own, read);
                    if (error != 0) {
                        ++failed;
                    } else if (std::memcmp(read, base.data() + offset, kStep) != 0) {
                        ++wrong;
                    }
                }
            }
        });
    }
    for (std::thread& reader : readers) {
        reader.join();
    }
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(wrong.load(), 0);
}

// The service runs at most 14 transfers at once (its FUSE threads and cipher helpers), each
// borrowing a cipher context of its drive; with the three-cipher algorithms a context holds
// some 70 KiB of the library's locked memory. Drive after drive under that load, no transfer
// may fail for want of it: the contexts a busy drive made must not stay with it for good.
TEST_F(MountedDriveTest, BusyCascadeDrivesOneAfterAnotherAllGetContexts) {
    constexpr size_t kStep = 256 * 1024;
    constexpr int kDrives = 4;
    constexpr int kThreads = 14;
    std::vector<std::unique_ptr<MountedDrive>> drives;
    for (int d = 0; d < kDrives; ++d) {
        drives.push_back(Open(false, -1, d % 2 == 0 ? 7 : 5));
    }
    std::atomic<int> failed{0};
    std::atomic<int> lastError{0};
    for (const auto& drive : drives) {
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([&, t] {
                IoBuffer scratch;
                std::vector<uint8_t> own(kStep);
                // All at once, so that every thread needs a context of its own.
                ++ready;
                while (ready.load() < kThreads) {
                    std::this_thread::yield();
                }
                for (int round = 0; round < 10; ++round) {
                    const uint64_t offset = static_cast<uint64_t>(t + round) * kStep % kDataSize;
                    const uint8_t* read = nullptr;
                    const int error =
                        ReadAs(round % 2 == 0, *drive, offset, kStep, scratch, own, read);
                    if (error != 0) {
                        ++failed;
                        lastError = error;
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }
    EXPECT_EQ(failed.load(), 0) << "last error " << lastError.load();
}

// The folder's long writes go behind like the view's: a flush returns only once they, and
// every write before it, are on the device and synced.
TEST_F(MountedDriveTest, FlushPutsWritesDoneBehindOnTheDeviceFirst) {
    const std::vector<uint8_t> data = Pattern(1024 * 1024, 16);
    for (const std::string writer : {"view", "folder"}) {
        SCOPED_TRACE(writer);
        auto drive = Open();
        test::RawWriteLog log;
        log.DelayWrites(std::chrono::milliseconds(20));
        size_t written = 0;
        if (writer == "view") {
            ASSERT_EQ(drive->Write(0, data.data(), data.size(), m_scratchBuffer, written), 0);
        } else {
            ASSERT_EQ(drive->WriteSectors(0, data.size() / 512, data.data()), 0);
        }
        ASSERT_EQ(drive->Flush(), 0);
        const std::vector<test::RawWriteEvent> events = log.Events();
        EXPECT_TRUE(log.EveryWriteSynced());
        ASSERT_FALSE(events.empty());
        EXPECT_EQ(events.back().kind, test::RawWriteEvent::Kind::Sync);
        size_t bytes = 0;
        for (const auto& event : events) {
            bytes += event.kind == test::RawWriteEvent::Kind::Write ? event.size : 0;
        }
        EXPECT_EQ(bytes, data.size());
        EXPECT_EQ(Decrypted(0, data.size() / 512), data);
        EXPECT_EQ(drive->Detach(), 0);
    }
}

// The folder's short writes (its FAT, its entries) that come while its data is still being
// written go after the data, in the order they came; a read of sectors they touch waits for
// them, a read elsewhere does not wait for the data.
TEST_F(MountedDriveTest, ShortWritesDuringALongOneGoAfterItInOrder) {
    const std::vector<uint8_t> data = Pattern(256 * 1024, 26);
    const std::vector<uint8_t> first = Pattern(512, 27);
    const std::vector<uint8_t> second = Pattern(512, 28);
    const std::vector<uint8_t> inside = Pattern(1024, 29);
    auto drive = Open();
    test::RawWriteLog log;
    // Long against everything else the test does before it looks at the log.
    log.DelayWrites(std::chrono::milliseconds(150));
    ASSERT_EQ(drive->WriteSectors(0, data.size() / 512, data.data()), 0);
    ASSERT_EQ(drive->WriteSectors(1000, 1, first.data()), 0);
    ASSERT_EQ(drive->WriteSectors(1000, 1, second.data()), 0);
    ASSERT_EQ(drive->WriteSectors(10, 2, inside.data()), 0);  // into the data
    std::vector<uint8_t> sector(512);
    ASSERT_EQ(drive->ReadSectors(2000, 1, sector.data()), 0);
    for (const test::RawWriteEvent& event : log.Events()) {
        EXPECT_NE(event.kind, test::RawWriteEvent::Kind::Write)
            << "a read elsewhere waited for the writes";
    }
    // Once the data and the first record are on the file, the second is on its way there: a
    // read of its sector must still wait for it.
    const auto writes = [&log] {
        size_t count = 0;
        for (const test::RawWriteEvent& event : log.Events()) {
            count += event.kind == test::RawWriteEvent::Kind::Write;
        }
        return count;
    };
    while (writes() < 2) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ASSERT_EQ(drive->ReadSectors(1000, 1, sector.data()), 0);
    EXPECT_EQ(sector, second) << "a read passed a queued write on its way to the file";

    ASSERT_EQ(drive->Flush(), 0);
    std::vector<test::RawWriteEvent> events;  // the writes; the drive's own syncs come between
    for (const test::RawWriteEvent& event : log.Events()) {
        if (event.kind == test::RawWriteEvent::Kind::Write) {
            events.push_back(event);
        }
    }
    const uint64_t data0 = kDataStart;
    const uint64_t expected[][2] = {{data0, data.size()},
                                    {data0 + 1000 * 512, 512},
                                    {data0 + 1000 * 512, 512},
                                    {data0 + 10 * 512, 1024}};
    ASSERT_EQ(events.size(), std::size(expected));
    for (size_t i = 0; i < events.size(); ++i) {
        EXPECT_EQ(events[i].offset, expected[i][0]) << i;
        EXPECT_EQ(events[i].size, expected[i][1]) << i;
    }
    std::vector<uint8_t> image = data;
    std::memcpy(image.data() + 10 * 512, inside.data(), inside.size());
    EXPECT_EQ(Decrypted(0, data.size() / 512), image);
    EXPECT_EQ(Decrypted(1000, 1), second);
}

TEST_F(MountedDriveTest, TransfersStopAtTheEndOfTheView) {
    auto drive = Open();
    const std::vector<uint8_t> data = Pattern(1000, 3);
    size_t written = 0;
    ASSERT_EQ(drive->Write(kDataSize - 600, data.data(), data.size(), m_scratchBuffer, written), 0);
    EXPECT_EQ(written, 600u);
    EXPECT_EQ(drive->Write(kDataSize, data.data(), 1, m_scratchBuffer, written), ENOSPC);
    EXPECT_EQ(written, 0u);

    const uint8_t* read = nullptr;
    size_t got = 0;
    ASSERT_EQ(drive->Read(kDataSize - 600, 4096, m_scratchBuffer, read, got), 0);
    ASSERT_EQ(got, 600u);
    EXPECT_EQ(std::memcmp(read, data.data(), got), 0);
    ASSERT_EQ(drive->Read(kDataSize, 512, m_scratchBuffer, read, got), 0);
    EXPECT_EQ(got, 0u);
    EXPECT_EQ(drive->ReadSectors(kDataSize / 512 - 1, 2, std::vector<uint8_t>(1024).data()),
              ENOSPC);
    // The bytes behind the view (the backup header's place) are untouched.
    const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<uint8_t> behind(512);
    ASSERT_EQ(::pread(fd, behind.data(), 512, static_cast<off_t>(kDataStart + kDataSize)), 512);
    ::close(fd);
    EXPECT_EQ(behind, std::vector<uint8_t>(512, 0));
}

TEST_F(MountedDriveTest, ReadOnlyDriveRefusesEveryWrite) {
    auto drive = Open(true);
    size_t written = 1;
    EXPECT_EQ(drive->Write(0, Pattern(512, 4).data(), 512, m_scratchBuffer, written), EROFS);
    EXPECT_EQ(written, 0u);
    EXPECT_EQ(drive->WriteSectors(0, 1, Pattern(512, 4).data()), EROFS);
    std::vector<uint8_t> sector(512);
    EXPECT_EQ(drive->ReadSectors(0, 1, sector.data()), 0);
}

TEST_F(MountedDriveTest, DetachedDriveLetsTheDeviceGoAndFailsLaterTransfers) {
    auto drive = Open();
    ASSERT_EQ(drive->Detach(), 0);
    const uint8_t* read = nullptr;
    size_t got = 0;
    EXPECT_EQ(drive->Read(0, 512, m_scratchBuffer, read, got), EIO);
    size_t written = 0;
    EXPECT_EQ(drive->Write(0, Pattern(512, 5).data(), 512, m_scratchBuffer, written), EIO);
    EXPECT_EQ(drive->Flush(), EIO);
    EXPECT_EQ(drive->Detach(), 0);
    // The sharing lock went with the descriptor.
    const int fd = ::open(m_image.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
    ::close(fd);
}

TEST_F(MountedDriveTest, WritesFromManyThreadsIntoSharedSectorsAllSurvive) {
    auto drive = Open();
    // Pieces of 300 bytes dealt round-robin to four threads, so neighbours share sectors.
    constexpr size_t kPiece = 300;
    constexpr size_t kPieces = 4000;
    const std::vector<uint8_t> expected = Pattern(kPiece * kPieces, 6);
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    for (size_t t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            IoBuffer scratch;
            for (size_t piece = t; piece < kPieces; piece += 4) {
                size_t written = 0;
                if (drive->Write(piece * kPiece, expected.data() + piece * kPiece, kPiece, scratch,
                                 written) != 0) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    std::vector<uint8_t> stored = Decrypted(0, (expected.size() + 511) / 512);
    stored.resize(expected.size());
    EXPECT_EQ(stored, expected);
}

// The FAT module's view of the drive: the same sectors, its errors as negative errno values.
TEST_F(MountedDriveTest, FatBlockDeviceServesTheDecryptedSectors) {
    auto drive = Open();
    DriveBlockDevice device(*drive);
    EXPECT_EQ(device.SectorCount(), kDataSize / 512);
    EXPECT_FALSE(device.ReadOnly());
    const std::vector<uint8_t> data = Pattern(3 * 512, 9);
    ASSERT_EQ(device.WriteSectors(5, 3, data.data()), 0);
    EXPECT_EQ(Decrypted(5, 3), data);
    std::vector<uint8_t> back(3 * 512);
    ASSERT_EQ(device.ReadSectors(5, 3, back.data()), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(device.Flush(), 0);

    const uint64_t last = kDataSize / 512 - 1;
    EXPECT_EQ(device.ReadSectors(last, 2, back.data()), -EIO) << "a range past the end";
    EXPECT_EQ(device.WriteSectors(last, 2, data.data()), -EIO);
    EXPECT_EQ(device.ReadSectors(last, 1, back.data()), 0);
    drive->Detach();
    EXPECT_EQ(device.ReadSectors(0, 1, back.data()), -EIO) << "after the dismount";
    EXPECT_EQ(device.Flush(), -EIO);

    auto readOnly = Open(true);
    DriveBlockDevice readOnlyDevice(*readOnly);
    EXPECT_TRUE(readOnlyDevice.ReadOnly());
    EXPECT_EQ(readOnlyDevice.WriteSectors(0, 1, data.data()), -EROFS);
    ASSERT_EQ(readOnlyDevice.ReadSectors(5, 3, back.data()), 0);
    EXPECT_EQ(back, data);
}

// The mount table counts the block views open on the drive in each place: a view holds up a
// dismount that is not forced unless the drive's ntfs-3g holds it, and a view of a drive that
// has left the table counts no more, not even for the next drive under the same letter.
TEST_F(MountedDriveTest, OpenViewsHoldUpTheDismountOfTheirOwnDriveOnly) {
    MountTable table;
    std::shared_ptr<MountedDrive> removed;
    ASSERT_EQ(table.Insert(Open(true)), 0);

    const std::shared_ptr<MountedDrive> first = table.OpenView(2);
    ASSERT_NE(first, nullptr);
    const std::shared_ptr<MountedDrive> byHelper = table.OpenView(2, true);
    EXPECT_EQ(table.Remove(18, false, removed), RemoveResult::FilesOpen);
    table.CloseView(*first);
    EXPECT_FALSE(table.InUse(18)) << "a view the helper holds does not count";

    // Forced out with the helper's view still open; the next drive on the letter starts clean.
    const std::shared_ptr<MountedDrive> oldView = table.OpenView(2);
    EXPECT_EQ(table.Remove(18, true, removed), RemoveResult::Removed);
    ASSERT_EQ(table.Insert(Open(true)), 0);
    EXPECT_FALSE(table.InUse(18));
    const std::shared_ptr<MountedDrive> second = table.OpenView(2);
    ASSERT_NE(second, nullptr);
    EXPECT_NE(second, oldView);
    table.CloseView(*oldView);
    table.CloseView(*byHelper, true);
    EXPECT_TRUE(table.InUse(18)) << "closing the old drive's views leaves the new one's count";
    table.CloseView(*second);
    EXPECT_EQ(table.Remove(18, false, removed), RemoveResult::Removed);
}

}  // namespace
}  // namespace quvo

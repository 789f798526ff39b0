#include "service/MountedDrive.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "crypto/SliceWorker.h"
#include "crypto/VolumeCipher.h"
#include "platform/FileIo.h"
#include "service/StreamCopy.h"
#include "service/UnitTransfers.h"
#include "service/ViewOnlyDrive.h"

namespace quvo {
namespace {

// The device's transfers and syncs go through the platform's, whose test seam shows their
// order.
int ReadFully(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
    return ReadAllAt(fd, buffer, length, offset) ? 0 : errno;  // EIO: the device is shorter
}

int WriteFully(int fd, const uint8_t* buffer, size_t length, uint64_t offset) {
    return WriteAllAt(fd, buffer, length, offset) ? 0 : errno;
}

// Data unit n is the device's sector n: the transfers of the cipher's pieces, on the
// descriptor `argument` points to.
int ReadUnits(void* argument, uint8_t* bytes, uint64_t firstUnit, size_t length) {
    return ReadFully(*static_cast<const int*>(argument), bytes, length,
                     firstUnit * VIEW_SECTOR_SIZE);
}

int WriteUnits(void* argument, uint8_t* bytes, uint64_t firstUnit, size_t length) {
    return WriteFully(*static_cast<const int*>(argument), bytes, length,
                      firstUnit * VIEW_SECTOR_SIZE);
}

// From this size on, a view's transfer is worth handing to the cipher helper to go on behind
// the caller (a write) or ahead of it (the next read); for shorter ones the hand-over costs
// about what it saves.
constexpr size_t kLongTransfer = 128 * 1024;

// Scratch for sector transfers that do not bring their own (the folder's, the label writer's).
thread_local IoBuffer t_sectorScratch;

}  // namespace

MountedDrive::MountedDrive(const DriveSettings& settings, int fd, ContextPtr keys)
    : m_settings(settings),
      m_contexts(std::move(keys)),
      m_fileSystem(std::make_unique<ViewOnlyDrive>(*this, std::string())),
      m_fd(fd),
      m_pacer(fd),
      m_behind(PutEncrypted, SealBehind, this),
      m_ahead(FillAhead, this) {}

MountedDrive::~MountedDrive() {
    // The file system is unmounted while the device is still there.
    m_fileSystem.reset();
    Detach();
}

void MountedDrive::AttachFileSystem(std::unique_ptr<DriveFileSystem> fileSystem) {
    m_fileSystem = std::move(fileSystem);
}

int MountedDrive::ReadDecrypted(uint64_t first, uint64_t count, uint8_t* buffer) {
    const ContextPool::Lease context = m_contexts.Borrow();
    if (!context) {
        return ENOMEM;
    }
    // With dataStart 1048576, view sector 5 is data unit 2048 + 5 = 2053.
    return ReadAndDecryptUnits(buffer, m_settings.dataStart / VIEW_SECTOR_SIZE + first, count,
                               *context, ReadUnits, &m_fd);
}

int MountedDrive::FillAhead(void* self, uint64_t first, uint64_t count, uint8_t* buffer) {
    auto& drive = *static_cast<MountedDrive*>(self);
    drive.AfterWritesInto(first, count);
    return drive.ReadDecrypted(first, count, buffer);
}

int MountedDrive::PutEncrypted(void* self, const uint8_t* bytes, size_t length, uint64_t offset) {
    auto& drive = *static_cast<MountedDrive*>(self);
    const int error = WriteFully(drive.m_fd, bytes, length, offset);
    drive.m_pacer.Wrote(length);
    return error != 0 ? drive.Fail(error) : 0;
}

int MountedDrive::SealBehind(void* self, uint8_t* bytes, size_t length, uint64_t offset) {
    auto& drive = *static_cast<MountedDrive*>(self);
    const ContextPool::Lease context = drive.m_contexts.Borrow();
    if (!context) {
        // Nothing written: the plaintext never reaches the device. The write was accepted,
        // so it is a failure of the drive's.
        return drive.Fail(ENOMEM);
    }
    EncryptUnits(bytes, offset / VIEW_SECTOR_SIZE, length / VIEW_SECTOR_SIZE, *context);
    return 0;
}

int MountedDrive::EncryptAndWrite(uint64_t first, uint64_t count, const uint8_t* plain,
                                  uint8_t* buffer) {
    const ContextPool::Lease context = m_contexts.Borrow();
    if (!context) {
        return ENOMEM;
    }
    const int error =
        EncryptAndWriteUnits(plain, buffer, m_settings.dataStart / VIEW_SECTOR_SIZE + first, count,
                             *context, WriteUnits, &m_fd);
    m_pacer.Wrote(count * VIEW_SECTOR_SIZE);
    return error != 0 ? Fail(error) : 0;
}

int MountedDrive::Fail(int error) {
    int none = 0;
    m_failure.compare_exchange_strong(none, error);
    return error;
}

int MountedDrive::Failure() {
    const int failed = m_failure.load();
    return failed != 0 ? failed : m_pacer.Failure();
}

int MountedDrive::Read(uint64_t offset, size_t length, IoBuffer& scratch, const uint8_t*& data,
                       size_t& got) {
    got = 0;
    if (offset >= m_settings.dataSize || length == 0) {
        return 0;
    }
    length = static_cast<size_t>(std::min<uint64_t>(length, m_settings.dataSize - offset));
    const uint64_t first = offset / VIEW_SECTOR_SIZE;
    const uint64_t count = (offset + length - 1) / VIEW_SECTOR_SIZE - first + 1;
    uint8_t* buffer = scratch.Reserve(count * VIEW_SECTOR_SIZE);
    if (buffer == nullptr) {
        return ENOMEM;
    }
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    AfterAnsweredWrite();
    if (!m_ahead.Take(offset, length, scratch, data)) {
        AfterWritesInto(first, count);
        if (const int error = ReadDecrypted(first, count, buffer); error != 0) {
            return error;
        }
        data = buffer + offset % VIEW_SECTOR_SIZE;
    }
    got = length;
    if (length >= kLongTransfer) {
        m_ahead.Follow(offset, length, m_settings.dataSize);
    }
    return 0;
}

int MountedDrive::Write(uint64_t offset, const uint8_t* data, size_t length, IoBuffer& scratch,
                        size_t& written, const EarlyAnswer* answer) {
    written = 0;
    if (m_settings.readOnly) {
        return EROFS;
    }
    if (length == 0) {
        return 0;
    }
    if (offset >= m_settings.dataSize) {
        return ENOSPC;
    }
    length = static_cast<size_t>(std::min<uint64_t>(length, m_settings.dataSize - offset));
    const uint64_t first = offset / VIEW_SECTOR_SIZE;
    const uint64_t last = (offset + length - 1) / VIEW_SECTOR_SIZE;
    const uint64_t count = last - first + 1;
    const size_t head = offset % VIEW_SECTOR_SIZE;
    const size_t tailEnd = (offset + length) % VIEW_SECTOR_SIZE;
    uint8_t* buffer = scratch.Reserve(count * VIEW_SECTOR_SIZE);
    if (buffer == nullptr) {
        return ENOMEM;
    }
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    if (const int failed = Failure(); failed != 0) {
        return failed;
    }
    const WriteScope scope(m_ahead);
    std::unique_lock<std::mutex> order(m_answeredLock);
    const bool whole = head == 0 && tailEnd == 0;
    if (whole && length >= kLongTransfer) {
        // Encrypted here, written behind.
        const ContextPool::Lease context = m_contexts.Borrow();
        if (!context) {
            return ENOMEM;
        }
        if (answer != nullptr) {
            // The sender goes on with its next request while this one is encrypted: it lands on
            // another thread, and waits for the order lock only if it comes sooner than that.
            if (const int error = m_behind.TakeError(); error != 0) {
                return error;
            }
            written = length;
            answer->send(answer->argument, length);
            EncryptUnitsFrom(data, buffer, m_settings.dataStart / VIEW_SECTOR_SIZE + first, count,
                             *context);
            m_behind.PostAnswered(scratch, length, m_settings.dataStart + offset);
            return 0;
        }
        order.unlock();
        EncryptUnitsFrom(data, buffer, m_settings.dataStart / VIEW_SECTOR_SIZE + first, count,
                         *context);
        if (const int error = m_behind.Post(scratch, length, m_settings.dataStart + offset);
            error != 0) {
            return error;
        }
        written = length;
        return 0;
    }
    order.unlock();
    if (const int error = m_behind.Settle(); error != 0) {
        return error;
    }
    if (whole) {
        if (const int error = EncryptAndWrite(first, count, data, buffer); error != 0) {
            return error;
        }
        written = length;
        return 0;
    }
    // Two writes into different bytes of one sector must both survive: merges run one at a time.
    std::lock_guard<std::mutex> merge(m_mergeLock);
    if (head != 0) {
        if (const int error = ReadDecrypted(first, 1, buffer); error != 0) {
            return error;
        }
    }
    if (tailEnd != 0 && (last != first || head == 0)) {
        if (const int error = ReadDecrypted(last, 1, buffer + (count - 1) * VIEW_SECTOR_SIZE);
            error != 0) {
            return error;
        }
    }
    std::memcpy(buffer + head, data, length);
    if (const int error = EncryptAndWrite(first, count, nullptr, buffer); error != 0) {
        return error;
    }
    written = length;
    return 0;
}

int MountedDrive::Settle() {
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    AfterAnsweredWrite();
    const int error = m_behind.Settle();
    return error != 0 ? error : Failure();
}

int MountedDrive::Flush() {
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    AfterAnsweredWrite();
    const int behind = m_behind.Settle();
    // Synced even after a failure, so that what did reach the device is on its stable storage.
    // Through the pacer: a sync of its that failed took the error from the descriptor.
    const int synced = m_pacer.Sync();
    return behind != 0 ? behind : synced != 0 ? synced : Failure();
}

int MountedDrive::Detach() {
    std::unique_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return 0;
    }
    m_ahead.Drop();
    const int behind = m_behind.Settle();
    m_pacer.Stop();
    const int paced = m_pacer.TakeError();
    const int error = SyncData(m_fd) ? 0 : errno;
    const int failed = Failure();
    ::close(m_fd);  // also drops the sharing lock
    m_fd = -1;
    return behind != 0 ? behind : paced != 0 ? paced : error != 0 ? error : failed;
}

int MountedDrive::ReadSectors(uint64_t first, uint32_t count, uint8_t* buffer) {
    if (first > SectorCount() || count > SectorCount() - first) {
        return ENOSPC;
    }
    if (count == 0) {
        return 0;
    }
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    AfterAnsweredWrite();
    // The folder's file reads: a sequential reader's next run of sectors is read ahead, as for
    // the view's readers.
    const uint64_t offset = first * VIEW_SECTOR_SIZE;
    const size_t length = static_cast<size_t>(count) * VIEW_SECTOR_SIZE;
    if (length < kLongTransfer || !m_ahead.TakeInto(offset, length, buffer)) {
        AfterWritesInto(first, count);
        if (const int error = ReadDecrypted(first, count, buffer); error != 0) {
            return error;
        }
    }
    if (length >= kLongTransfer) {
        m_ahead.Follow(offset, length, m_settings.dataSize);
    }
    return 0;
}

int MountedDrive::WriteSectors(uint64_t first, uint32_t count, const uint8_t* buffer) {
    if (m_settings.readOnly) {
        return EROFS;
    }
    if (first > SectorCount() || count > SectorCount() - first) {
        return ENOSPC;
    }
    if (count == 0) {
        return 0;
    }
    uint8_t* encrypted = t_sectorScratch.Reserve(static_cast<size_t>(count) * VIEW_SECTOR_SIZE);
    if (encrypted == nullptr) {
        return ENOMEM;
    }
    std::shared_lock<std::shared_mutex> io(m_ioLock);
    if (m_fd < 0) {
        return EIO;
    }
    if (const int failed = Failure(); failed != 0) {
        return failed;
    }
    const WriteScope scope(m_ahead);
    AfterAnsweredWrite();
    const size_t length = static_cast<size_t>(count) * VIEW_SECTOR_SIZE;
    const uint64_t at = m_settings.dataStart + first * VIEW_SECTOR_SIZE;
    // The folder's file data is written behind, as the view's long writes are. The folder
    // cannot answer before it returns, so where two helpers can encrypt behind, only a copy is
    // made here: the copy took about 40 us per MiB, encrypting on three lanes 105-130. With one
    // helper, that one would encrypt alone what it and the caller share here: on two
    // processors the folder wrote at 67-84 % of the view that way, against 97-106 %.
    const bool longWrite = length >= kLongTransfer;
    if (longWrite && HelperCount() >= 2) {
        StreamCopy(encrypted, buffer, length);
        return m_behind.PostPlain(t_sectorScratch, length, at);
    }
    {
        const ContextPool::Lease context = m_contexts.Borrow();
        if (!context) {
            return ENOMEM;
        }
        EncryptUnitsFrom(buffer, encrypted, m_settings.dataStart / VIEW_SECTOR_SIZE + first, count,
                         *context);
    }
    if (longWrite) {
        return m_behind.Post(t_sectorScratch, length, at);
    }
    // The folder's records after its data (the FAT, the entry) go after the data, written by
    // whoever writes that, rather than waiting for it here.
    if (m_behind.Queue(encrypted, length, at)) {
        return 0;
    }
    if (const int error = m_behind.Settle(); error != 0) {
        return error;
    }
    return PutEncrypted(this, encrypted, length, at);
}

}  // namespace quvo

#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>

#include "service/ContextPool.h"
#include "service/DataIdentity.h"
#include "service/DriveFileSystem.h"
#include "service/IoBuffer.h"
#include "service/ReadAhead.h"
#include "service/SectorDevice.h"
#include "service/WriteBehind.h"
#include "service/WritebackPacer.h"

// One mounted volume: the open device, its keys and the decrypted view of its data area.
// Byte `offset` of the view is the device's byte dataStart + offset, encrypted as data unit
// (dataStart + offset) / 512, the absolute sector number. Transfers may run on several threads
// at once.
namespace quvo {

struct DriveSettings {
    int driveNumber = -1;       // 0 = A ... 25 = Z
    std::u16string volumePath;  // as the mount request gave it
    bool readOnly = false;
    bool removable = false;
    uint64_t dataStart = 0;  // absolute byte offset of the data area, a multiple of 512
    uint64_t dataSize = 0;   // bytes, a multiple of 512
    uint64_t inode = 0;      // the block view's inode number, never reused
    DataIdentity data;       // what the device descriptor reaches, for the sharing rule
};

class MountedDrive final : public SectorDevice {
  public:
    // Takes ownership of the open, locked device descriptor and of the keys.
    MountedDrive(const DriveSettings& settings, int fd, ContextPtr keys);
    ~MountedDrive() override;
    MountedDrive(const MountedDrive&) = delete;
    MountedDrive& operator=(const MountedDrive&) = delete;

    const DriveSettings& settings() const { return m_settings; }

    // What serves the drive's files, given before the drive is shared and kept until the
    // drive goes. Until one is given the drive is served as its block view only.
    void AttachFileSystem(std::unique_ptr<DriveFileSystem> fileSystem);
    DriveFileSystem& fileSystem() const { return *m_fileSystem; }

    // Bytes [offset, offset + length) of the view, cut at its end: `data` points into
    // `scratch`, `got` is 0 at or past the end. 0 or an errno value (EIO once detached). A
    // sequential reader's next piece is read ahead; `scratch` may get other memory in exchange
    // for its own.
    int Read(uint64_t offset, size_t length, IoBuffer& scratch, const uint8_t*& data, size_t& got);
    // How a caller may answer the sender of a long write before the write's cipher work:
    // `send` is called at most once, with the bytes written, once the write can no longer be
    // refused and comes before every transfer, Settle and Flush that begins after the call.
    // `data` is read until Write returns.
    struct EarlyAnswer {
        void (*send)(void* argument, size_t written);
        void* argument;
    };
    // Writes `length` bytes at `offset`, cut at the view's end; ENOSPC at or past it, EROFS
    // on a read-only mount. Partial sectors are merged with what they hold. A write of whole
    // sectors is encrypted and accepted, and reaches the device while the caller goes on
    // (`scratch` gets other memory in exchange); every later transfer waits for it, and its
    // error, if any, is the answer to the next write, Settle, Flush or Detach, and to every
    // one after it. A long one is
    // answered through `answer`, when given, before it is encrypted: a failure already known
    // is still its answer, one that comes later is kept for what comes next.
    int Write(uint64_t offset, const uint8_t* data, size_t length, IoBuffer& scratch,
              size_t& written, const EarlyAnswer* answer = nullptr);
    // Waits until every write accepted has reached the device (not necessarily its stable
    // storage): 0, or the error of one that failed.
    int Settle();
    // Settle, then puts everything written on the device's stable storage.
    int Flush();
    // Once a write or a sync of the device has failed, the device no longer holds what its
    // writers were told: from then on every write, Settle and Flush fails with that error,
    // until the drive is dismounted. Reads go on, so that what is there can be saved.
    // Waits for the transfers in progress, flushes and closes the device; every later transfer
    // fails with EIO. The flush's errno or 0. Safe to call again.
    int Detach();

    int ReadSectors(uint64_t first, uint32_t count, uint8_t* buffer) override;
    int WriteSectors(uint64_t first, uint32_t count, const uint8_t* buffer) override;
    uint64_t SectorCount() const override { return m_settings.dataSize / VIEW_SECTOR_SIZE; }

  private:
    // Both called with m_ioLock held shared and m_fd valid, or from the read ahead, which
    // Detach waits for; `count` sectors from `first`.
    int ReadDecrypted(uint64_t first, uint64_t count, uint8_t* buffer);
    // Encrypts `plain` into `buffer`, or `buffer` in place when `plain` is null, and writes it.
    int EncryptAndWrite(uint64_t first, uint64_t count, const uint8_t* plain, uint8_t* buffer);
    // The read ahead's transfer: after the write behind, like ReadDecrypted.
    static int FillAhead(void* self, uint64_t first, uint64_t count, uint8_t* buffer);
    // Puts encrypted bytes at byte `offset` of m_fd, paced like every other write: the write
    // behind's transfer, and a short write's when nothing goes behind.
    static int PutEncrypted(void* self, const uint8_t* bytes, size_t length, uint64_t offset);
    // Encrypts what the folder's long writes leave to the write behind, before PutEncrypted.
    static int SealBehind(void* self, uint8_t* bytes, size_t length, uint64_t offset);
    // Keeps the first failure of a write or sync of the device; returns `error`.
    int Fail(int error);
    // That failure, or the pacer's, else 0.
    int Failure();
    // Waits until no write behind touches `count` sectors of the view from `first`: a read of
    // the folder's records need not wait for the file data just written elsewhere.
    void AfterWritesInto(uint64_t first, uint64_t count) {
        m_behind.WaitFor(m_settings.dataStart + first * VIEW_SECTOR_SIZE, count * VIEW_SECTOR_SIZE);
    }
    // Waits until a write answered early is with the write behind. With m_ioLock held shared.
    void AfterAnsweredWrite() { const std::lock_guard<std::mutex> order(m_answeredLock); }
    // Marks a write of the view for the read ahead for as long as it lives.
    class WriteScope {
      public:
        explicit WriteScope(ReadAhead& ahead) : m_ahead(ahead) { m_ahead.BeginWrite(); }
        ~WriteScope() { m_ahead.EndWrite(); }
        WriteScope(const WriteScope&) = delete;
        WriteScope& operator=(const WriteScope&) = delete;

      private:
        ReadAhead& m_ahead;
    };

    const DriveSettings m_settings;
    ContextPool m_contexts;
    std::unique_ptr<DriveFileSystem> m_fileSystem;
    // Lock order: m_ioLock, m_answeredLock, m_mergeLock.
    std::shared_mutex m_ioLock;  // shared by transfers, exclusive by Detach; protects m_fd
    int m_fd;
    // Held by a write answered early until its data is with the write behind: whatever begins
    // after the answer takes it first, so that it comes after that write.
    std::mutex m_answeredLock;
    std::mutex m_mergeLock;  // serialises writes that merge into partly written sectors
    // Starts the write-out of what was written to m_fd; stopped before m_fd is closed.
    WritebackPacer m_pacer;
    std::atomic<int> m_failure{0};  // see Fail
    // Writes behind the caller, on m_fd: posted with m_ioLock held shared, and settled before
    // m_fd is closed.
    WriteBehind m_behind;
    // Reads ahead for sequential readers, on m_fd: begun with m_ioLock held shared, and dropped
    // before m_fd is closed.
    ReadAhead m_ahead;
};

}  // namespace quvo

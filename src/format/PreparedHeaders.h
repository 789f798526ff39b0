#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/SecureBuffer.h"
#include "crypto/VolumeAlgorithms.h"
#include "crypto/VolumeStatus.h"
#include "format/FormatEncryptArea.h"
#include "volume/ContextPtr.h"
#include "volume/VolumeHeader.h"

// What a new encrypt area's headers are made of, built on a thread of their own: the primary
// header with the keys of the volume, the backup header and the contents of both reserved
// areas. Their key derivations and random draws are most of a creation's processor time (the
// random pool hashes itself after every 16 bytes it takes in); built while the stick is
// partitioned and the program copied, and the rest while the data area is formatted, they
// hardly lengthen the creation. Only the building moves: FormatEncryptArea writes what they
// hold in the order it always did, and draws nothing itself.
namespace quvo {

class PreparedHeaders {
  public:
    PreparedHeaders() = default;
    // Waits for the thread; every secret is wiped.
    ~PreparedHeaders();
    PreparedHeaders(const PreparedHeaders&) = delete;
    PreparedHeaders& operator=(const PreparedHeaders&) = delete;

    // Starts building for `params`, whose password must outlive this object; once only. Built
    // on the calling thread when no thread starts.
    void Start(const FormatParams& params);
    // True when the headers were started for the volume that `params` describes.
    bool Matches(const FormatParams& params) const;

    // Waits for the primary header: its status; on VS_OK `header` holds its VOLUME_HEADER_SIZE
    // bytes and `context` takes the volume's keys.
    int TakePrimary(uint8_t* header, ContextPtr& context);
    // Waits for the rest: its status; on VS_OK `header` holds the backup header, and the
    // reserved areas of the primary and the backup group are HEADER_RESERVED_SIZE bytes each.
    int TakeRest(uint8_t* header, const uint8_t*& primaryReserved, const uint8_t*& backupReserved);

  private:
    void Build();
    void BuildRest();
    void Publish(bool rest, int status);
    // Waits for the primary header, or for the rest: the status it was built with;
    // VS_BAD_PARAMETER when nothing was started.
    int WaitFor(std::unique_lock<std::mutex>& guard, bool rest);

    FormatParams m_params;
    bool m_started = false;
    std::thread m_thread;

    std::mutex m_lock;
    std::condition_variable m_ready;
    // Written by the builder before it sets the flag, read after it is seen set.
    bool m_primaryDone = false;
    bool m_restDone = false;
    int m_primaryStatus = VS_OK;
    int m_restStatus = VS_OK;
    SecureBuffer m_primary{VOLUME_HEADER_SIZE};
    SecureBuffer m_backup{VOLUME_HEADER_SIZE};
    SecureBuffer m_masterKeyArea{MASTER_KEY_AREA_SIZE};
    ContextPtr m_context;
    std::vector<uint8_t> m_primaryReserved;
    std::vector<uint8_t> m_backupReserved;
};

}  // namespace quvo

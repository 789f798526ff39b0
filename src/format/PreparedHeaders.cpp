#include "format/PreparedHeaders.h"

#include <cstring>
#include <new>
#include <system_error>

#include "crypto/VolumeCipher.h"
#include "crypto/VolumeStatus.h"
#include "volume/VolumeHeader.h"

namespace quvo {
namespace {

// The fields both headers of the volume carry, as FormatEncryptArea describes them.
VolumeHeaderFields FieldsFor(const FormatParams& params) {
    const uint64_t dataSize = VolumeDataAreaSize(params.volumeSize);
    VolumeHeaderFields fields;
    fields.algorithm = params.algorithm;
    fields.prf = params.prf;
    fields.volumeSizeField = dataSize;
    fields.hiddenVolumeSize = params.hidden != 0 ? dataSize : 0;
    fields.encryptedAreaStart = params.headerOffset + HEADER_GROUP_SIZE;
    fields.encryptedAreaLength = dataSize;
    fields.headerFlags = params.headerFlags;
    return fields;
}

}  // namespace

PreparedHeaders::~PreparedHeaders() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void PreparedHeaders::Start(const FormatParams& params) {
    if (m_started) {
        return;
    }
    m_started = true;
    m_params = params;
    try {
        m_thread = std::thread([this] { Build(); });
    } catch (const std::system_error&) {
        Build();
    }
}

bool PreparedHeaders::Matches(const FormatParams& params) const {
    return m_started && params.password == m_params.password &&
           params.volumeSize == m_params.volumeSize &&
           params.headerOffset == m_params.headerOffset && params.hidden == m_params.hidden &&
           params.algorithm == m_params.algorithm && params.prf == m_params.prf &&
           params.headerFlags == m_params.headerFlags;
}

void PreparedHeaders::Build() {
    if (!m_primary.valid() || !m_backup.valid() || !m_masterKeyArea.valid() ||
        m_params.password == nullptr) {
        Publish(false, m_params.password == nullptr ? VS_BAD_PARAMETER : VS_NO_MEMORY);
        Publish(true, VS_NO_MEMORY);
        return;
    }
    BuiltVolumeHeader built =
        BuildVolumeHeader(m_primary.data(), *m_params.password, FieldsFor(m_params));
    if (built.status == VS_OK) {
        std::memcpy(m_masterKeyArea.data(), built.context->masterKeyArea, MASTER_KEY_AREA_SIZE);
        m_context = std::move(built.context);
    }
    Publish(false, built.status);
    if (built.status != VS_OK) {
        Publish(true, built.status);
        return;
    }
    BuildRest();
}

void PreparedHeaders::BuildRest() {
    // The backup: the same fields and keys under a salt of its own.
    VolumeHeaderFields fields = FieldsFor(m_params);
    fields.masterKeyArea = m_masterKeyArea.data();
    const BuiltVolumeHeader backup = BuildVolumeHeader(m_backup.data(), *m_params.password, fields);
    if (backup.status != VS_OK) {
        Publish(true, backup.status);
        return;
    }
    // The reserved areas, keyed on a context of their own: the volume's keys stay with the
    // format, which encrypts the data area with them meanwhile.
    ContextPtr scratch(AllocVolumeContext());
    if (!scratch) {
        Publish(true, VS_NO_MEMORY);
        return;
    }
    int status = InitContextKeys(*scratch, m_params.algorithm, MODE_XTS, m_masterKeyArea.data());
    try {
        m_primaryReserved.assign(HEADER_RESERVED_SIZE, 0);
        m_backupReserved.assign(HEADER_RESERVED_SIZE, 0);
    } catch (const std::bad_alloc&) {
        status = VS_NO_MEMORY;
    }
    if (status == VS_OK) {
        status = MakeReservedArea(*scratch, m_primaryReserved.data());
    }
    if (status == VS_OK) {
        status = MakeReservedArea(*scratch, m_backupReserved.data());
    }
    Publish(true, status);
}

void PreparedHeaders::Publish(bool rest, int status) {
    std::lock_guard<std::mutex> guard(m_lock);
    (rest ? m_restStatus : m_primaryStatus) = status;
    (rest ? m_restDone : m_primaryDone) = true;
    m_ready.notify_all();
}

int PreparedHeaders::WaitFor(std::unique_lock<std::mutex>& guard, bool rest) {
    if (!m_started) {
        return VS_BAD_PARAMETER;
    }
    m_ready.wait(guard, [this, rest] { return rest ? m_restDone : m_primaryDone; });
    return rest ? m_restStatus : m_primaryStatus;
}

int PreparedHeaders::TakePrimary(uint8_t* header, ContextPtr& context) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (const int status = WaitFor(guard, false); status != VS_OK) {
        return status;
    }
    if (!m_context) {
        return VS_BAD_PARAMETER;  // taken already
    }
    std::memcpy(header, m_primary.data(), VOLUME_HEADER_SIZE);
    m_primary.wipe();
    context = std::move(m_context);
    return VS_OK;
}

int PreparedHeaders::TakeRest(uint8_t* header, const uint8_t*& primaryReserved,
                              const uint8_t*& backupReserved) {
    std::unique_lock<std::mutex> guard(m_lock);
    if (const int status = WaitFor(guard, true); status != VS_OK) {
        return status;
    }
    std::memcpy(header, m_backup.data(), VOLUME_HEADER_SIZE);
    m_backup.wipe();
    primaryReserved = m_primaryReserved.data();
    backupReserved = m_backupReserved.data();
    return VS_OK;
}

}  // namespace quvo

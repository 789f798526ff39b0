#include "fat/VolumeCore.h"

#include <cerrno>

namespace quvo::fat {

int GuardedDevice::WriteSectors(uint64_t sector, uint32_t count, const void* buffer) {
    if (m_readOnly) {
        return -EROFS;
    }
    if (m_failure != 0) {
        return m_failure;
    }
    // Dropped whether the write works or not: after a failure the sectors hold either.
    m_directories.SectorsWritten(sector, count);
    const int rc = m_device.WriteSectors(sector, count, buffer);
    if (rc != 0) {
        m_failure = rc;
    }
    return rc;
}

int GuardedDevice::Flush() {
    if (m_readOnly) {
        return 0;
    }
    if (m_failure != 0) {
        return m_failure;
    }
    const int rc = m_device.Flush();
    if (rc != 0) {
        m_failure = rc;
    }
    return rc;
}

int VolumeCore::CheckWritable() const {
    if (device.ReadOnly()) {
        return -EROFS;
    }
    return device.Failure();
}

}  // namespace quvo::fat

#include "fat/FatVolume.h"

#include <cerrno>

#include "fat/Engine.h"

namespace quvo::fat {
namespace {

// Each call takes the lock and hands over to the engine; an unmounted volume answers -EIO.
template <typename Result, typename Call>
Result Locked(std::mutex& mutex, const std::unique_ptr<Engine>& engine, Call call) {
    std::lock_guard<std::mutex> lock(mutex);
    return engine ? call(*engine) : Result{-EIO};
}

}  // namespace

FatVolume::FatVolume(std::unique_ptr<Engine> engine) : m_engine(std::move(engine)) {}

FatVolume::~FatVolume() {
    Unmount();
}

int FatVolume::Mount(BlockDevice& device, const MountOptions& options,
                     std::unique_ptr<FatVolume>& volume) {
    std::unique_ptr<Engine> engine;
    const int rc = Engine::Mount(device, options, engine);
    if (rc == 0) {
        volume.reset(new FatVolume(std::move(engine)));
    }
    return rc;
}

int FatVolume::Unmount() {
    std::lock_guard<std::mutex> lock(m_mutex);
    if (!m_engine) {
        return -EIO;
    }
    const int rc = m_engine->Unmount();
    m_engine.reset();
    return rc;
}

int FatVolume::GetAttributes(std::string_view path, FileAttributes& attributes) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.GetAttributes(path, attributes); });
}

int FatVolume::GetHandleAttributes(FileHandle handle, FileAttributes& attributes) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) {
        return engine.GetHandleAttributes(handle, attributes);
    });
}

int FatVolume::ReadDirectory(std::string_view path, std::vector<DirectoryEntry>& entries) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.ReadDirectory(path, entries); });
}

int FatVolume::Open(std::string_view path, int flags, FileHandle& handle) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.Open(path, flags, handle); });
}

int FatVolume::Create(std::string_view path, int flags, FileHandle& handle) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.Create(path, flags, handle); });
}

int64_t FatVolume::Read(FileHandle handle, uint64_t offset, void* buffer, size_t size) {
    return Locked<int64_t>(m_mutex, m_engine, [&](Engine& engine) {
        return engine.Read(handle, offset, buffer, size);
    });
}

int64_t FatVolume::Write(FileHandle handle, uint64_t offset, const void* buffer, size_t size) {
    return Locked<int64_t>(m_mutex, m_engine, [&](Engine& engine) {
        return engine.Write(handle, offset, buffer, size);
    });
}

int FatVolume::Truncate(std::string_view path, uint64_t size) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.Truncate(path, size); });
}

int FatVolume::TruncateHandle(FileHandle handle, uint64_t size) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.TruncateHandle(handle, size); });
}

int FatVolume::Flush(FileHandle handle) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.Flush(handle); });
}

int FatVolume::Fsync(FileHandle handle) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.Fsync(handle); });
}

int FatVolume::Release(FileHandle handle) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.Release(handle); });
}

int FatVolume::Unlink(std::string_view path) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.Unlink(path); });
}

int FatVolume::MakeDirectory(std::string_view path) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.MakeDirectory(path); });
}

int FatVolume::RemoveDirectory(std::string_view path) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.RemoveDirectory(path); });
}

int FatVolume::Rename(std::string_view from, std::string_view to, unsigned flags) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.Rename(from, to, flags); });
}

int FatVolume::SetTimes(std::string_view path, const timespec* accessTime,
                        const timespec* modifyTime) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) {
        return engine.SetTimes(path, accessTime, modifyTime);
    });
}

int FatVolume::StatFs(VolumeStatistics& statistics) {
    return Locked<int>(m_mutex, m_engine,
                       [&](Engine& engine) { return engine.StatFs(statistics); });
}

int FatVolume::Sync() {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.Sync(); });
}

int FatVolume::SetLabel(const uint8_t* label) {
    return Locked<int>(m_mutex, m_engine, [&](Engine& engine) { return engine.SetLabel(label); });
}

std::string FatVolume::Label() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine ? m_engine->Label() : std::string();
}

bool FatVolume::WasDirtyAtMount() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_engine && m_engine->WasDirtyAtMount();
}

}  // namespace quvo::fat

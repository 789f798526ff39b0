#pragma once

#include <mutex>
#include <vector>

#include "volume/ContextPtr.h"

// The contexts of one mounted volume. A context serves one thread at a time, and the view is
// served by several, so each transfer borrows a context of its own: idle ones are reused, a
// new one is keyed from the master keys when all are busy. Only a few idle ones are kept, per
// drive and in the process, since each holds locked memory of the cipher library.
namespace quvo {

class ContextPool {
  public:
    // `keys` holds the opened header's master keys; it only serves to key the others.
    explicit ContextPool(ContextPtr keys);
    ~ContextPool();
    ContextPool(const ContextPool&) = delete;
    ContextPool& operator=(const ContextPool&) = delete;

    // A borrowed context, given back when the lease ends.
    class Lease {
      public:
        Lease(ContextPool& pool, ContextPtr context)
            : m_pool(pool), m_context(std::move(context)) {}
        ~Lease();
        Lease(const Lease&) = delete;
        Lease& operator=(const Lease&) = delete;
        explicit operator bool() const { return m_context != nullptr; }
        VolumeCryptoContext& operator*() const { return *m_context; }

      private:
        ContextPool& m_pool;
        ContextPtr m_context;
    };

    // An empty lease when no memory for a new context can be had.
    Lease Borrow();

  private:
    void GiveBack(ContextPtr context);

    const ContextPtr m_keys;         // never used for data, never changed after construction
    std::mutex m_lock;               // protects m_idle
    std::vector<ContextPtr> m_idle;  // protected by m_lock
};

}  // namespace quvo

#pragma once
// The process-wide table of component objects, found again by the 32-bit
// handle value a CUpperBLSdk holds (internal to the library).
//
// Entries are shared: a call in progress on one thread keeps its object
// alive even if another thread releases the handle meanwhile. Thread-safe.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "CoreLibrary.h"

namespace glowlink {

// One component object; destroyed through its own component.
class CoreObject {
public:
    CoreObject(const CoreLibrary& core, GlowcoreObject* object) : core(core), object(object) {}
    ~CoreObject() { core.destroy(object); }
    CoreObject(const CoreObject&) = delete;
    CoreObject& operator=(const CoreObject&) = delete;

    const CoreLibrary& core;
    GlowcoreObject* const object;
    std::atomic<bool> ended{false};  // WlBlUnInit was called on it
};

class HandleTable {
public:
    static HandleTable& Instance();

    // A fresh handle for `object`: never 0, never one in use.
    std::int32_t Add(std::shared_ptr<CoreObject> object);
    // The object of `handle`, null when there is none.
    std::shared_ptr<CoreObject> Find(std::int32_t handle) const;
    // Drops `handle` if its object has been ended.
    void ReleaseIfEnded(std::int32_t handle);

private:
    mutable std::mutex m_mutex;
    std::map<std::int32_t, std::shared_ptr<CoreObject>> m_objects;
    std::int32_t m_last = 0;
};

}  // namespace glowlink

#include "HandleTable.h"

#include <limits>

namespace glowlink {

HandleTable& HandleTable::Instance() {
    // Never destroyed: destroying the objects at exit would call into
    // components whose own static state may already be gone.
    static auto* table = new HandleTable;
    return *table;
}

std::int32_t HandleTable::Add(std::shared_ptr<CoreObject> object) {
    std::lock_guard lock(m_mutex);
    do {
        m_last = m_last == std::numeric_limits<std::int32_t>::max() ? 1 : m_last + 1;
    } while (m_objects.count(m_last) != 0);
    m_objects.emplace(m_last, std::move(object));
    return m_last;
}

std::shared_ptr<CoreObject> HandleTable::Find(std::int32_t handle) const {
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    return it == m_objects.end() ? nullptr : it->second;
}

void HandleTable::ReleaseIfEnded(std::int32_t handle) {
    std::shared_ptr<CoreObject> released;  // destroyed outside the lock
    std::lock_guard lock(m_mutex);
    const auto it = m_objects.find(handle);
    if (it == m_objects.end() || !it->second->ended) return;
    released = std::move(it->second);
    m_objects.erase(it);
}

}  // namespace glowlink

/*
 * Maps random 32-bit ids to shared resources under one mutex. close and clear take entries out
 * while locked but let them go only after the lock is released.
 */
#include "app/resource_table.h"

#include <random>
#include <string>
#include <vector>

namespace pelorin {
namespace {

ResourceId random_id() {
    // Each thread seeds its own engine once from random_device.
    thread_local std::mt19937 engine{std::random_device{}()};
    return std::uniform_int_distribution<ResourceId>{}(engine);
}

}  // namespace

ResourceId ResourceTable::add(std::shared_ptr<Resource> resource) {
    std::lock_guard lock(m_mutex);
    ResourceId id = random_id();
    // Redraws on a collision, so ids are unique among live entries; a closed id may be drawn again
    // later.
    while (m_entries.contains(id)) {
        id = random_id();
    }
    m_entries.emplace(id, std::move(resource));
    return id;
}

std::shared_ptr<Resource> ResourceTable::get_any(ResourceId id) const {
    std::lock_guard lock(m_mutex);
    auto found = m_entries.find(id);
    return found == m_entries.end() ? nullptr : found->second;
}

bool ResourceTable::close(ResourceId id) {
    std::shared_ptr<Resource> closed;
    {
        std::lock_guard lock(m_mutex);
        auto found = m_entries.find(id);
        if (found == m_entries.end()) {
            return false;
        }
        closed = std::move(found->second);
        m_entries.erase(found);
    }
    // Outside the lock: closing may release further resources of this table.
    closed->on_close();
    return true;
}

void ResourceTable::clear() {
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> dropped;
    {
        std::lock_guard lock(m_mutex);
        // The table is already empty and unlocked when `dropped` releases the entries at scope
        // end, so their destructors may use this table; on_close is not called here.
        dropped.swap(m_entries);
    }
}

std::size_t ResourceTable::size() const {
    std::lock_guard lock(m_mutex);
    return m_entries.size();
}

Error invalid_resource_id(ResourceId id) {
    return Error{"The resource id " + std::to_string(id) + " is invalid."};
}

}  // namespace pelorin

// Resources that pages create and refer to by number (images, menus, trays): one table
// per web view, per window and for the application, each behind a lock of its own.
// Thread-safe. A resource is released when the last holder lets go of it; the table is
// only one holder (a menu may also stand in another menu, a tray holds its menu).
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <unordered_map>

#include "base/result.h"

namespace pelorin {

using ResourceId = std::uint32_t;

class Resource {
public:
    virtual ~Resource() = default;
    // Called once when the resource is closed through its table (not when the table is
    // cleared), on the thread that closes it.
    virtual void on_close() {}
};

class ResourceTable {
public:
    // Adds the resource under a fresh id drawn at random from the whole 32-bit range.
    ResourceId add(std::shared_ptr<Resource> resource);
    // The resource under the id when it is a T; null when absent or of another kind.
    template <class T>
    std::shared_ptr<T> get(ResourceId id) const {
        return std::dynamic_pointer_cast<T>(get_any(id));
    }
    std::shared_ptr<Resource> get_any(ResourceId id) const;
    // Removes the resource and calls its on_close (outside the lock); false when absent.
    bool close(ResourceId id);
    // Drops every entry (its web view or window went away).
    void clear();
    std::size_t size() const;

private:
    mutable std::mutex m_mutex;
    std::unordered_map<ResourceId, std::shared_ptr<Resource>> m_entries;
};

// "The resource id N is invalid."
Error invalid_resource_id(ResourceId id);

}  // namespace pelorin

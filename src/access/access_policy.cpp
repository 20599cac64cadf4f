/*
 * Holds the command tables beside a heap block with the policy's mutex and scope caches. Because
 * only a pointer to that block moves, a moved policy keeps its lock and caches, and the moved-from
 * one fails the check in lock(). Scope caches are handed out only with proof that this policy's
 * lock is held.
 */
#include "access/access_policy.h"

#include "base/check.h"

namespace pelorin {

// std::mutex cannot move, so it lives behind the unique_ptr that the defaulted moves transfer.
struct AccessPolicy::Shared {
    std::mutex mutex;
    ScopeCaches caches;
};

namespace {

bool scope_ids_exist(const AccessPolicy::Tables& tables) {
    for (const auto* table : {&tables.allowed, &tables.denied}) {
        for (const auto& [key, grants] : *table) {
            for (const CommandGrant& grant : grants) {
                if (grant.scope_id && !tables.command_scopes.contains(*grant.scope_id)) {
                    return false;
                }
            }
        }
    }
    return true;
}

}  // namespace

AccessPolicy::AccessPolicy() : m_shared(std::make_unique<Shared>()) {}

AccessPolicy::AccessPolicy(Tables tables)
    : m_tables(std::move(tables)), m_shared(std::make_unique<Shared>()) {
    // Grants in both tables are checked, so any later lookup of a grant's scope id finds it in
    // command_scopes.
    PELORIN_CHECK(scope_ids_exist(m_tables), "a grant names a scope id that does not exist");
}

AccessPolicy::AccessPolicy(AccessPolicy&&) noexcept = default;
AccessPolicy& AccessPolicy::operator=(AccessPolicy&&) noexcept = default;
AccessPolicy::~AccessPolicy() = default;

std::unique_lock<std::mutex> AccessPolicy::lock() const {
    PELORIN_CHECK(m_shared != nullptr, "the access policy was moved away");
    return std::unique_lock<std::mutex>(m_shared->mutex);
}

ScopeCaches& AccessPolicy::scope_caches(const std::unique_lock<std::mutex>& held) const {
    // The lock must come from lock() on this same policy; a lock on another policy's mutex fails
    // the check.
    PELORIN_CHECK(held.owns_lock() && held.mutex() == &m_shared->mutex,
                  "scope caches read without the policy's lock");
    return m_shared->caches;
}

}  // namespace pelorin

/*
 * Runs the link-scheme registration either directly or on a std::async thread, keeping its result
 * in a shared future. The object's destructor and wait block until that thread ends, and outcome
 * returns the same Status on every call.
 */
#include "launch/own_link_registration.h"

#include <system_error>
#include <utility>

#include "desktop/link_registration.h"

namespace pelorin {

Status register_own_link_scheme(const desktop::Environment& environment,
                                const std::optional<std::string>& product_name) {
    auto program = desktop::LinkHandlerProgram::running(environment.get("APPIMAGE"), product_name);
    if (!program) {
        return std::unexpected(program.error());
    }
    return desktop::register_link_scheme(*program, kOwnLinkScheme, environment);
}

std::shared_ptr<OwnLinkRegistration> OwnLinkRegistration::start(
    desktop::Environment environment, std::optional<std::string> product_name) {
    try {
        // std::async with launch::async throws std::system_error when it cannot start a thread,
        // which becomes nullptr.
        std::shared_future<Status> outcome =
            std::async(std::launch::async, [environment = std::move(environment),
                                            product_name = std::move(product_name)] {
                return register_own_link_scheme(environment, product_name);
            }).share();
        return std::shared_ptr<OwnLinkRegistration>(new OwnLinkRegistration(std::move(outcome)));
    } catch (const std::system_error&) {
        return nullptr;
    }
}

OwnLinkRegistration::OwnLinkRegistration(std::shared_future<Status> outcome)
    : m_outcome(std::move(outcome)) {}

OwnLinkRegistration::~OwnLinkRegistration() { wait(); }

Status OwnLinkRegistration::outcome() const { return m_outcome.get(); }

void OwnLinkRegistration::wait() const { m_outcome.wait(); }

}  // namespace pelorin

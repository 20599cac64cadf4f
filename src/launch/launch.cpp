#include "launch/launch.h"

#include <gtk/gtk.h>
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>
#include <type_traits>
#include <variant>

#include <fmt/format.h>

#include "desktop/environment.h"
#include "launch/invoke_key.h"

namespace pelorin {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
    const std::function<EmbeddedContext()>* build;
    std::optional<EmbeddedContext> result;
};

void* run_context_job(void* data) {
    auto* job = static_cast<ContextJob*>(data);
    try {
        job->result.emplace((*job->build)());
    } catch (...) {
        std::fputs("the generated Shell `Context` panicked during creation\n", stderr);
        std::fflush(stderr);
        ::_exit(101);
    }
    return nullptr;
}

// The single-instance decision, with the texts of the single-instance plug-in's set-up:
// a failure here is that set-up's failure.
ClaimedInstance claim_or_forward(const std::vector<std::string>& args,
                                 const EmbeddedContext& context) {
    auto relay = std::make_shared<SecondInstanceRelay>();
    desktop::SingleInstanceRequest request{
        .identifier = context.config.identifier,
        .argv = args,
        .handler = [relay](const desktop::SecondInstanceCall& call) { relay->relay(call); },
    };
    auto claim =
        desktop::claim_single_instance(std::move(request), desktop::Environment::current());
    if (!claim) {
        fatal_stop("Pelorin could not start: failed to initialize plugin `single-instance`: " +
                   claim.error().message);
    }
    return std::visit(
        [&relay](auto& outcome) -> ClaimedInstance {
            using Outcome = std::decay_t<decltype(outcome)>;
            if constexpr (std::is_same_v<Outcome, desktop::ForwardedToRunningInstance>) {
                // The running instance has the command line; nothing else of this launch
                // has acted yet.
                end_process(0);
            } else if constexpr (std::is_same_v<Outcome, desktop::ServingInstance>) {
                return ClaimedInstance{std::move(outcome.service), relay};
            } else {
                return ClaimedInstance{};
            }
        },
        *claim);
}

}  // namespace

void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    ::_exit(code);
}

void fatal_stop(std::string_view message) {
    std::fwrite(message.data(), 1, message.size(), stderr);
    std::fputc('\n', stderr);
    end_process(101);
}

EmbeddedContext build_context_on_thread(const std::function<EmbeddedContext()>& build) {
    ContextJob job{&build, std::nullopt};
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kContextStackSize);
    pthread_t thread;
    int error = pthread_create(&thread, &attributes, &run_context_job, &job);
    pthread_attr_destroy(&attributes);
    if (error != 0) {
        fatal_stop(
            fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
    }
    pthread_setname_np(thread, "context-build");
    error = pthread_join(thread, nullptr);
    if (error != 0) {
        fatal_stop(fmt::format("failed to join thread: {}", std::strerror(error)));
    }
    if (!job.result) {
        std::fputs("the generated Shell `Context` panicked during creation\n", stderr);
        end_process(101);
    }
    return std::move(*job.result);
}

Launch run_launch_steps_with(std::vector<std::string> args,
                             const std::function<EmbeddedContext()>& build_context) {
    auto key = generate_invoke_key();
    if (!key) {
        fatal_stop("failed to draw the invoke key: " + key.error().message);
    }
    EmbeddedContext context = build_context_on_thread(build_context);
    // Plain GTK, without an application id: GTK then claims no D-Bus name, and one
    // instance per session stays the single-instance claim's job.
    if (!gtk_init_check(nullptr, nullptr)) {
        fatal_stop("Pelorin could not start: Failed to initialize gtk backend!");
    }
    ClaimedInstance claim = claim_or_forward(args, context);
    return Launch{
        .args = std::move(args),
        .invoke_key = std::move(*key),
        .context = std::move(context),
        .claim = std::move(claim),
        .link_registration = nullptr,
    };
}

Launch run_program_launch_steps(std::vector<std::string> args) {
    return run_launch_steps_with(std::move(args), &build_launch_context);
}

}  // namespace pelorin

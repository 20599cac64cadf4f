// The context thread on its own, apart from the launch steps: the web-view library
// completes the context on such a thread too, and must not carry the launch steps with it.
#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <optional>

#include <fmt/format.h>

#include "launch/launch.h"

namespace pelorin {
namespace {

constexpr std::size_t kContextStackSize = 8 * 1024 * 1024;

struct ContextJob {
    const std::function<EmbeddedContext()>* build;
    std::optional<EmbeddedContext> result;
};

void* run_context_job(void* data) noexcept {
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

}  // namespace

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

}  // namespace pelorin

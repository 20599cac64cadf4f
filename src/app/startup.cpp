#include "app/startup.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include <fmt/format.h>

#include "app/main_thread.h"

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

[[noreturn]] void end_process(int code) {
    std::fflush(stdout);
    std::fflush(stderr);
    // Background threads (D-Bus services, the task runtime) may still run: leave without
    // running static destructors under their feet.
    ::_exit(code);
}

}  // namespace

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
        fatal_stop(fmt::format("unable to create thread with 8MiB stack: {}", std::strerror(error)));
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

namespace {

Status build_application(Application& app, ShellParts& parts) {
    // The page bridge first: it gives the application the event bus that the set-ups
    // below use, and hooks itself into every web context and web view made later.
    if (parts.install_bridge) {
        parts.install_bridge(app);
    }
    // Plain GTK, without an application id: GTK then claims no D-Bus name, and one
    // instance per session stays the single-instance plug-in's job.
    if (!gtk_init_check(nullptr, nullptr)) {
        return fail("Failed to initialize gtk backend!");
    }
    if (parts.core_command_sets) {
        for (Plugin& set : parts.core_command_sets(app)) {
            std::string name = set.name;
            app.plugins().register_plugin(std::move(set));
            if (auto status = app.plugins().run_setup(app, name); !status) {
                return status;
            }
        }
    }
    if (parts.channel_command_set) {
        Plugin channel = parts.channel_command_set(app);
        std::string name = channel.name;
        app.plugins().register_plugin(std::move(channel));
        if (auto status = app.plugins().run_setup(app, name); !status) {
            return status;
        }
    }
    // The registered plug-ins last, in registration order. A second launch ends in the
    // single-instance set-up, before any window or tray icon exists.
    return app.plugins().run_setups(app);
}

}  // namespace

void build_and_run_app(ApplicationBuilder builder, EmbeddedContext context, ShellParts parts,
                       std::vector<std::string> args) {
    mark_main_thread();
    auto app = std::make_shared<Application>(std::move(context), std::move(builder.invoke_key),
                                             std::move(builder.transport_script), std::move(args));
    for (Plugin& plugin : builder.plugins) {
        app->plugins().register_plugin(std::move(plugin));
    }
    if (auto status = build_application(*app, parts); !status) {
        fatal_stop("Pelorin could not start: " + status.error().message);
    }

    struct Ready {
        std::shared_ptr<Application> app;
        SetupRoutine setup;
    };
    auto* ready = new Ready{app, std::move(builder.setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) -> gboolean {
            auto* r = static_cast<Ready*>(data);
            // Once, on the first loop iteration: the setup routine makes the window and
            // the tray, and its failure ends the program.
            r->app->context().assets->setup();
            if (r->setup) {
                if (auto status = r->setup(*r->app); !status) {
                    fatal_stop("Failed to setup app: error encountered during setup hook: " +
                               status.error().message);
                }
            }
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) { delete static_cast<Ready*>(data); });

    gtk_main();
    end_process(app->exit_code());
}

}  // namespace pelorin

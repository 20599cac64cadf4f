#include "app/startup.h"

#include <optional>
#include <string>
#include <string_view>

#include "app/main_thread.h"
#include "base/process_end.h"
#include "base/report.h"

namespace pelorin {

namespace {

Status build_application(Application& app, ShellParts& parts) {
    // The page bridge first: it gives the application the event bus that the set-ups
    // below use, and hooks itself into every web context and web view made later.
    if (parts.install_bridge) {
        parts.install_bridge(app);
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
        fatal_stop(parts.build_failure + ": " + status.error().message);
    }
    if (builder.built) {
        builder.built(*app);
    }

    struct Ready {
        std::shared_ptr<Application> app;
        SetupRoutine setup;
    };
    auto* ready = new Ready{app, std::move(builder.setup)};
    g_idle_add_full(
        G_PRIORITY_HIGH_IDLE,
        [](gpointer data) noexcept -> gboolean {
            auto* r = static_cast<Ready*>(data);
            // Once, on the first loop iteration: the setup routine makes the window and
            // the tray, and its failure ends the program. A throw is such a failure too;
            // it must not unwind into the main loop.
            std::optional<std::string> failure;
            try {
                try {
                    r->app->context().assets->setup();
                } catch (...) {
                    failure = "Failed to setup app: " + describe_current_exception();
                }
                if (!failure && r->setup) {
                    constexpr std::string_view hook_failed =
                        "Failed to setup app: error encountered during setup hook: ";
                    try {
                        if (auto status = r->setup(*r->app); !status) {
                            failure = std::string(hook_failed) + status.error().message;
                        }
                    } catch (...) {
                        failure = std::string(hook_failed) + describe_current_exception();
                    }
                }
            } catch (...) {
                // Only the message could not be made.
                fatal_stop("Failed to setup app: out of memory");
            }
            if (failure) {
                fatal_stop(*failure);
            }
            return G_SOURCE_REMOVE;
        },
        ready, [](gpointer data) noexcept { delete static_cast<Ready*>(data); });

    gtk_main();
    end_process(app->exit_code());
}

}  // namespace pelorin

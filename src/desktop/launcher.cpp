/*
 * Runs opener programs one after another on the default main context until one takes the job. A
 * shared Search record holds the chain, the next position, the last failure, the running
 * launcher's pid and its settle timer. Each started launcher gets a child watch and a timeout, and
 * each of these sources holds its own SearchPtr, which delete_search frees. Whichever source fires
 * first decides the outcome: a zero exit or the timeout ends the search with success, and a
 * failing exit moves on to the next launcher. finish() clears `current`, so any later exit is only
 * reaped.
 */
#include "desktop/launcher.h"

#include <glib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <memory>

#include "base/glib_error.h"
#include "desktop/process.h"

namespace pelorin::desktop {

namespace {

// Runs in the child before exec; setsid makes the child the leader of a new session.
void start_new_session(gpointer) noexcept { setsid(); }

// One search along the chain. Shared by the sources that watch its current launcher;
// a launcher that outlives its settle time keeps only its reaper.
struct Search {
    std::string target;
    std::vector<Launcher> chain;
    std::vector<std::string> env_entries;
    LaunchTiming timing;
    LaunchDone done;
    // The index of the next launcher, so chain[next - 1] is the one running.
    std::size_t next = 0;
    // Starts as a failure, so an empty chain reports "no launcher to try".
    Status last = fail("no launcher to try");
    GPid current = 0;         // the launcher being waited for, 0 when none
    guint settle_source = 0;  // its settle timer
};

using SearchPtr = std::shared_ptr<Search>;

// The destroy notify of each source: it frees that source's SearchPtr, which keeps the Search
// alive while any source remains.
void delete_search(gpointer data) noexcept { delete static_cast<SearchPtr*>(data); }

void try_next(const SearchPtr& search);

void finish(const SearchPtr& search, Status outcome) {
    // Zeroed so that a later exit of this launcher only reaps it.
    search->current = 0;
    if (search->done) {
        // Moved out first: the callback may start another search.
        auto done = std::move(search->done);
        done(std::move(outcome));
    }
}

void on_child_exit(GPid pid, gint wait_status, gpointer data) noexcept {
    // The pid is reaped before any other check, including for launchers that have already settled.
    g_spawn_close_pid(pid);
    const SearchPtr search = *static_cast<SearchPtr*>(data);
    if (search->current != pid) {
        return;  // it had the job already, or the search is over: only reaped
    }
    // `current` still matching means on_settled has not fired, so the settle timer is still
    // attached and can be removed.
    g_source_remove(search->settle_source);
    search->settle_source = 0;
    search->current = 0;
    // Only a normal exit with status 0 counts as success. Exit status 1 or death by a signal
    // records a failure and tries the next launcher.
    if (WIFEXITED(wait_status) && WEXITSTATUS(wait_status) == 0) {
        finish(search, {});
        return;
    }
    search->last =
        std::unexpected(tool_failed(search->chain[search->next - 1].program, wait_status));
    try_next(search);
}

gboolean on_settled(gpointer data) noexcept {
    const SearchPtr search = *static_cast<SearchPtr*>(data);
    // The launcher keeps running, and its child watch stays attached to reap it.
    search->settle_source = 0;
    finish(search, {});
    return G_SOURCE_REMOVE;
}

Result<GPid> start_launcher(const Search& search, const Launcher& launcher) {
    std::vector<std::string> argv_strings;
    argv_strings.emplace_back(launcher.program);
    for (const auto arg : launcher.leading_args) {
        argv_strings.emplace_back(arg);
    }
    argv_strings.emplace_back(search.target);
    std::vector<gchar*> argv;
    for (auto& text : argv_strings) {
        argv.push_back(text.data());
    }
    argv.push_back(nullptr);
    // g_spawn_async takes non-const char arrays, so the entries are copied. argv_strings and
    // env_strings must outlive the call.
    auto env_strings = search.env_entries;
    std::vector<gchar*> envp;
    for (auto& text : env_strings) {
        envp.push_back(text.data());
    }
    envp.push_back(nullptr);

    GPid pid = 0;
    // SEARCH_PATH_FROM_ENVP looks the program up in PATH of envp. DO_NOT_REAP_CHILD leaves the
    // exit status for the child watch, which requires the flag.
    const auto flags =
        static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH_FROM_ENVP | G_SPAWN_DO_NOT_REAP_CHILD);
    const auto started = with_gerror([&](GError** error) {
        g_spawn_async(nullptr, argv.data(), envp.data(), flags, &start_new_session, nullptr, &pid,
                      error);
    });
    if (!started) {
        return failf("failed to start `{}`: {}", launcher.program, started.error().message);
    }
    return pid;
}

void try_next(const SearchPtr& search) {
    while (search->next < search->chain.size()) {
        // Post-increment, so the launcher being started is already counted.
        const Launcher& launcher = search->chain[search->next++];
        auto pid = start_launcher(*search, launcher);
        if (!pid) {
            // A launcher that could not be started only records its error, and the loop tries the
            // next one.
            search->last = std::unexpected(std::move(pid.error()));
            continue;
        }
        search->current = *pid;
        // The one that fires first decides; the child watch always reaps.
        GSource* exit_watch = g_child_watch_source_new(*pid);
        g_source_set_callback(exit_watch, G_SOURCE_FUNC(&on_child_exit), new SearchPtr(search),
                              &delete_search);
        // The settle duration is given in milliseconds.
        GSource* settle = g_timeout_source_new(static_cast<guint>(search->timing.settle.count()));
        g_source_set_callback(settle, &on_settled, new SearchPtr(search), &delete_search);
        // nullptr attaches to the default context. The returned id lets on_child_exit remove the
        // timer.
        search->settle_source = g_source_attach(settle, nullptr);
        g_source_attach(exit_watch, nullptr);
        // The context holds its own reference to each attached source, so these references can be
        // dropped.
        g_source_unref(settle);
        g_source_unref(exit_watch);
        return;
    }
    // Reached when the chain is used up; reports the last failure recorded.
    finish(search, std::move(search->last));
}

std::vector<Launcher> default_chain() {
    const auto& chain = opener_chain();
    return {chain.begin(), chain.end()};
}

}  // namespace

const std::array<Launcher, 6>& opener_chain() {
    // A function-local static, built once and returned by reference.
    static const std::array<Launcher, 6> chain{{
        {"xdg-open", {}},
        {"gio", {"open"}},
        {"gnome-open", {}},
        {"kde-open6", {"--"}},
        {"kde-open5", {"--"}},
        {"kde-open", {"--"}},
    }};
    return chain;
}

void open_with_launchers(std::string_view target, const std::vector<Launcher>& chain,
                         const Environment& env, LaunchTiming timing, LaunchDone done) {
    auto search = std::make_shared<Search>();
    search->target = std::string(target);
    search->chain = chain;
    // The entries are rendered now, so later changes to `env` do not reach the launchers.
    search->env_entries = env.entries();
    search->timing = timing;
    search->done = std::move(done);
    // The whole search lives on the default main context: inline when the caller is
    // its thread, else queued there.
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) noexcept -> gboolean {
            try_next(*static_cast<SearchPtr*>(data));
            return G_SOURCE_REMOVE;
        },
        new SearchPtr(std::move(search)), &delete_search);
}

void open_url_in_browser(std::string_view url, LaunchDone done) {
    // The default LaunchTiming gives a 250 ms settle time.
    open_with_launchers(url, default_chain(), Environment::current(), {}, std::move(done));
}

void open_path_with_default_app(std::string_view path, LaunchDone done) {
    open_with_launchers(path, default_chain(), Environment::current(), {}, std::move(done));
}

}  // namespace pelorin::desktop

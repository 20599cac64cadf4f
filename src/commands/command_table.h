// A command set as a table: one row per command, with its name, its body and where the
// body runs. The set's handler looks the command up by name; a name without a row is
// answered "Command NAME not found" by the bridge.
//
// Where a body runs:
//  - on_bridge: inline, on the main loop thread where the bridge dispatches page calls.
//    It may touch GTK and WebKit (window and web-view queries run here) and must not
//    block.
//  - on_task: on a worker of the application's task runtime, with its own copy of the
//    call. It must not touch GTK or WebKit; it may block for a short, bounded time.
//  - deferred: inline on the main loop thread, but the body answers later itself through
//    the invocation's responder, exactly once (for answers that wait on a peer without
//    blocking the loop).
// The first two answer with their Result: a value resolves the call, an error rejects it
// with its text.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/application.h"
#include "app/invocation.h"
#include "app/plugin.h"
#include "base/result.h"
#include "command_args/args.h"

namespace pelorin::commands {

// A byte reply (the page gets an ArrayBuffer), as opposed to JSON.
struct ByteReply {
    std::vector<std::uint8_t> bytes;
};

// JSON already written, for replies whose member order or number form a set fixes
// (nlohmann::json sorts members and writes 1e21 as "1e+21").
struct JsonText {
    std::string text;
};

using Reply = std::variant<nlohmann::json, ByteReply, JsonText>;

enum class RunsOn { bridge, task_runtime, deferred };

using CommandBody = std::function<Result<Reply>(Application& app, const Invocation& call)>;
using DeferredBody = std::function<void(Application& app, Invocation& call)>;

struct CommandRow {
    std::string name;
    RunsOn runs_on = RunsOn::bridge;
    CommandBody body;       // bridge and task_runtime rows
    DeferredBody deferred;  // deferred rows
};

CommandRow on_bridge(std::string name, CommandBody body);
CommandRow on_task(std::string name, CommandBody body);
CommandRow deferred(std::string name, DeferredBody body);

// A command that acts on one target: a window, a tray, the calling web view's menus.
// Every such row answers in the same order: the arguments are read first, so an
// argument error answers before anything is looked up; then the target is found, and
// a failure to find it answers; then the action runs on it. The action is what the
// reading made and never sees the arguments themselves, so none is read late.
template <class Target>
using TargetAction =
    std::function<Result<Reply>(Application& app, const Invocation& call, Target& target)>;
template <class Target>
using TargetReader = std::function<Result<TargetAction<Target>>(const CommandArgs& args)>;

// How a set finds its target: the arguments that name it (read first, as pages list
// them), and the lookup.
template <class Key, class Target>
struct TargetLookup {
    std::function<Result<Key>(const CommandArgs& args)> read_key;
    std::function<Result<Target>(Application& app, const Invocation& call, const Key& key)> find;
};

// A bridge row in that order.
template <class Key, class Target>
CommandRow target_row(std::string name, TargetLookup<Key, Target> lookup,
                      std::type_identity_t<TargetReader<Target>> read) {
    return on_bridge(std::move(name),
                     [lookup = std::move(lookup), read = std::move(read)](
                         Application& app, const Invocation& call) -> Result<Reply> {
                         const CommandArgs args(call);
                         Key key = PELORIN_TRY(lookup.read_key(args));
                         TargetAction<Target> act = PELORIN_TRY(read(args));
                         Target target = PELORIN_TRY(lookup.find(app, call, key));
                         return act(app, call, target);
                     });
}

class CommandTable {
public:
    CommandTable() = default;
    explicit CommandTable(std::vector<CommandRow> rows);

    const CommandRow* find(std::string_view name) const;
    std::vector<std::string> names() const;
    const std::vector<CommandRow>& rows() const { return m_rows; }

    // Runs the row of the invocation's command where the row says; false when the
    // table has no such row.
    bool dispatch(Application& app, Invocation& invocation) const;

private:
    std::vector<CommandRow> m_rows;
};

// Answers a call with the outcome of a body.
void answer(Responder& responder, Result<Reply> outcome);

// The plug-in entry of a set served by a table.
Plugin table_command_set(std::string name, CommandTable table, PluginSetup setup = {},
                         std::optional<PageScript> page_script = std::nullopt);

}  // namespace pelorin::commands

/*
 * Builds command tables from rows, checks them once, and sends each invocation to its row. Bridge
 * rows run and answer inline, task rows run and answer on a worker, and deferred rows get the
 * invocation and answer it themselves. answer turns a body's Result into the one responder call
 * that matches the reply's kind.
 */
#include "commands/command_table.h"

#include <algorithm>
#include <memory>

#include "base/check.h"
#include "bridge/async_command.h"

namespace pelorin::commands {

CommandRow on_bridge(std::string name, CommandBody body) {
    // Each helper fills only the callable its mode uses and leaves the other empty.
    return CommandRow{std::move(name), RunsOn::bridge, std::move(body), {}};
}

CommandRow on_task(std::string name, CommandBody body) {
    return CommandRow{std::move(name), RunsOn::task_runtime, std::move(body), {}};
}

CommandRow deferred(std::string name, DeferredBody body) {
    return CommandRow{std::move(name), RunsOn::deferred, {}, std::move(body)};
}

CommandTable::CommandTable(std::vector<CommandRow> rows) : m_rows(std::move(rows)) {
    for (std::size_t i = 0; i < m_rows.size(); ++i) {
        const CommandRow& row = m_rows[i];
        // A row must hold the callable for its own mode, so dispatch never calls an empty
        // function.
        PELORIN_CHECK(row.runs_on == RunsOn::deferred ? bool(row.deferred) : bool(row.body),
                      "a command row without a body");
        // Each name is compared with every earlier one, so a duplicate fails at construction, and
        // find can stop at the first match.
        for (std::size_t j = 0; j < i; ++j) {
            PELORIN_CHECK(m_rows[j].name != row.name, "a command listed twice in its set");
        }
    }
}

const CommandRow* CommandTable::find(std::string_view name) const {
    auto found = std::find_if(m_rows.begin(), m_rows.end(),
                              [name](const CommandRow& row) { return row.name == name; });
    return found == m_rows.end() ? nullptr : &*found;
}

std::vector<std::string> CommandTable::names() const {
    std::vector<std::string> names;
    names.reserve(m_rows.size());
    for (const CommandRow& row : m_rows) {
        names.push_back(row.name);
    }
    return names;
}

void answer(Responder& responder, Result<Reply> outcome) {
    // An error rejects with its message; otherwise the reply's kind picks resolve_bytes,
    // resolve_json for text already written, or resolve for a JSON value.
    if (!outcome) {
        responder.reject_text(std::move(outcome.error().message));
    } else if (auto* bytes = std::get_if<ByteReply>(&*outcome)) {
        responder.resolve_bytes(std::move(bytes->bytes));
    } else if (auto* text = std::get_if<JsonText>(&*outcome)) {
        responder.resolve_json(std::move(text->text));
    } else {
        responder.resolve(std::get<nlohmann::json>(*outcome));
    }
}

bool CommandTable::dispatch(Application& app, Invocation& invocation) const {
    const CommandRow* row = find(invocation.command);
    if (row == nullptr) {
        return false;
    }
    switch (row->runs_on) {
        case RunsOn::bridge: answer(*invocation.responder, row->body(app, invocation)); break;
        case RunsOn::task_runtime:
            // The body is copied into the task so that the task does not refer to the row; app is
            // taken by reference and must outlive the task.
            bridge::run_as_task(app, invocation, [&app, body = row->body](Invocation& call) {
                answer(*call.responder, body(app, call));
            });
            break;
        case RunsOn::deferred: row->deferred(app, invocation); break;
    }
    return true;
}

Plugin table_command_set(std::string name, CommandTable table, PluginSetup setup,
                         std::optional<PageScript> page_script) {
    // The table is shared and const, so every copy of the handler uses one table without copying
    // its rows.
    auto shared = std::make_shared<const CommandTable>(std::move(table));
    return Plugin{
        .name = std::move(name),
        .handler = [shared](Application& app,
                            Invocation& invocation) { return shared->dispatch(app, invocation); },
        .setup = std::move(setup),
        .page_script = std::move(page_script),
    };
}

}  // namespace pelorin::commands

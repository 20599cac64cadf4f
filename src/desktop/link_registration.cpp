#include "desktop/link_registration.h"

#include <glib.h>

#include <algorithm>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <vector>

#include "base/report.h"
#include "desktop/desktop_entry.h"
#include "desktop/entry_list.h"
#include "desktop/process.h"
#include "desktop/text_file.h"

namespace pelorin::desktop {

namespace {

constexpr std::string_view kSection = "Desktop Entry";
constexpr std::string_view kHandlerSuffix = "-handler.desktop";

std::string applications_folder(const std::string& data_dir) {
    return join_path(data_dir, "applications");
}

// The MIME list rule: a list with a piece that is exactly the type stays; otherwise
// the type goes first, followed by the old non-empty pieces, with a ";" after the last
// one. The pieces are compared and kept as written, white space and letter case
// included: " x-scheme-handler/pelorin " is another piece, and text the user or
// another tool put there is not respelled.
std::optional<std::string> mime_list_with(std::string_view old_list, std::string_view mime_type) {
    auto pieces = entry_list_pieces(old_list);
    if (std::find(pieces.begin(), pieces.end(), mime_type) != pieces.end()) {
        return std::nullopt;
    }
    pieces.insert(pieces.begin(), mime_type);
    return entry_list_text(pieces, ListEnd::semicolon);
}

// Brings an existing entry up to date; returns whether anything changed.
bool update_entry(DesktopEntryFile& entry, std::string_view mime_type,
                  const std::string& command_line) {
    bool changed = false;
    const auto old_list = entry.value(kSection, "MimeType").value_or("");
    if (auto new_list = mime_list_with(old_list, mime_type)) {
        entry.set(kSection, "MimeType", std::move(*new_list));
        changed = true;
    }
    // The raw text is compared, not the value with its quotes taken off: the command
    // line is written quoted, so the unquoted reading would never match it and an
    // unchanged entry would be rewritten at every start.
    if (entry.raw_value(kSection, "Exec") != command_line) {
        entry.set(kSection, "Exec", command_line);
        changed = true;
    }
    return changed;
}

// The user's mimeapps.list, where "xdg-mime default" writes.
Result<std::string> user_mimeapps_path(const Environment& env) {
    const auto config_dir = xdg_base_directory(env, "XDG_CONFIG_HOME", ".config");
    if (!config_dir) {
        return fail("unknown path");
    }
    return join_path(*config_dir, "mimeapps.list");
}

// Whether the list names `file_name` as the default for the MIME type; false when
// there is no list.
Result<bool> names_as_default(const std::string& mimeapps_path, std::string_view mime_type,
                              std::string_view file_name) {
    auto text = read_file(mimeapps_path);
    if (!text) {
        return std::unexpected(text.error());
    }
    return *text && mimeapps_default(**text, mime_type) == file_name;
}

}  // namespace

std::optional<std::string> new_entry_contents(const std::optional<std::string>& existing,
                                              const LinkHandlerProgram& program,
                                              std::string_view mime_type) {
    if (!existing) {
        return link_handler_entry_text(program, mime_type);
    }
    auto parsed = DesktopEntryFile::parse(*existing);
    if (!parsed) {
        return link_handler_entry_text(program, mime_type);
    }
    if (!parsed->has_section(kSection)) {
        return std::nullopt;
    }
    if (!update_entry(*parsed, mime_type, link_handler_command_line(program))) {
        return std::nullopt;
    }
    return parsed->serialize();
}

Result<LinkHandlerProgram> LinkHandlerProgram::running(std::optional<std::string> appimage,
                                                       std::optional<std::string> product_name) {
    auto path = current_exe_path();
    if (!path) {
        return std::unexpected(path.error());
    }
    return LinkHandlerProgram{std::move(*path), std::move(appimage), std::move(product_name)};
}

std::string link_handler_file_name(std::string_view program_path) {
    const auto slash = program_path.rfind('/');
    const auto last =
        slash == std::string_view::npos ? program_path : program_path.substr(slash + 1);
    return to_utf8_lossy(last) + std::string(kHandlerSuffix);
}

std::string scheme_mime_type(std::string_view scheme) {
    return "x-scheme-handler/" + std::string(scheme);
}

std::string link_handler_command_line(const LinkHandlerProgram& program) {
    // An empty APPIMAGE names no program: it counts as not set.
    const bool from_appimage = program.appimage && !program.appimage->empty();
    const std::string command_path =
        to_utf8_lossy(from_appimage ? *program.appimage : program.program_path);
    return exec_argument(command_path, Quoting::always) + " %u";
}

std::string link_handler_entry_text(const LinkHandlerProgram& program, std::string_view mime_type) {
    const std::string name =
        program.product_name.value_or(link_handler_file_name(program.program_path));
    return fmt::format(
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name={}\n"
        "Exec={}\n"
        "Terminal=false\n"
        "MimeType={}\n"
        "NoDisplay=true\n",
        escape_string_value(name), link_handler_command_line(program), mime_type);
}

Result<std::string> data_directory(const Environment& env) {
    auto directory = xdg_base_directory(env, "XDG_DATA_HOME", ".local/share");
    if (!directory) {
        return fail("unknown path");
    }
    return std::move(*directory);
}

bool is_url_scheme(std::string_view text) {
    if (text.empty() || !g_ascii_isalpha(text.front())) {
        return false;
    }
    return std::all_of(text.begin(), text.end(), [](char c) {
        return g_ascii_isalnum(c) || c == '+' || c == '-' || c == '.';
    });
}

Status register_link_scheme(const LinkHandlerProgram& program, std::string_view scheme,
                            const Environment& env, std::chrono::milliseconds tool_limit) {
    // The scheme ends up as a line of the entry and of mimeapps.list; a page that could
    // pass a line feed here could add lines such as another Exec to both.
    if (!is_url_scheme(scheme)) {
        return failf("`{}` is not a URL scheme", scheme);
    }
    const std::string file_name = link_handler_file_name(program.program_path);
    auto data_dir = data_directory(env);
    if (!data_dir) {
        return std::unexpected(data_dir.error());
    }
    const std::string folder = applications_folder(*data_dir);
    if (auto created = create_folders(folder); !created) {
        return created;
    }
    const std::string entry_path = join_path(folder, file_name);
    const std::string mime_type = scheme_mime_type(scheme);

    auto existing = read_file(entry_path);
    const std::optional<std::string> old_contents =
        existing ? std::move(*existing) : std::optional<std::string>();
    if (auto contents = new_entry_contents(old_contents, program, mime_type)) {
        if (auto written = write_file(entry_path, *contents); !written) {
            return written;
        }
    }

    const ToolRun database =
        run_tool(kUpdateDesktopDatabase, {folder}, env, Output::inherit, tool_limit);
    if (database.start != ToolRun::Start::not_installed) {
        if (auto ok = require_success(kUpdateDesktopDatabase, database); !ok) {
            return ok;
        }
    }
    // xdg-mime rewrites mimeapps.list whenever it runs, as a new plain file with its
    // own permissions: a list that already names the entry is left as it is, link, mode
    // and owner included.
    const auto mimeapps_path = user_mimeapps_path(env);
    if (!mimeapps_path) {
        return std::unexpected(mimeapps_path.error());
    }
    if (auto named = names_as_default(*mimeapps_path, mime_type, file_name); named && *named) {
        return {};
    }
    const ToolRun make_default =
        run_tool(kXdgMime, {"default", file_name, mime_type}, env, Output::inherit, tool_limit);
    if (auto ok = require_success(kXdgMime, make_default); !ok) {
        return ok;
    }
    // xdg-mime ends with success also when it could not write the list (a full disk, a
    // read-only folder, a link that leads nowhere): what counts is what the list says.
    auto named = names_as_default(*mimeapps_path, mime_type, file_name);
    if (!named) {
        return failf("`{}` could not make {} the default for {}: {}: {}", kXdgMime, file_name,
                     mime_type, *mimeapps_path, named.error().message);
    }
    if (!*named) {
        return failf("`{}` could not make {} the default for {}: {} does not name it", kXdgMime,
                     file_name, mime_type, *mimeapps_path);
    }
    return {};
}

struct RegistrationQueue::Turn::Line {
    using Go = std::function<void()>;

    std::mutex mutex;
    std::condition_variable moved_on;
    std::uint64_t next = 0;               // the number of the next turn taken
    std::uint64_t current = 0;            // the turn that may run
    std::set<std::uint64_t> ended_early;  // turns that ended before they came
    std::map<std::uint64_t, Go> waiting;  // turns waiting in `when_ready`, by number
};

RegistrationQueue::RegistrationQueue() : m_line(std::make_shared<Turn::Line>()) {}

std::shared_ptr<RegistrationQueue::Turn> RegistrationQueue::take_turn() {
    std::lock_guard lock(m_line->mutex);
    return std::shared_ptr<Turn>(new Turn(m_line, m_line->next++));
}

RegistrationQueue::Turn::Turn(std::shared_ptr<Line> line, std::uint64_t number)
    : m_line(std::move(line)), m_number(number) {}

void RegistrationQueue::Turn::wait() const {
    std::unique_lock lock(m_line->mutex);
    m_line->moved_on.wait(lock, [this] { return m_line->current == m_number; });
}

void RegistrationQueue::Turn::when_ready(std::shared_ptr<Turn> turn,
                                         std::function<void(std::shared_ptr<Turn>)> go) {
    const std::shared_ptr<Line> line = turn->m_line;
    std::unique_lock lock(line->mutex);
    if (line->current == turn->m_number) {
        lock.unlock();
        go(std::move(turn));
        return;
    }
    const std::uint64_t number = turn->m_number;
    // The line holds the turn until it comes; it lets go of it by running `go`.
    line->waiting.emplace(
        number, [turn = std::move(turn), go = std::move(go)]() mutable { go(std::move(turn)); });
}

RegistrationQueue::Turn::~Turn() {
    Line::Go ready;
    {
        std::lock_guard lock(m_line->mutex);
        if (m_line->current != m_number) {
            m_line->ended_early.insert(m_number);
            return;
        }
        ++m_line->current;
        while (m_line->ended_early.erase(m_line->current) != 0) {
            ++m_line->current;
        }
        if (const auto found = m_line->waiting.find(m_line->current);
            found != m_line->waiting.end()) {
            ready = std::move(found->second);
            m_line->waiting.erase(found);
        }
    }
    m_line->moved_on.notify_all();
    if (ready) {
        // Outside the lock: `go` may end the turn it is given at once, which comes back
        // here for the next one. A destructor lets nothing escape; the turn has ended
        // by then either way.
        try {
            ready();
        } catch (...) {
            report_failure("handing on a registration's turn", describe_current_exception());
        }
    }
}

Result<bool> is_link_scheme_registered(std::string_view program_path, std::string_view scheme,
                                       const Environment& env) {
    const std::string file_name = link_handler_file_name(program_path);
    const ToolRun query =
        run_tool(kXdgMime, {"query", "default", scheme_mime_type(scheme)}, env, Output::capture);
    if (!query.started()) {
        return fail(query.start_error);
    }
    if (query.exit_code() == 4) {
        return false;
    }
    if (!query.succeeded()) {
        return std::unexpected(tool_failed(kXdgMime, query.wait_status));
    }
    const std::string output = to_utf8_lossy(query.output);
    if (output.empty()) {
        return false;
    }
    std::string_view line(output);
    line = line.substr(0, line.find('\n'));
    if (!line.empty() && line.back() == '\r') {
        line.remove_suffix(1);
    }
    return trim_white_space(line) == file_name;
}

namespace {

// Walks mimeapps.list line by line; `visit` gets the section the line stands in (for a
// section's own header line, that section), the line without its line feed, and whether
// it had one, and returns whether to go on.
template <class Visit>
void walk_mimeapps(std::string_view text, Visit visit) {
    std::string_view section;
    while (!text.empty()) {
        const auto end = text.find('\n');
        const bool has_line_feed = end != std::string_view::npos;
        const std::string_view line = text.substr(0, end);
        text.remove_prefix(has_line_feed ? end + 1 : text.size());
        const std::string_view trimmed = trim_white_space(line);
        if (trimmed.size() >= 2 && trimmed.front() == '[' && trimmed.back() == ']') {
            section = trimmed.substr(1, trimmed.size() - 2);
        }
        if (!visit(section, line, has_line_feed)) {
            return;
        }
    }
}

// The value of an association line of the MIME type, trimmed; nullopt for any other line.
std::optional<std::string_view> association_of(std::string_view section, std::string_view line,
                                               std::string_view mime_type) {
    if (section != "Default Applications" && section != "Added Associations") {
        return std::nullopt;
    }
    const auto equals = line.find('=');
    if (equals == std::string_view::npos || trim_white_space(line.substr(0, equals)) != mime_type) {
        return std::nullopt;
    }
    return trim_white_space(line.substr(equals + 1));
}

}  // namespace

std::optional<std::string> mimeapps_without(std::string_view text, std::string_view mime_type,
                                            std::string_view file_name) {
    std::string result;
    result.reserve(text.size());
    bool changed = false;
    walk_mimeapps(text, [&](std::string_view section, std::string_view line, bool has_line_feed) {
        if (const auto value = association_of(section, line, mime_type)) {
            if (auto remaining = entry_list_without(*value, file_name)) {
                changed = true;
                if (!remaining->empty()) {
                    result += mime_type;
                    result += '=';
                    result += entry_list_text(*remaining, ListEnd::bare);
                    if (has_line_feed) {
                        result += '\n';
                    }
                }
                return true;
            }
        }
        result += line;
        if (has_line_feed) {
            result += '\n';
        }
        return true;
    });
    if (!changed) {
        return std::nullopt;
    }
    return result;
}

std::optional<std::string> mimeapps_default(std::string_view text, std::string_view mime_type) {
    std::optional<std::string> found;
    walk_mimeapps(text, [&](std::string_view section, std::string_view line, bool) {
        if (section != "Default Applications") {
            return true;
        }
        const auto value = association_of(section, line, mime_type);
        if (!value) {
            return true;
        }
        const auto items = entry_list_items(*value);
        if (!items.empty()) {
            found = std::string(items.front());
        }
        return false;
    });
    return found;
}

bool cache_lists(std::string_view cache, std::string_view mime_type, std::string_view file_name) {
    while (!cache.empty()) {
        const auto end = cache.find('\n');
        const std::string_view line = cache.substr(0, end);
        cache.remove_prefix(end == std::string_view::npos ? cache.size() : end + 1);
        const auto equals = line.find('=');
        if (equals != std::string_view::npos &&
            trim_white_space(line.substr(0, equals)) == mime_type &&
            entry_list_holds(trim_white_space(line.substr(equals + 1)), file_name)) {
            return true;
        }
    }
    return false;
}

namespace {

// Removes the MIME type from the entry's own list; returns whether the file changed.
Result<bool> remove_from_entry(const std::string& entry_path, std::string_view mime_type) {
    auto contents = read_file(entry_path);
    if (!contents) {
        return std::unexpected(contents.error());
    }
    if (!*contents) {
        return false;
    }
    auto entry = DesktopEntryFile::parse(**contents);
    if (!entry) {
        return failf("{}: {}", entry_path, entry.error().message);
    }
    const auto list = entry->value(kSection, "MimeType");
    if (!list) {
        return false;
    }
    const auto remaining = entry_list_without(*list, mime_type);
    if (!remaining) {
        return false;
    }
    if (remaining->empty()) {
        entry->remove(kSection, "MimeType");
    } else {
        entry->set(kSection, "MimeType", entry_list_text(*remaining, ListEnd::semicolon));
    }
    if (auto written = write_file(entry_path, entry->serialize()); !written) {
        return std::unexpected(written.error());
    }
    return true;
}

}  // namespace

Status unregister_link_scheme(std::string_view program_path, std::string_view scheme,
                              const Environment& env) {
    const std::string file_name = link_handler_file_name(program_path);
    const std::string mime_type = scheme_mime_type(scheme);

    const auto mimeapps_path = user_mimeapps_path(env);
    if (!mimeapps_path) {
        return std::unexpected(mimeapps_path.error());
    }
    auto mimeapps = read_file(*mimeapps_path);
    if (!mimeapps) {
        return std::unexpected(mimeapps.error());
    }
    if (*mimeapps) {
        if (auto rewritten = mimeapps_without(**mimeapps, mime_type, file_name)) {
            if (auto written = write_file(*mimeapps_path, *rewritten); !written) {
                return written;
            }
        }
    }

    auto data_dir = data_directory(env);
    if (!data_dir) {
        return std::unexpected(data_dir.error());
    }
    const std::string folder = applications_folder(*data_dir);
    auto entry_changed = remove_from_entry(join_path(folder, file_name), mime_type);
    if (!entry_changed) {
        return std::unexpected(entry_changed.error());
    }

    const auto cache = read_file(join_path(folder, "mimeinfo.cache"));
    const bool cache_names_us = cache && *cache && cache_lists(**cache, mime_type, file_name);
    if (cache_names_us || *entry_changed) {
        return require_success(kUpdateDesktopDatabase,
                               run_tool(kUpdateDesktopDatabase, {folder}, env));
    }
    return {};
}

}  // namespace pelorin::desktop

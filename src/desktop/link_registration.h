// Registration of this program as the desktop's handler of a link scheme: a desktop
// entry "<program file>-handler.desktop" in the user's applications folder that lists
// "x-scheme-handler/<scheme>", refreshed with "update-desktop-database" and made the
// default with "xdg-mime". Also the checks and the removal behind the page's link
// commands.
//
// Every function reads the environment it is given, runs the tools in it, and blocks
// until they end: call them from the main thread at set-up or from a worker thread,
// never from a place that must not wait. They share no state of their own; callers
// that may run them side by side take turns in a RegistrationQueue.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/environment.h"
#include "desktop/process.h"

namespace pelorin::desktop {

// What the link-handler entry says about the program.
struct LinkHandlerProgram {
    std::string program_path;             // the running program file, as the system gives it
    std::optional<std::string> appimage;  // APPIMAGE as recorded at start-up, when it was set
    std::optional<std::string> product_name;

    // The running program with the given start-up records; fails with the system's text
    // when the program path cannot be determined.
    [[nodiscard]] static Result<LinkHandlerProgram> running(
        std::optional<std::string> appimage, std::optional<std::string> product_name);
};

inline constexpr std::string_view kUpdateDesktopDatabase = "update-desktop-database";
inline constexpr std::string_view kXdgMime = "xdg-mime";

// The program file's name followed by "-handler.desktop".
std::string link_handler_file_name(std::string_view program_path);

// "x-scheme-handler/" followed by the scheme.
std::string scheme_mime_type(std::string_view scheme);

// The Exec value: the command path (APPIMAGE when recorded and not empty, else the
// program path),
// always between double quotes, then " %u".
std::string link_handler_command_line(const LinkHandlerProgram& program);

// The seven lines of a new entry, each ended by a line feed.
std::string link_handler_entry_text(const LinkHandlerProgram& program, std::string_view mime_type);

// XDG_DATA_HOME when set, not empty and absolute, else "<home>/.local/share"; fails
// with "unknown path" when there is no home directory either.
[[nodiscard]] Result<std::string> data_directory(const Environment& env);

// Whether the text is a URL scheme: an ASCII letter, then ASCII letters, digits, "+",
// "-" or ".". Anything else would put its text into desktop files and MIME lists.
bool is_url_scheme(std::string_view text);

// The text steps beneath the registration functions, without files or tools: the
// fuzzers and tests reach the readers of outside files through them.

// The link-handler entry as it should be after registering `mime_type`, given the
// file's text as it was (nullopt: no file), or nullopt when the file must stay as it is.
std::optional<std::string> new_entry_contents(const std::optional<std::string>& existing,
                                              const LinkHandlerProgram& program,
                                              std::string_view mime_type);

// mimeapps.list without `file_name` in the MIME type's lines of the sections "Default
// Applications" and "Added Associations"; nullopt when nothing changed.
std::optional<std::string> mimeapps_without(std::string_view text, std::string_view mime_type,
                                            std::string_view file_name);

// The default application that mimeapps.list names for the MIME type, as xdg-mime reads
// it: the first item of the first line of the type in "Default Applications"; nullopt
// when there is none.
std::optional<std::string> mimeapps_default(std::string_view text, std::string_view mime_type);

// Whether a mimeinfo.cache text lists `file_name` for the MIME type.
bool cache_lists(std::string_view cache, std::string_view mime_type, std::string_view file_name);

// Writes or updates the entry for `scheme`, runs update-desktop-database on the
// applications folder (absent is fine) and, unless the user's mimeapps.list names the
// entry as the default for the scheme already, "xdg-mime default" (absent is then an
// error), after which the list must name it. Each tool still running after
// `tool_limit` is stopped and fails the registration.
[[nodiscard]] Status register_link_scheme(
    const LinkHandlerProgram& program, std::string_view scheme, const Environment& env,
    std::chrono::milliseconds tool_limit = start_up_tool_time_limit);

// The work on the link-handler entry and on mimeapps.list, one piece at a time, in the
// order in which the turns were taken. Two registrations side by side lose each
// other's changes: each reads the entry, changes it and writes it back, and xdg-mime
// rewrites mimeapps.list through a temporary file of one fixed name, so two of them
// at once can leave the user's list cut or empty. Take the turn where the calls arrive
// in their order (the main loop), and end it by dropping it. Any thread.
//
// A turn waits in one of two ways: `wait` blocks the calling thread, for a caller that
// has nothing else to do (start-up); `when_ready` holds no thread at all while turns
// before it run, so that a burst of waiting calls leaves the task runtime's workers to
// everything else.
class RegistrationQueue {
public:
    class Turn {
    public:
        // Blocks until every turn taken before this one has ended.
        void wait() const;
        // Calls `go` with the turn once every turn taken before it has ended: at once on
        // this thread when that is so already, else on the thread that ends the turn
        // before it, inside that ending. `go` should only hand the turn on (queue a
        // task that owns it); the turn ends when the last holder drops it. Until then
        // the queue keeps the turn, so it is never lost; call once per turn.
        static void when_ready(std::shared_ptr<Turn> turn,
                               std::function<void(std::shared_ptr<Turn>)> go);
        // Ends the turn, also one that never came: the next one goes on.
        ~Turn();
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;

    private:
        friend class RegistrationQueue;
        struct Line;
        Turn(std::shared_ptr<Line> line, std::uint64_t number);
        std::shared_ptr<Line> m_line;
        std::uint64_t m_number;
    };

    RegistrationQueue();
    [[nodiscard]] std::shared_ptr<Turn> take_turn();

private:
    std::shared_ptr<Turn::Line> m_line;
};

// Whether "xdg-mime query default" names this program's entry for the scheme; exit
// status 4 of xdg-mime means no.
[[nodiscard]] Result<bool> is_link_scheme_registered(std::string_view program_path,
                                                     std::string_view scheme,
                                                     const Environment& env);

// Takes this program's entry out of mimeapps.list and out of the entry's own MIME list
// for the scheme, and refreshes the desktop database when that matters.
[[nodiscard]] Status unregister_link_scheme(std::string_view program_path, std::string_view scheme,
                                            const Environment& env);

}  // namespace pelorin::desktop

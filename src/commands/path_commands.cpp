/*
 * Implements the "path" command set: text operations on POSIX paths and the lookup of user and
 * program folders for page calls. Everything rests on components(), which splits a path into root,
 * ".", ".." and name parts with their end offsets; parent_text, file_name, normalisation,
 * resolution and the resource-folder guard all walk that list. Each bridge handler decodes its
 * arguments, builds a fresh PathContext from the current environment (reading the program file
 * only when the command needs it, and taking APPDIR from its first read), calls a free function
 * and wraps the text or its error as the reply. make_path_command_set reads APPDIR before any
 * command runs.
 */
#include "commands/path_commands.h"

#include <glib.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <map>
#include <memory>

#include <fmt/format.h>

#include "base/owner.h"
#include "desktop/xdg_dirs.h"
#include "protocol/page_scripts.h"

namespace pelorin::commands {
namespace {

// Error text for a folder that cannot be determined: its variable is unset, the program file is
// unknown, or that file has no parent folder.
constexpr std::string_view unknown_path = "unknown path";

enum class Kind { root, current, parent, name };

// Holds one part as components() finds it; text views into the caller's path, so a Component must
// not outlive that string.
struct Component {
    Kind kind;
    std::string_view text;
    // parent_text cuts at this offset, e.g. in "a//b" the "a" ends at 1, so dropping "b" leaves
    // "a" without the doubled separator.
    std::size_t end;  // offset just past the component in the path's text
};

// The components of a POSIX path as a path library sees them.
std::vector<Component> components(std::string_view path) {
    std::vector<Component> parts;
    std::size_t at = 0;
    // The root is a one-character view and scanning starts after it; further leading slashes yield
    // empty texts that are skipped below, so "//a" gives root and "a".
    if (path.starts_with('/')) {
        parts.push_back({Kind::root, path.substr(0, 1), 1});
        at = 1;
    }
    while (at < path.size()) {
        std::size_t end = path.find('/', at);
        if (end == std::string_view::npos) {
            end = path.size();
        }
        std::string_view text = path.substr(at, end - at);
        if (text == "..") {
            parts.push_back({Kind::parent, text, end});
        } else if (text == ".") {
            // Kept only as the first component of a relative path.
            if (at == 0) {
                parts.push_back({Kind::current, text, end});
            }
        } else if (!text.empty()) {
            parts.push_back({Kind::name, text, end});
        }
        // Steps past the separator; when end is the size, at becomes size + 1 and the loop stops.
        // Example: "/a//b/" gives root, "a" and "b".
        at = end + 1;
    }
    return parts;
}

// The text of the path without its last component; nullopt when it has none to lose
// (the empty path, the root).
std::optional<std::string_view> parent_text(std::string_view path) {
    auto parts = components(path);
    // Traces: "/a" gives "/", "a" gives "" (present but empty), ".." gives "", while "/" and ""
    // give nullopt.
    if (parts.empty() || parts.back().kind == Kind::root) {
        return std::nullopt;
    }
    parts.pop_back();
    return path.substr(0, parts.empty() ? 0 : parts.back().end);
}

bool ends_with_separator(std::string_view text) {
    // The backslash counts only so that no "/" is added after one; components() never splits on
    // it.
    return text.ends_with('/') || text.ends_with('\\');
}

// The last component when it is a name.
std::optional<std::string_view> file_name(std::string_view path) {
    auto parts = components(path);
    if (parts.empty() || parts.back().kind != Kind::name) {
        return std::nullopt;
    }
    return parts.back().text;
}

// The text after a name's last ".", unless that dot is the name's first character.
std::optional<std::string_view> extension_of(std::string_view name) {
    // Examples: "b.tar.gz" gives "gz", ".bashrc" gives nothing, and "file." gives an empty
    // extension.
    std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name.substr(dot + 1);
}

// Appends a piece as a path push does: an absolute piece replaces the path, any other
// is added after one "/".
void push_path(std::string& path, std::string_view piece) {
    // Examples: ("a", "/b") gives "/b", ("a/", "b") gives "a/b", and an empty path simply takes
    // the piece.
    if (piece.starts_with('/')) {
        path.assign(piece);
        return;
    }
    if (!path.empty() && !path.ends_with('/')) {
        path.push_back('/');
    }
    path.append(piece);
}

// The folder is taken by value, so the caller's string is left unchanged.
std::string joined(std::string folder, std::string_view piece) {
    push_path(folder, piece);
    return folder;
}

Result<std::string> known(std::optional<std::string> folder) {
    if (!folder) {
        return std::unexpected(Error{std::string(unknown_path)});
    }
    return std::move(*folder);
}

Result<std::string> program_folder(const std::optional<std::string>& exe_path) {
    if (!exe_path) {
        return std::unexpected(Error{std::string(unknown_path)});
    }
    // "/opt/x/bin/app" gives "/opt/x/bin"; a bare "app" gives an empty folder rather than an
    // error.
    auto folder = parent_text(*exe_path);
    if (!folder) {
        return std::unexpected(Error{std::string(unknown_path)});
    }
    return std::string(*folder);
}

Result<std::string> base_folder(const PathContext& context, BaseDirectory directory) {
    const desktop::Environment& env = context.env;
    // Fails when the base folder is unknown, otherwise appends each piece, e.g. "/h/.local/share"
    // with {id, "logs"} becomes "/h/.local/share/<id>/logs".
    auto under = [](std::optional<std::string> folder,
                    std::initializer_list<std::string_view> pieces) -> Result<std::string> {
        auto base = PELORIN_TRY(known(std::move(folder)));
        for (std::string_view piece : pieces) {
            push_path(base, piece);
        }
        return base;
    };
    const std::string_view id = context.identifier;
    switch (directory) {
        case BaseDirectory::audio: return known(desktop::user_directory(env, "MUSIC"));
        case BaseDirectory::cache: return known(desktop::cache_home(env));
        case BaseDirectory::config: return known(desktop::config_home(env));
        case BaseDirectory::data:
        case BaseDirectory::local_data: return known(desktop::data_home(env));
        case BaseDirectory::document: return known(desktop::user_directory(env, "DOCUMENTS"));
        case BaseDirectory::download: return known(desktop::user_directory(env, "DOWNLOAD"));
        case BaseDirectory::picture: return known(desktop::user_directory(env, "PICTURES"));
        case BaseDirectory::public_share: return known(desktop::user_directory(env, "PUBLICSHARE"));
        case BaseDirectory::video: return known(desktop::user_directory(env, "VIDEOS"));
        case BaseDirectory::resource: return resource_directory(context);
        // temp never fails: an unset or empty TMPDIR falls back to "/tmp".
        case BaseDirectory::temp: return env.get_non_empty("TMPDIR").value_or("/tmp");
        case BaseDirectory::app_config: return under(desktop::config_home(env), {id});
        case BaseDirectory::app_data:
        case BaseDirectory::app_local_data: return under(desktop::data_home(env), {id});
        case BaseDirectory::app_cache: return under(desktop::cache_home(env), {id});
        case BaseDirectory::app_log: return under(desktop::data_home(env), {id, "logs"});
        case BaseDirectory::desktop: return known(desktop::user_directory(env, "DESKTOP"));
        case BaseDirectory::executable: return known(desktop::bin_home(env));
        case BaseDirectory::font: return under(desktop::data_home(env), {"fonts"});
        case BaseDirectory::home: return known(desktop::home_directory(env));
        case BaseDirectory::runtime: return known(desktop::runtime_dir(env));
        case BaseDirectory::template_: return known(desktop::user_directory(env, "TEMPLATES"));
    }
    // Reached only for a BaseDirectory value that no case names.
    return std::unexpected(Error{std::string(unknown_path)});
}

std::string current_dir_error() {
    // errno must still hold the value getcwd set, so nothing that may change it can run between
    // the failure and this call.
    return fmt::format("failed to read current dir: {}", g_strerror(errno));
}

}  // namespace

std::string normalize_path_keep(std::string_view path) {
    std::string result;
    // ".." trims the result text itself through parent_text, so "a/b/../c" gives "a/c", "a/../.."
    // gives "" and "/.." stays "/".
    for (const Component& part : components(path)) {
        switch (part.kind) {
            case Kind::root: result = "/"; break;
            // "." is never written, so "./a" gives "a".
            case Kind::current: break;
            case Kind::parent:
                if (auto parent = parent_text(result)) {
                    result.resize(parent->size());
                }
                break;
            case Kind::name:
                // No separator is added after the root or a trailing backslash; between names
                // there is exactly one.
                if (!result.empty() && !ends_with_separator(result)) {
                    result.push_back('/');
                }
                result.append(part.text);
                break;
        }
    }
    return result;
}

std::string join_paths(const std::vector<std::string>& paths) {
    std::string text;
    // Each non-empty element gets one trailing "/", and an absolute element does not reset: {"a",
    // "/b"} becomes "a//b/", then "a/b". Empty elements add nothing.
    for (const std::string& path : paths) {
        text += path;
        if (!path.empty() && !ends_with_separator(path)) {
            text.push_back('/');
        }
    }
    std::string result = normalize_path_keep(text);
    // For example, {} and {"a", ".."} both normalise to "" and give ".".
    return result.empty() ? "." : result;
}

std::string normalize_path(std::string_view path) {
    std::string result = normalize_path_keep(path);
    if (result.empty()) {
        // "./" and "../" count as "." and "..": their trailing separator comes back
        // below, and must not turn the relative path into the root.
        std::string_view bare = path;
        // The size stays above one, so a lone "/" is never stripped. Example: "..//" becomes "..",
        // the result is "..", and below it becomes "../"; "a/.." matches neither case and stays
        // "".
        while (bare.size() > 1 && bare.ends_with('/')) {
            bare.remove_suffix(1);
        }
        if (bare == "..") {
            result = "..";
        } else if (bare == "." || bare.empty()) {
            result = ".";
        }
    }
    // Trailing separator kept, once.
    if (ends_with_separator(path) && !result.empty() && !result.ends_with('/')) {
        result.push_back('/');
    }
    return result;
}

std::string resolve_paths_from(std::string_view current_dir,
                               const std::vector<std::string>& paths) {
    // These are views into current_dir and paths, valid only for this call.
    std::vector<std::string_view> names;
    auto walk = [&names](std::string_view path) {
        for (const Component& part : components(path)) {
            switch (part.kind) {
                // A root anywhere clears the stack, so {"x", "/etc"} gives "/etc"; ".." at the top
                // is ignored.
                case Kind::root: names.clear(); break;
                case Kind::current: break;
                case Kind::parent:
                    if (!names.empty()) {
                        names.pop_back();
                    }
                    break;
                case Kind::name: names.push_back(part.text); break;
            }
        }
    };
    // current_dir is walked first so relative elements build on it: "/home/u" with {"a", "../b"}
    // gives "/home/u/b".
    walk(current_dir);
    for (const std::string& path : paths) {
        walk(path);
    }
    std::string result;
    for (std::string_view name : names) {
        result.push_back('/');
        result.append(name);
    }
    // An empty stack means the root.
    return result.empty() ? "/" : result;
}

Result<std::string> resolve_paths(const std::vector<std::string>& paths) {
    // Starts at PATH_MAX and doubles while getcwd reports ERANGE, meaning the buffer is too small;
    // any other errno ends with the error.
    std::vector<char> buffer(PATH_MAX);
    while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
        if (errno != ERANGE) {
            return std::unexpected(Error{current_dir_error()});
        }
        buffer.resize(buffer.size() * 2);
    }
    // Non-UTF-8 bytes of the directory are converted lossily before resolving.
    return resolve_paths_from(desktop::to_utf8_lossy(buffer.data()), paths);
}

Result<std::string> path_dirname(std::string_view path) {
    // "a/b" gives "a" and "a" gives "" as a success; "/" and "" fail.
    auto parent = parent_text(path);
    if (!parent) {
        return std::unexpected(Error{"path does not have a parent"});
    }
    return std::string(*parent);
}

Result<std::string> path_extname(std::string_view path) {
    auto name = file_name(path);
    // Fails when the last component is not a name (e.g. "/" or "x/..") or the name has no
    // extension.
    auto extension = name ? extension_of(*name) : std::nullopt;
    if (!extension) {
        return std::unexpected(Error{"path does not have an extension"});
    }
    return std::string(*extension);
}

Result<std::string> path_basename(std::string_view path, std::optional<std::string_view> ext) {
    auto name = file_name(path);
    if (!name) {
        return std::unexpected(Error{"path does not have a basename"});
    }
    // The suffix is removed only when present: "a/file.txt" with ".txt" gives "file", and an ext
    // equal to the whole name gives "".
    if (ext && name->ends_with(*ext)) {
        name->remove_suffix(ext->size());
    }
    return std::string(*name);
}

// Only a leading "/" counts as absolute.
bool path_is_absolute(std::string_view path) { return path.starts_with('/'); }

std::expected<BaseDirectory, std::string> ArgDecoder<BaseDirectory>::decode(
    const nlohmann::json& value) {
    // Decoding as uint16 first makes non-numbers and values beyond 16 bits fail there.
    const std::uint16_t number = PELORIN_TRY(ArgDecoder<std::uint16_t>::decode(value));
    constexpr std::uint16_t first = 1;
    // The valid numbers run contiguously from 1 to template_ (23), so the cast below always names
    // an enumerator.
    constexpr std::uint16_t last = static_cast<std::uint16_t>(BaseDirectory::template_);
    if (number < first || number > last) {
        std::string expected;
        for (std::uint16_t n = first; n <= last; ++n) {
            expected += fmt::format("{}{}", n == first ? "" : ", ", n);
        }
        return std::unexpected(
            fmt::format("invalid value: {}, expected one of: {}", number, expected));
    }
    return static_cast<BaseDirectory>(number);
}

Result<std::string> resource_directory(const PathContext& context) {
    auto folder = PELORIN_TRY(program_folder(context.exe_path));
    // Example: program "/opt/x/bin/app" with package "p" gives "/opt/x/bin/../lib/p".
    const std::string beside = joined(joined(folder, "../lib"), context.package_name);
    // realpath with a null buffer allocates its result, released here through std::free; it
    // returns null when the folder does not exist or cannot be resolved, and the fallbacks are
    // then used.
    Owner<char, std::free> canonical(::realpath(beside.c_str(), nullptr));
    if (canonical) {
        return desktop::to_utf8_lossy(canonical.get());
    }
    // Neither fallback is checked for existence.
    if (context.appdir) {
        return joined(joined(*context.appdir, "usr/lib"), context.package_name);
    }
    return joined("/usr/lib", context.package_name);
}

Result<std::string> resolve_directory(const PathContext& context, BaseDirectory directory,
                                      const std::optional<std::string>& path) {
    // A failed folder lookup ends the call before path is looked at.
    auto folder = PELORIN_TRY(base_folder(context, directory));
    if (!path) {
        return folder;
    }
    if (directory != BaseDirectory::resource) {
        // For these folders an absolute path replaces the folder entirely.
        push_path(folder, *path);
        return folder;
    }
    // Nothing the page names may lead out of the resource folder.
    for (const Component& part : components(*path)) {
        switch (part.kind) {
            // Each pushed piece is relative and contains no "/", so the result stays under the
            // folder: "/etc/../x" becomes "<folder>/_root_/etc/_up_/x".
            case Kind::root: push_path(folder, "_root_"); break;
            case Kind::current: break;
            case Kind::parent: push_path(folder, "_up_"); break;
            case Kind::name: push_path(folder, part.text); break;
        }
    }
    return folder;
}

Result<std::string> resolve_external_bin(const std::optional<std::string>& exe_path,
                                         std::string_view name) {
    auto folder = PELORIN_TRY(program_folder(exe_path));
    // "/opt/a/deps/main" gives "/opt/a/deps", then "/opt/a"; a relative "deps" folder becomes "".
    if (file_name(folder) == std::optional<std::string_view>("deps")) {
        folder = std::string(parent_text(folder).value_or(""));
    }
    // An absolute name replaces the folder.
    push_path(folder, name);
    if (auto last = file_name(folder);
        last && extension_of(*last) == std::optional<std::string_view>("exe")) {
        // The name is the path's last component, so its end is the text's end less any
        // trailing separators.
        std::size_t end = static_cast<std::size_t>(last->data() + last->size() - folder.data());
        // The extension test needs a dot after the first character, so at least one character
        // precedes ".exe" and the erase stays inside the name: "tool.exe" gives "tool" and
        // "tool.exe/" gives "tool/".
        folder.erase(end - 4, 4);
    }
    return folder;
}

const std::optional<std::string>& appdir_at_start() {
    // A function-local static is initialised once, on the first call, and safely across threads;
    // later changes to APPDIR are not seen.
    static const std::optional<std::string> appdir = []() -> std::optional<std::string> {
        const char* value = std::getenv("APPDIR");
        if (value == nullptr) {
            return std::nullopt;
        }
        return desktop::to_utf8_lossy(value);
    }();
    return appdir;
}

namespace {

// The variables the folders are made of, read now: a page call must see the
// environment as it is, and copying the whole environment would cost more than the
// call itself. The program file is looked up only for the folders made from it.
PathContext path_context(Application& app, bool with_program_file) {
    // Only these seven variables are copied, each only when set; std::less<> allows lookups by
    // string_view.
    std::map<std::string, std::string, std::less<>> variables;
    for (const char* name : {"HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME",
                             "XDG_BIN_HOME", "XDG_RUNTIME_DIR", "TMPDIR"}) {
        if (const char* value = std::getenv(name)) {
            variables.emplace(name, value);
        }
    }
    std::optional<std::string> exe_path;
    // The program file is looked up only on request; a failed lookup leaves exe_path empty, which
    // later yields "unknown path".
    if (with_program_file) {
        if (auto exe = desktop::current_exe_path()) {
            exe_path = desktop::to_utf8_lossy(*exe);
        }
    }
    return PathContext{
        .env = desktop::Environment::from(std::move(variables)),
        .exe_path = std::move(exe_path),
        .appdir = appdir_at_start(),
        .identifier = app.config().identifier,
        .package_name = app.context().package_info.name,
    };
}

// Wraps the text as a JSON string reply, or passes the error through unchanged.
Result<Reply> text_reply(Result<std::string> text) {
    if (!text) {
        return std::unexpected(std::move(text.error()));
    }
    return nlohmann::json(std::move(*text));
}

}  // namespace

CommandTable make_path_commands() {
    return CommandTable({
        on_bridge("resolve_directory",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      CommandArgs args(call);
                      // The directory arrives as its number and is range-checked by
                      // ArgDecoder<BaseDirectory>.
                      auto directory = PELORIN_TRY(args.required<BaseDirectory>("directory"));
                      auto path = PELORIN_TRY(args.optional<std::string>("path"));
                      return text_reply(
                          resolve_directory(path_context(app, directory == BaseDirectory::resource),
                                            directory, path));
                  }),
        on_bridge("resolve_external_bin",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto name = PELORIN_TRY(CommandArgs(call).required<std::string>("name"));
                      return text_reply(
                          resolve_external_bin(path_context(app, true).exe_path, name));
                  }),
        on_bridge("resolve",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto paths = PELORIN_TRY(
                          CommandArgs(call).required<std::vector<std::string>>("paths"));
                      // This is the only command here that reads the working directory; it fails
                      // only when getcwd does.
                      return text_reply(resolve_paths(paths));
                  }),
        on_bridge("normalize",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto path = PELORIN_TRY(CommandArgs(call).required<std::string>("path"));
                      // normalize, join and is_absolute cannot fail once their arguments decode.
                      return nlohmann::json(normalize_path(path));
                  }),
        on_bridge("join",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto paths = PELORIN_TRY(
                          CommandArgs(call).required<std::vector<std::string>>("paths"));
                      return nlohmann::json(join_paths(paths));
                  }),
        on_bridge("dirname",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto path = PELORIN_TRY(CommandArgs(call).required<std::string>("path"));
                      return text_reply(path_dirname(path));
                  }),
        on_bridge("extname",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto path = PELORIN_TRY(CommandArgs(call).required<std::string>("path"));
                      return text_reply(path_extname(path));
                  }),
        on_bridge("basename",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      CommandArgs args(call);
                      auto path = PELORIN_TRY(args.required<std::string>("path"));
                      auto ext = PELORIN_TRY(args.optional<std::string>("ext"));
                      // An absent ext leaves the name unchanged.
                      return text_reply(path_basename(
                          path, ext ? std::optional<std::string_view>(*ext) : std::nullopt));
                  }),
        on_bridge("is_absolute",
                  [](Application&, const Invocation& call) -> Result<Reply> {
                      auto path = PELORIN_TRY(CommandArgs(call).required<std::string>("path"));
                      return nlohmann::json(path_is_absolute(path));
                  }),
    });
}

Plugin make_path_command_set() {
    // APPDIR is the program's as it started, whatever the process's environment later:
    // this first read fixes it, and its value is not needed yet.
    (void)appdir_at_start();
    return table_command_set("path", make_path_commands(), {},
                             PageScript{bridge::path_set_page_script(), true});
}

}  // namespace pelorin::commands

// What becomes of the main window's downloads: where a file is stored, and whether a
// finished file is opened with its default application or shown in the file manager.
// No GTK; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "desktop/launcher.h"

namespace pelorin {

// Files with these extensions (compared after ASCII lower-casing, without the dot)
// could run code when opened, so they are shown in the file manager instead.
inline constexpr std::array<std::string_view, 24> RISKY_EXTENSIONS{
    "js",  "sh",  "py",  "pl",  "rb",  "exe", "msi", "bat", "cmd", "com",  "scr",     "ps1",
    "vbs", "jar", "run", "bin", "deb", "rpm", "apk", "dmg", "pkg", "bash", "desktop", "appimage",
};

// True when the download's address has a query pair, decoded as
// application/x-www-form-urlencoded, named "save" with the value "1": the web
// application asks for the file to be shown rather than opened.
bool asks_to_reveal(std::string_view download_url);

// The extension of a path's last component: the text after its last ".", provided
// that the "." is not the component's first character. nullopt when there is no such
// dot, or the last component is not an ordinary name (the root, ".."). Trailing "/"
// and "." components are not names and are passed over.
std::optional<std::string_view> path_extension(std::string_view path);

bool has_risky_extension(std::string_view path);

enum class FinishedDownloadAction { reveal, open };

// Reveal on request (asks_to_reveal) or for a risky extension, else open.
FinishedDownloadAction finished_download_action(std::string_view download_url,
                                                std::string_view final_path);

// The finished stage of a download: nothing for a failed or cancelled one or one
// without a final path. Otherwise the file is revealed (once it resolves to an
// absolute path with links resolved; a file that is gone is left alone) or opened
// with its default application; neither waits, the rest runs on the main loop. Either
// counts as a launch of the outside launch gate: without `user_gesture` it may be
// dropped with a line on standard error, the file staying where it was stored.
// Failures of the desktop are dropped; `done`, when given, gets the outcome once it is
// known (success when nothing was started). Main thread.
void handle_finished_download(std::string_view download_url,
                              const std::optional<std::string>& final_path, bool succeeded,
                              bool user_gesture, desktop::LaunchDone done = {});

// A server-suggested file name made safe to create inside the download folder: every
// "/" (and every control character) becomes "_", so the name is one component; the
// empty name and names of dots alone ("." and ".." among them) become "download".
// Everything else, a leading dot included, is kept.
std::string sanitize_download_name(std::string_view suggested);

// The longest file name the download folder takes: the web engine's partial file, the
// name with ".wkdownload", must fit the file systems' limit of 255 bytes as well.
inline constexpr std::size_t kMaxDownloadNameBytes = 255 - std::string_view(".wkdownload").size();

// The name tried for a download as the `number`th: 0 is the name itself, any other
// number goes as " (N)" before the extension, the extension being everything from the
// first "." on: ("report.pdf", 1) -> "report (1).pdf", ("a.tar.gz", 2) ->
// "a (2).tar.gz". The name is shortened when it would be longer than
// kMaxDownloadNameBytes: the extension (from the first ".") and the number are kept and
// the stem is cut at the end of a UTF-8 character. An extension too long to keep whole
// gives way to the one after the last "."; a name without any that fits is cut as a
// whole, before the number.
std::string download_name_candidate(std::string_view name, unsigned number);

// The destination of a new download: `folder` joined with the sanitised name, or with
// the first numbered name (1, 2, ...) that no entry of the folder has, each as
// download_name_candidate makes it. A name whose
// partial file (the name with ".wkdownload", which the web engine writes first) exists
// counts as taken too, since the engine would move or delete that file. The file is
// created empty at once (exclusively, never through a link), so two downloads of the
// same name never get the same path; the download then writes over that file.
// Fails with the system's reason when the folder cannot take the file.
[[nodiscard]] Result<std::string> claim_download_path(std::string_view folder,
                                                      std::string_view suggested_name);

// claim_download_path in the user's download folder (else the current directory),
// made first (with its parents) when it is missing; nullopt when no path can be
// claimed, and the download must then be cancelled.
std::optional<std::string> download_destination(std::string_view suggested_name);

}  // namespace pelorin

// What becomes of the main window's downloads: where a file is stored, and whether a
// finished file is opened with its default application or shown in the file manager.
// No GTK; safe from any thread.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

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
// without a final path; otherwise the file is revealed (once it resolves to an
// absolute path with links resolved; a file that is gone is left alone) or opened
// with its default application. Failures of the desktop are dropped. Blocks until the
// file manager has answered (at most about 13 seconds): never call it on the main loop.
void handle_finished_download(std::string_view download_url,
                              const std::optional<std::string>& final_path, bool succeeded);

// A server-suggested file name made safe to create inside the download folder: every
// "/" (and every control character) becomes "_", so the name is one component; the
// empty name and names of dots alone ("." and ".." among them) become "download".
// Everything else, a leading dot included, is kept.
std::string sanitize_download_name(std::string_view suggested);

// `name` with " (N)" before its extension, the extension being everything from the
// first "." on: ("report.pdf", 1) -> "report (1).pdf", ("a.tar.gz", 2) -> "a (2).tar.gz".
std::string numbered_download_name(std::string_view name, unsigned number);

// The destination of a new download: `folder` joined with the sanitised name, or with
// the first numbered name (1, 2, ...) that no entry of the folder has. A name whose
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

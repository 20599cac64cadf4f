#include "shell/download_policy.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <memory>

#include "base/owner.h"
#include "desktop/environment.h"
#include "desktop/file_manager.h"
#include "desktop/launcher.h"
#include "desktop/xdg_dirs.h"
#include "shell/launch_gate.h"
#include "url/url.h"

namespace pelorin {

namespace {

// Enough for any folder a person keeps; past it something is wrong with the folder.
constexpr unsigned kMaxNumberedName = 100000;

// The web engine writes a download to this name beside its destination and renames it
// over the destination at the end. A file already there is moved aside (to the same
// name with "~") or deleted when the download fails, so a name is free only when this
// one is free as well.
constexpr std::string_view kEnginePartialSuffix = ".wkdownload";

// rwxr-xr-x less the umask, as the user's other folders usually are.
constexpr mode_t kDownloadFolderMode = 0755;

bool entry_exists(const std::string& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0;
}

std::string ascii_lower(std::string_view text) {
    std::string lower(text);
    std::ranges::transform(lower, lower.begin(), [](char c) {
        return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    });
    return lower;
}

// The last ordinary component of a path, as path libraries read it: empty and "."
// components are no names; the root and ".." are not ordinary names.
std::optional<std::string_view> last_name(std::string_view path) {
    while (!path.empty()) {
        const auto slash = path.rfind('/');
        const auto component = slash == std::string_view::npos ? path : path.substr(slash + 1);
        if (component.empty() || component == ".") {
            if (slash == std::string_view::npos) {
                return std::nullopt;
            }
            path = path.substr(0, slash);
            continue;
        }
        if (component == "..") {
            return std::nullopt;
        }
        return component;
    }
    return std::nullopt;
}

std::optional<std::string> canonical_path(const std::string& path) {
    Owner<char, std::free> resolved(realpath(path.c_str(), nullptr));
    if (!resolved) {
        return std::nullopt;
    }
    return std::string(resolved.get());
}

}  // namespace

bool asks_to_reveal(std::string_view download_url) {
    const auto address = url::Url::parse(download_url);
    if (!address) {
        return false;
    }
    const auto query = address->query();
    if (!query) {
        return false;
    }
    return std::ranges::any_of(url::parse_form_urlencoded(*query), [](const auto& pair) {
        return pair.first == "save" && pair.second == "1";
    });
}

std::optional<std::string_view> path_extension(std::string_view path) {
    const auto name = last_name(path);
    if (!name) {
        return std::nullopt;
    }
    const auto dot = name->rfind('.');
    if (dot == std::string_view::npos || dot == 0) {
        return std::nullopt;
    }
    return name->substr(dot + 1);
}

bool has_risky_extension(std::string_view path) {
    const auto extension = path_extension(path);
    if (!extension || extension->empty() ||
        !g_utf8_validate(extension->data(), static_cast<gssize>(extension->size()), nullptr)) {
        return false;
    }
    const auto lower = ascii_lower(*extension);
    return std::ranges::find(RISKY_EXTENSIONS, lower) != RISKY_EXTENSIONS.end();
}

FinishedDownloadAction finished_download_action(std::string_view download_url,
                                                std::string_view final_path) {
    if (asks_to_reveal(download_url) || has_risky_extension(final_path)) {
        return FinishedDownloadAction::reveal;
    }
    return FinishedDownloadAction::open;
}

void handle_finished_download(std::string_view download_url,
                              const std::optional<std::string>& final_path, bool succeeded,
                              bool user_gesture, desktop::LaunchDone done) {
    const auto nothing_started = [&done] {
        if (done) {
            done({});
        }
    };
    if (!succeeded || !final_path || !admit_outside_launch(user_gesture, *final_path)) {
        nothing_started();
        return;
    }
    // A desktop that cannot show or open the file gets no word from us: the download
    // stays where it was stored, which is all the user can be told anyway.
    switch (finished_download_action(download_url, *final_path)) {
        case FinishedDownloadAction::reveal:
            if (const auto absolute = canonical_path(*final_path)) {
                desktop::reveal_in_file_manager_async({*absolute}, desktop::Environment::current(),
                                                      std::move(done));
            } else {
                nothing_started();
            }
            return;
        case FinishedDownloadAction::open:
            desktop::open_path_with_default_app(desktop::to_utf8_lossy(*final_path),
                                                std::move(done));
            return;
    }
}

std::string sanitize_download_name(std::string_view suggested) {
    std::string name(suggested);
    for (char& c : name) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '/' || byte < 0x20 || byte == 0x7F) {
            c = '_';
        }
    }
    // "." and ".." are the folder and its parent, and a name of dots alone is no name
    // a person gave; "" has nothing to create.
    if (name.find_first_not_of('.') == std::string::npos) {
        return "download";
    }
    return name;
}

namespace {

// The longest prefix of `text` that is at most `bytes` long and does not end inside a
// UTF-8 character.
std::string_view cut_at_character(std::string_view text, std::size_t bytes) {
    if (text.size() <= bytes) {
        return text;
    }
    std::size_t end = bytes;
    while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) {
        --end;
    }
    return text.substr(0, end);
}

// A stem cut this short still keeps at least one character of any size.
constexpr std::size_t kShortestStem = 4;

}  // namespace

std::string download_name_candidate(std::string_view name, unsigned number) {
    const std::string numbering = number == 0 ? std::string() : fmt::format(" ({})", number);
    const auto fit = [&](std::string_view stem, std::string_view extension) {
        const auto room = kMaxDownloadNameBytes - numbering.size() - extension.size();
        return fmt::format("{}{}{}", cut_at_character(stem, room), numbering, extension);
    };
    const auto first_dot = name.find('.');
    const auto stem = name.substr(0, first_dot);
    const auto extension =
        first_dot == std::string_view::npos ? std::string_view() : name.substr(first_dot);
    if (numbering.size() + extension.size() + kShortestStem <= kMaxDownloadNameBytes) {
        return fit(stem, extension);
    }
    const auto last_dot = name.rfind('.');
    if (last_dot != std::string_view::npos && last_dot > 0 &&
        numbering.size() + (name.size() - last_dot) + kShortestStem <= kMaxDownloadNameBytes) {
        return fit(name.substr(0, last_dot), name.substr(last_dot));
    }
    return fit(name, {});
}

Result<std::string> claim_download_path(std::string_view folder, std::string_view suggested_name) {
    const std::string name = sanitize_download_name(suggested_name);
    for (unsigned number = 0; number <= kMaxNumberedName; ++number) {
        const std::string candidate =
            desktop::join_path(folder, download_name_candidate(name, number));
        if (entry_exists(candidate + std::string(kEnginePartialSuffix))) {
            continue;
        }
        const int fd =
            open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            close(fd);
            return candidate;
        }
        if (errno != EEXIST) {
            return failf("{}: {}", candidate, g_strerror(errno));
        }
    }
    return failf("{}: no free name for {}", folder, name);
}

std::optional<std::string> download_destination(std::string_view suggested_name) {
    const auto folder = desktop::download_directory(desktop::Environment::current());
    if (!folder) {
        return std::nullopt;
    }
    // A configured folder that is missing is made, as browsers do. When that fails the
    // claim below fails with it.
    static_cast<void>(g_mkdir_with_parents(folder->c_str(), kDownloadFolderMode));
    auto path = claim_download_path(*folder, suggested_name);
    if (!path) {
        return std::nullopt;
    }
    return std::move(*path);
}

}  // namespace pelorin

// Link-scheme registration, the link commands and start at login against the desktop's
// real tools: xdg-mime, update-desktop-database and desktop-file-validate from Debian's
// xdg-utils and desktop-file-utils, and GLib's desktop-entry launcher. HOME and the XDG
// folders point into a temporary folder; the program file is a real executable, as
// xdg-mime trusts mimeapps.list only for an entry whose program exists.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "desktop/autostart.h"
#include "desktop/link_registration.h"
#include "private_home.h"
#include "test_support.h"

namespace pelorin::links_test {
namespace {

using desktop::Environment;

// The desktop's launcher (GIO) runs in this process too: it keeps its files in a home
// of the test's own, made before anything reads HOME.
const test_support::PrivateHome private_home;
using desktop::LinkHandlerProgram;

// The script writes its argument vector to a .tmp file and then renames it into place. launch()
// polls only for the final name to exist, so it never reads a file that is half written. $0 comes
// first, so the program's own path is the first line.
constexpr std::string_view kRecorder =
    "#!/bin/sh\n"
    "# Records its argument vector, one per line, for the launch tests.\n"
    "printf '%s\\n' \"$0\" \"$@\" > \"$LINKS_RECORD.tmp\" && mv \"$LINKS_RECORD.tmp\" "
    "\"$LINKS_RECORD\"\n";

// Passes everything on to the real tool after noting the call.
std::string tracing_wrapper(std::string_view tool) {
    // A script that appends one line, the tool name followed by its arguments, to $LINKS_TRACE and
    // then execs the real tool from /usr/bin. For xdg-mime the trace gets, for example, "xdg-mime
    // default pelorin-desktop-handler.desktop x-scheme-handler/pelorin".
    return fmt::format(
        "#!/bin/sh\nprintf '%s\\n' \"{0} $*\" >> \"$LINKS_TRACE\"\nexec /usr/bin/{0} \"$@\"\n",
        tool);
}

// Every test gets its own temporary root, which holds the home folder, the program file, the
// tracing wrappers, the trace and the launch record.
class Registration : public ::testing::Test {
protected:
    void SetUp() override {
        // The program file has to exist and be executable. The recorder script serves as that
        // program, so the launch tests can also see which arguments it receives.
        write_whole(m_program, kRecorder,
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                        fs::perms::others_read | fs::perms::others_exec);
        // Only these two tools are wrapped. desktop-file-validate runs unwrapped, so validates()
        // leaves no line in the trace.
        for (const auto tool : {"xdg-mime", "update-desktop-database"}) {
            write_whole(m_root / (std::string("trace/") + tool), tracing_wrapper(tool),
                        fs::perms::owner_all);
        }
        // XDG_DATA_DIRS and XDG_CONFIG_DIRS point at these empty folders, so nothing under the
        // machine's own system folders takes part in the results.
        fs::create_directories(m_root / "system-data");
        fs::create_directories(m_root / "system-config");
        // The wrapper folder comes first on PATH, so the functions under test reach the tracing
        // wrappers before the real tools in /usr/bin.
        m_env = Environment::from({
            {"HOME", m_home},
            {"PATH", (m_root / "trace") + ":/usr/bin:/bin"},
            {"XDG_DATA_DIRS", m_root / "system-data"},
            {"XDG_CONFIG_DIRS", m_root / "system-config"},
            {"LINKS_TRACE", m_trace},
            {"LINKS_RECORD", m_record},
        });
    }

    // No AppImage path is given, so the Exec line names m_program itself.
    LinkHandlerProgram program() const { return {m_program, std::nullopt, "Pelorin"}; }
    std::string applications() const { return m_home + "/.local/share/applications"; }
    // The entry's file name comes from the program file's name: "pelorin-desktop" gives
    // "pelorin-desktop-handler.desktop".
    std::string entry_path() const { return applications() + "/pelorin-desktop-handler.desktop"; }
    std::string trace() const { return read_whole(m_trace); }
    std::string mimeapps() const { return m_home + "/.config/mimeapps.list"; }
    // The trace expected when both tools ran: the database update first, then xdg-mime making the
    // entry the default.
    std::string tools_ran() const {
        return "update-desktop-database " + applications() +
               "\nxdg-mime default pelorin-desktop-handler.desktop x-scheme-handler/pelorin\n";
    }

    bool validates(const std::string& path) const {
        return desktop::run_tool("desktop-file-validate", {path}, m_env).succeeded();
    }

    // A PATH of links to every program of /usr/bin except `hidden`.
    std::string path_without(std::string_view hidden) const {
        // The folder becomes the entire PATH, so `hidden` cannot be found anywhere while every
        // other program in /usr/bin still can.
        const std::string bin = m_root / fmt::format("without-{}", hidden);
        fs::create_directories(bin);
        for (const auto& item : fs::directory_iterator("/usr/bin")) {
            if (item.path().filename() != hidden) {
                fs::create_symlink(item.path(), fs::path(bin) / item.path().filename());
            }
        }
        return bin;
    }

    // Launches a desktop entry as the desktop does and returns the argument vector
    // that the program received.
    std::vector<std::string> launch(const std::string& entry, const char* uri) {
        // The old record is removed first, so the wait below cannot return early on an earlier
        // launch's file.
        std::error_code ignored;
        fs::remove(m_record, ignored);
        GObjectPtr<GDesktopAppInfo> info(g_desktop_app_info_new_from_filename(entry.c_str()));
        EXPECT_NE(info, nullptr);
        if (!info) {
            return {};
        }
        // A null uri gives an empty list, which is how the autostart entry is launched, with no
        // link passed.
        GList* uris = uri != nullptr ? g_list_append(nullptr, const_cast<char*>(uri)) : nullptr;
        GObjectPtr<GAppLaunchContext> context(g_app_launch_context_new());
        // Entries are "NAME=value" strings split at the first '='. This hands the child
        // LINKS_RECORD, so the recorder knows where to write.
        for (const auto& variable : m_env.entries()) {
            const auto equals = variable.find('=');
            g_app_launch_context_setenv(context.get(), variable.substr(0, equals).c_str(),
                                        variable.substr(equals + 1).c_str());
        }
        GError* raw = nullptr;
        const gboolean launched =
            g_app_info_launch_uris(G_APP_INFO(info.get()), uris, context.get(), &raw);
        GErrorPtr error(raw);
        g_list_free(uris);
        EXPECT_TRUE(launched) << (error ? error->message : "");
        // Waits at most 500 times 10 ms, about 5 s, for the recorder's rename; on timeout the
        // record is read as empty.
        for (int i = 0; i < 500 && !fs::exists(m_record); ++i) {
            std::this_thread::sleep_for(10ms);
        }
        std::vector<std::string> argv;
        std::istringstream lines(read_whole(m_record));
        for (std::string line; std::getline(lines, line);) {
            argv.push_back(line);
        }
        return argv;
    }

    // Declared first, because the members below are initialised from m_root and members are
    // initialised in declaration order.
    TempFolder m_root;
    std::string m_home = m_root / "home";
    std::string m_program = m_root / "bin/pelorin-desktop";
    std::string m_trace = m_root / "trace.log";
    std::string m_record = m_root / "record.txt";
    Environment m_env;
};

// A fresh account gets exactly seven lines, with the program path in double quotes in front of %u.
// The trace also pins the order: the database update runs before xdg-mime.
TEST_F(Registration, FreshAccountGetsTheSevenLinesAndTheToolsRunInOrder) {
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
    EXPECT_EQ(read_whole(entry_path()),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pelorin\n"
              "Exec=\"" +
                  m_program +
                  "\" %u\n"
                  "Terminal=false\n"
                  "MimeType=x-scheme-handler/pelorin\n"
                  "NoDisplay=true\n");
    EXPECT_EQ(trace(),
              "update-desktop-database " + applications() +
                  "\nxdg-mime default pelorin-desktop-handler.desktop x-scheme-handler/pelorin\n");
    EXPECT_TRUE(validates(entry_path()));
    EXPECT_NE(read_whole(m_home + "/.config/mimeapps.list")
                  .find("x-scheme-handler/pelorin=pelorin-desktop-handler.desktop"),
              std::string::npos);
    // The answer is per scheme: a scheme that was never registered is reported as false, not as an
    // error.
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin", m_env), true);
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin-other", m_env), false);
}

// An absolute XDG_DATA_HOME moves the entry. A relative or empty one is ignored, and
// ~/.local/share/applications is used. mimeinfo.cache appearing in the same folder shows that
// update-desktop-database ran on that folder.
TEST_F(Registration, XdgDataHomeDecidesTheFolderOnlyWhenAbsolute) {
    struct Row {
        const char* name;
        std::string value;
        std::string folder;
    };
    const std::array rows{
        Row{"absolute", m_root / "data", m_root / "data/applications"},
        Row{"relative", "data", applications()},
        Row{"empty", "", applications()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A copy per row, so one row's XDG_DATA_HOME does not reach the next row.
        auto env = m_env;
        env.set("XDG_DATA_HOME", row.value);
        ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", env)), "ok");
        EXPECT_TRUE(fs::exists(row.folder + "/pelorin-desktop-handler.desktop"));
        EXPECT_TRUE(fs::exists(row.folder + "/mimeinfo.cache"));
    }
}

TEST_F(Registration, AnExistingEntryIsUpdatedByTheRules) {
    const std::string exec = "Exec=\"" + m_program + "\" %u";
    struct Row {
        const char* name;
        std::string before;
        std::string after;  // empty: the file must stay exactly as it was
    };
    // Traced through the rows: the own type goes in front of any existing MimeType list, empty
    // pieces are dropped and a ';' ends the list; the comparison is case-sensitive, so a
    // differently cased type stays as well; Exec is replaced and moved to the end of its section,
    // and other sections are kept; a file with no Desktop Entry section stays as it is.
    const std::array rows{
        Row{"own entry unchanged is not rewritten",
            "# a comment a rewrite would drop\n[Desktop Entry]\nType=Application\nName=Pelorin\n" +
                exec + "\nTerminal=false\nMimeType=x-scheme-handler/pelorin\nNoDisplay=true\n",
            ""},
        Row{"type added in front of the old list, empty pieces dropped",
            "[Desktop Entry]\nType=Application\nName=P\nMimeType=text/html;;image/png\n" + exec +
                "\n",
            "[Desktop Entry]\nType=Application\nName=P\n" + exec +
                "\nMimeType=x-scheme-handler/pelorin;text/html;image/png;\n"},
        Row{"missing MimeType", "[Desktop Entry]\nType=Application\nName=P\n" + exec + "\n",
            "[Desktop Entry]\nType=Application\nName=P\n" + exec +
                "\nMimeType=x-scheme-handler/pelorin;\n"},
        Row{"letter case counts",
            "[Desktop Entry]\nType=Application\nName=P\nMimeType=X-Scheme-Handler/pelorin;\n" +
                exec + "\n",
            "[Desktop Entry]\nType=Application\nName=P\n" + exec +
                "\nMimeType=x-scheme-handler/pelorin;X-Scheme-Handler/pelorin;\n"},
        Row{"old Exec replaced and moved last, other sections kept",
            "[Desktop Entry]\nType=Application\nExec=/old/place %u\nName=P\nActions=new;\n"
            "MimeType=x-scheme-handler/pelorin;\n\n"
            "[Desktop Action new]\nName=New\nExec=/old/place --new\n",
            "[Desktop "
            "Entry]\nType=Application\nName=P\nActions=new;\nMimeType=x-scheme-handler/pelorin;\n" +
                exec + "\n\n[Desktop Action new]\nName=New\nExec=/old/place --new\n"},
        Row{"no Desktop Entry section: left alone", "[Something Else]\nName=P\n", ""},
        Row{"not a desktop entry: replaced by the seven lines", "this is not\nan entry\n",
            "[Desktop Entry]\nType=Application\nName=Pelorin\n" + exec +
                "\nTerminal=false\nMimeType=x-scheme-handler/pelorin\nNoDisplay=true\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_whole(entry_path(), row.before);
        std::error_code ignored;
        // The trace is cleared for each row, so the comparison below sees only this row's run.
        fs::remove(m_trace, ignored);
        // Without a default line, so that xdg-mime runs each time.
        fs::remove(mimeapps(), ignored);
        ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
        // An empty `after` means the file must keep its exact bytes, including comments.
        EXPECT_EQ(read_whole(entry_path()), row.after.empty() ? row.before : row.after);
        EXPECT_EQ(
            trace(),
            "update-desktop-database " + applications() +
                "\nxdg-mime default pelorin-desktop-handler.desktop x-scheme-handler/pelorin\n");
        // Only rewritten entries are validated; files left unchanged, such as the one with only
        // [Something Else], are not checked.
        if (!row.after.empty()) {
            EXPECT_TRUE(validates(entry_path()));
        }
    }
}

// xdg-mime writes a new plain file over mimeapps.list whenever it runs; a list that
// names the entry as the default already is not handed to it, and stays a link to the
// user's own copy, with its mode and its bytes. Any other list is.
TEST_F(Registration, AListThatNamesTheEntryAlreadyIsLeftAlone) {
    // The first registration creates the entry. Each row then puts a symbolic link to a file of
    // the user's own in place of mimeapps.list.
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
    const std::string dotfiles = m_root / "dotfiles/mimeapps.list";
    // Spaces around the key and the '=', and a trailing ';', still count as naming the entry as
    // the default.
    const std::string naming =
        "# mine\n[Default Applications]\n"
        " x-scheme-handler/pelorin = pelorin-desktop-handler.desktop;\n";
    struct Row {
        const char* name;
        std::string text;
        bool left_alone;
    };
    const std::array rows{
        Row{"names the entry", naming, true},
        Row{"names another first",
            "[Default Applications]\nx-scheme-handler/pelorin=other.desktop;"
            "pelorin-desktop-handler.desktop\n",
            false},
        Row{"names it only as an association",
            "[Added Associations]\nx-scheme-handler/pelorin=pelorin-desktop-handler.desktop\n",
            false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        write_whole(dotfiles, row.text);
        // An unusual mode and an mtime a day old let the checks below prove that the file was
        // neither rewritten nor touched.
        fs::permissions(dotfiles, fs::perms::owner_read | fs::perms::owner_write);
        fs::remove(mimeapps());
        fs::create_symlink(dotfiles, mimeapps());
        std::error_code ignored;
        fs::remove(m_trace, ignored);
        const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
        fs::last_write_time(dotfiles, long_ago);

        ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
        // When the list already names the entry, only the database update runs; otherwise xdg-mime
        // runs as well.
        EXPECT_EQ(trace(), row.left_alone ? "update-desktop-database " + applications() + "\n"
                                          : tools_ran());
        EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin", m_env), true);
        // For these rows xdg-mime wrote a plain file in place of the link, so the link checks do
        // not apply.
        if (!row.left_alone) {
            continue;
        }
        EXPECT_TRUE(fs::is_symlink(mimeapps()));
        EXPECT_EQ(read_whole(dotfiles), row.text);
        EXPECT_EQ(fs::status(dotfiles).permissions(),
                  fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(fs::last_write_time(dotfiles), long_ago);
    }
}

// xdg-mime ends with success when it cannot write mimeapps.list: the registration reads
// the list back and fails with a text that says so.
TEST_F(Registration, AListThatCannotBeWrittenFailsTheRegistration) {
    const std::string expected_start =
        "`xdg-mime` could not make pelorin-desktop-handler.desktop the default for "
        "x-scheme-handler/pelorin: " +
        mimeapps();
    struct Row {
        const char* name;
        std::function<void()> make;
        std::string error_end;
    };
    // For the dangling link, xdg-mime ends with success, but the list read back does not name the
    // entry. For the link loop, reading the list back fails with the system's text for too many
    // links.
    const std::array rows{
        Row{"dangling link into a missing folder",
            [&] { fs::create_symlink(m_root / "gone/mimeapps.list", mimeapps()); },
            " does not name it"},
        Row{"link loop",
            [&] {
                fs::create_symlink(m_home + "/.config/loop", mimeapps());
                fs::create_symlink(mimeapps(), m_home + "/.config/loop");
            },
            ": Too many levels of symbolic links"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // A fresh .config folder for each row, so the previous row's links are gone.
        fs::remove_all(m_home + "/.config");
        fs::create_directories(m_home + "/.config");
        row.make();
        const auto status = desktop::register_link_scheme(program(), "pelorin", m_env);
        ASSERT_FALSE(status.has_value());
        EXPECT_EQ(status.error().message, expected_start + row.error_end);
        // Both tools ran, so the failure is found only when the list is read back after xdg-mime.
        EXPECT_EQ(trace(), tools_ran());
        // Removed without an error code, which would throw if the file were missing; both tools
        // ran, so the trace exists here.
        fs::remove(m_trace);
    }
}

TEST_F(Registration, AppImageNamesTheCommandAndTheProgramFileNamesTheEntry) {
    const std::string appimage = m_root / "opt/x/app.AppImage";
    write_whole(appimage, "", fs::perms::owner_all);
    ASSERT_EQ(
        outcome(desktop::register_link_scheme({m_program, appimage, "Pelorin"}, "pelorin", m_env)),
        "ok");
    EXPECT_NE(read_whole(entry_path()).find("\nExec=\"" + appimage + "\" %u\n"), std::string::npos);
}

TEST_F(Registration, AnotherSchemeJoinsTheSameEntry) {
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "mailto", m_env)), "ok");
    const std::string entry = read_whole(entry_path());
    EXPECT_NE(entry.find("\nMimeType=x-scheme-handler/mailto;x-scheme-handler/pelorin;\n"),
              std::string::npos);
    EXPECT_TRUE(validates(entry_path()));
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "mailto", m_env), true);
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin", m_env), true);
}

// The steps depend on their order. The first step still runs xdg-mime, which leaves a list that
// names the entry. The second step relies on that list. The third step removes it so that xdg-mime
// is needed again. The last two steps use m_env, which has the full PATH.
TEST_F(Registration, MissingAndFailingTools) {
    // update-desktop-database absent: fine.
    auto env = m_env;
    env.set("PATH", path_without("update-desktop-database"));
    EXPECT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", env)), "ok");

    // xdg-mime absent while mimeapps.list names the entry already: it is not needed.
    env.set("PATH", path_without("xdg-mime"));
    EXPECT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", env)), "ok");

    // xdg-mime absent and needed: the system's text, and the entry stays.
    fs::remove_all(applications());
    fs::remove(mimeapps());
    const auto missing = desktop::register_link_scheme(program(), "pelorin", env);
    ASSERT_FALSE(missing.has_value());
    // The system's text for a program that cannot be found is passed on unchanged. The entry
    // written before xdg-mime is not removed.
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_TRUE(fs::exists(entry_path()));
    const auto query = desktop::is_link_scheme_registered(m_program, "pelorin", env);
    ASSERT_FALSE(query.has_value());
    EXPECT_EQ(query.error().message, "No such file or directory");

    // update-desktop-database cannot write its cache.
    fs::remove(applications() + "/mimeinfo.cache");
    // A folder where the cache file belongs makes update-desktop-database exit with status 1.
    fs::create_directories(applications() + "/mimeinfo.cache");
    const auto database = desktop::register_link_scheme(program(), "pelorin", m_env);
    ASSERT_FALSE(database.has_value());
    EXPECT_EQ(database.error().message,
              "OS command `update-desktop-database` failed: exit status: 1");
    fs::remove_all(applications() + "/mimeinfo.cache");

    // xdg-mime refuses a file name that looks like an option.
    const std::string dashed = m_root / "bin/-pelorin";
    // The entry for "-pelorin" is named "-pelorin-handler.desktop" and is written before xdg-mime
    // refuses that name.
    write_whole(dashed, kRecorder, fs::perms::owner_all);
    const auto refused =
        desktop::register_link_scheme({dashed, std::nullopt, "Pelorin"}, "pelorin", m_env);
    ASSERT_FALSE(refused.has_value());
    EXPECT_EQ(refused.error().message, "OS command `xdg-mime` failed: exit status: 1");
    EXPECT_TRUE(fs::exists(applications() + "/-pelorin-handler.desktop"));
}

TEST_F(Registration, UnwritableFolderReportsTheSystemsText) {
    // A plain file where ~/.local/share belongs makes creating the applications folder fail.
    // Nothing is run after that, so the trace stays empty.
    write_whole(m_home + "/.local/share", "a file where a folder belongs");
    const auto status = desktop::register_link_scheme(program(), "pelorin", m_env);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "Not a directory");
    EXPECT_EQ(trace(), "");
}

// Debian's xdg-mime never answers a query with status 4 or with padded output on its
// generic path, so these rows use a stand-in script for it; every other test of the
// query runs the real tool.
TEST_F(Registration, QueryAnswerRules) {
    // Rules for the query answer: exit status 4 means no; any other failure, a signal included, is
    // an error with its exit text; only the first line of the output counts, trimmed of spaces and
    // CR, and it must equal the entry name exactly.
    struct Row {
        const char* name;
        std::string script_body;
        std::optional<bool> answer;  // nullopt: an error
        std::string error;
    };
    const std::array rows{
        Row{"status 4 is no", "exit 4", false, ""},
        Row{"other status is an error", "exit 2", std::nullopt,
            "OS command `xdg-mime` failed: exit status: 2"},
        Row{"signal is an error", "kill -TERM $$", std::nullopt,
            "OS command `xdg-mime` failed: signal: 15 (SIGTERM)"},
        Row{"surrounding white space and CR",
            "printf '  pelorin-desktop-handler.desktop \\r\\nx\\n'", true, ""},
        Row{"only the first line counts",
            "printf 'other.desktop\\npelorin-desktop-handler.desktop\\n'", false, ""},
        Row{"partial match", "printf 'pelorin-desktop-handler.desktop.bak\\n'", false, ""},
        Row{"empty output", "true", false, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each row gets its own folder, named by its index (fake-0, fake-1, ...), so no row reuses
        // another row's script.
        const std::string bin = m_root / fmt::format("fake-{}", &row - rows.data());
        write_whole(bin + "/xdg-mime", "#!/bin/sh\n" + row.script_body + "\n",
                    fs::perms::owner_all);
        auto env = m_env;
        env.set("PATH", bin + ":/usr/bin:/bin");
        const auto answer = desktop::is_link_scheme_registered(m_program, "pelorin", env);
        if (row.answer) {
            EXPECT_EQ(answer, *row.answer);
        } else {
            ASSERT_FALSE(answer.has_value());
            EXPECT_EQ(answer.error().message, row.error);
        }
    }
}

// other.desktop runs the same program, yet the answer is false, so the query goes by the entry's
// name and not by its Exec line.
TEST_F(Registration, AnotherDefaultHandlerIsNotUs) {
    write_whole(m_home + "/.local/share/applications/other.desktop",
                "[Desktop Entry]\nType=Application\nName=Other\nExec=" + m_program +
                    " %u\nMimeType=x-scheme-handler/pelorin;\n");
    ASSERT_TRUE(desktop::run_tool("xdg-mime",
                                  {"default", "other.desktop", "x-scheme-handler/pelorin"}, m_env)
                    .succeeded());
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin", m_env), false);
    // No handler at all: xdg-mime ends with 0 and says nothing.
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "nothing", m_env), false);
}

// The extra Added Associations line lists another entry next to ours. Unregistering pelorin must
// take ours out of it, keep other.desktop, leave mailto untouched, drop pelorin from MimeType and
// from the rebuilt cache. Unregistering mailto then removes the MimeType line entirely, and the
// entry still validates.
TEST_F(Registration, UnregisterUndoesTheRegistration) {
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "pelorin", m_env)), "ok");
    ASSERT_EQ(outcome(desktop::register_link_scheme(program(), "mailto", m_env)), "ok");
    const std::string mimeapps = m_home + "/.config/mimeapps.list";
    write_whole(mimeapps, read_whole(mimeapps) +
                              "\n[Added "
                              "Associations]\nx-scheme-handler/"
                              "pelorin=other.desktop;pelorin-desktop-handler.desktop;\n");

    ASSERT_EQ(outcome(desktop::unregister_link_scheme(m_program, "pelorin", m_env)), "ok");
    const std::string list = read_whole(mimeapps);
    EXPECT_EQ(list.find("x-scheme-handler/pelorin=pelorin-desktop-handler.desktop"),
              std::string::npos);
    EXPECT_NE(list.find("\nx-scheme-handler/pelorin=other.desktop\n"), std::string::npos);
    EXPECT_NE(list.find("x-scheme-handler/mailto=pelorin-desktop-handler.desktop"),
              std::string::npos);
    EXPECT_NE(read_whole(entry_path()).find("\nMimeType=x-scheme-handler/mailto;\n"),
              std::string::npos);
    EXPECT_EQ(read_whole(applications() + "/mimeinfo.cache").find("x-scheme-handler/pelorin="),
              std::string::npos);
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "pelorin", m_env), false);
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "mailto", m_env), true);

    ASSERT_EQ(outcome(desktop::unregister_link_scheme(m_program, "mailto", m_env)), "ok");
    EXPECT_EQ(read_whole(entry_path()).find("MimeType"), std::string::npos);
    EXPECT_TRUE(validates(entry_path()));
    EXPECT_EQ(desktop::is_link_scheme_registered(m_program, "mailto", m_env), false);
}

// Our entry appears only under another section name, so neither the bytes nor the mtime may
// change, and no tool runs.
TEST_F(Registration, UnregisterTouchesNothingThatDoesNotNameUs) {
    const std::string mimeapps = m_home + "/.config/mimeapps.list";
    const std::string list =
        "[Default Applications]\nx-scheme-handler/pelorin=other.desktop\n"
        "[Other]\nx-scheme-handler/pelorin=pelorin-desktop-handler.desktop\n";
    write_whole(mimeapps, list);
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::hours(24);
    fs::last_write_time(mimeapps, long_ago);
    ASSERT_EQ(outcome(desktop::unregister_link_scheme(m_program, "pelorin", m_env)), "ok");
    EXPECT_EQ(fs::last_write_time(mimeapps), long_ago);
    EXPECT_EQ(read_whole(mimeapps), list);
    EXPECT_EQ(trace(), "");

    // Nothing there at all: nothing to do.
    fs::remove(mimeapps);
    EXPECT_EQ(outcome(desktop::unregister_link_scheme(m_program, "pelorin", m_env)), "ok");
    EXPECT_EQ(trace(), "");

    // A folder at the list's path cannot be read, and the system's text is passed on.
    fs::create_directories(mimeapps);
    const auto unreadable = desktop::unregister_link_scheme(m_program, "pelorin", m_env);
    ASSERT_FALSE(unreadable.has_value());
    EXPECT_EQ(unreadable.error().message, "Is a directory");
}

// The desktop must read back exactly the program path, whatever characters it holds.
// ("%", written as "%%" as the format asks, is left out: GLib checks that the program
// exists before it undoes "%%", so it cannot load such an entry either way.)
TEST_F(Registration, EntriesLaunchTheProgramAtAnAwkwardPath) {
    // The folder names hold a space, shell characters, double quotes, a backquote and a backslash.
    // The Exec line must quote them so that GLib hands back the exact path.
    const std::array<std::string, 3> folders{"plain", "my apps",
                                             "a$HOME \"q\" `id` back\\slash;|&"};
    for (const auto& folder : folders) {
        SCOPED_TRACE(folder);
        const std::string awkward = m_root / (folder + "/pelorin-desktop");
        write_whole(awkward, kRecorder, fs::perms::owner_all);
        // The applications folder is cleared for each row, so every row writes a new entry for its
        // own path.
        fs::remove_all(applications());

        ASSERT_EQ(outcome(desktop::register_link_scheme({awkward, std::nullopt, "Pelorin"},
                                                        "pelorin", m_env)),
                  "ok");
        EXPECT_TRUE(validates(entry_path()));
        // The recorder's first line is $0, so the expected vector is the program's own path
        // followed by the URI exactly as it was passed.
        EXPECT_EQ(launch(entry_path(), "pelorin://open/chat?id=7"),
                  (std::vector<std::string>{awkward, "pelorin://open/chat?id=7"}));

        const desktop::AutostartEntry autostart{"Pelorin", awkward, {"--hidden"}};
        ASSERT_EQ(outcome(desktop::enable_autostart(autostart, m_env)), "ok");
        const std::string autostart_file = m_home + "/.config/autostart/Pelorin.desktop";
        EXPECT_TRUE(validates(autostart_file));
        EXPECT_EQ(launch(autostart_file, nullptr), (std::vector<std::string>{awkward, "--hidden"}));
    }
}

// setpriv switches to a user and group id with no password entry and clears the groups; the
// environment sets no HOME. The folder is opened to all users so that the changed user can use it.
TEST(NoHomeDirectory, FileOperationsReportIt) {
    if (geteuid() != 0) {
        GTEST_SKIP() << "needs root to run the probe as a user without a password entry";
    }
    TempFolder root;
    fs::permissions(root.path(), fs::perms::all);
    const std::string probe = PELORIN_BINARY_DIR "/tests/integration/links/links_home_probe";
    ChildProcess child(
        {"/usr/bin/setpriv", "--reuid=54321", "--regid=54321", "--clear-groups", probe},
        Environment::from({{"PATH", "/usr/bin:/bin"}, {"XDG_CONFIG_HOME", root.path()}}).entries());
    std::vector<std::string> lines;
    // Reads the probe's lines until its output ends, then collects the exit status.
    while (auto line = child.next_line()) {
        lines.push_back(*line);
    }
    EXPECT_EQ(child.wait_exit(), 0);
    // Autostart fails even though XDG_CONFIG_HOME is set, while registration fails with its own
    // text for the missing path.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "register: unknown path",
                         "enable: Failed to find home directory",
                         "is_enabled: Failed to find home directory",
                         "disable: Failed to find home directory",
                     }));
}

}  // namespace
}  // namespace pelorin::links_test

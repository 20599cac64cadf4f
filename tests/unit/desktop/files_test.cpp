// File names, entry texts, folder rules, start-at-login files and tool runs. The file
// system and the child processes are the real ones, in a temporary folder.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/check.h"
#include "base/glib_ptr.h"
#include "desktop/autostart.h"
#include "desktop/environment.h"
#include "desktop/link_registration.h"
#include "desktop/process.h"
#include "desktop/single_instance.h"
#include "desktop/text_file.h"
#include "temp_folder.h"

namespace pelorin::desktop {
namespace {

namespace fs = std::filesystem;

// The home folder from the password database for the real user id, or an empty string when there
// is no entry. Tests use it as the expected fallback when the environment gives no absolute HOME.
std::string password_home() {
    const passwd* entry = getpwuid(getuid());
    return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

// Reads a whole file as bytes. A file that cannot be opened gives an empty string, which `ended`
// relies on once a /proc entry is gone.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

using test_support::TempFolder;

using Variables = std::map<std::string, std::string, std::less<>>;

// Environment variables for one case and the data folder expected from them.
struct DataDirRow {
    const char* name;
    Variables variables;
    std::optional<std::string> expected;  // nullopt: the password database's home
};

// The rule the rows trace: XDG_DATA_HOME is used only when it is absolute. Otherwise an absolute
// HOME gives HOME + "/.local/share" ("/h/" still yields "/h/.local/share"). Anything else falls
// back to the password database, so every row gets a folder.
TEST(DataDirectory, FollowsXdgDataHomeWhenAbsoluteElseHome) {
    const std::array rows{
        DataDirRow{
            "XDG_DATA_HOME absolute", {{"XDG_DATA_HOME", "/x/data"}, {"HOME", "/h"}}, "/x/data"},
        DataDirRow{"XDG_DATA_HOME relative",
                   {{"XDG_DATA_HOME", "x/data"}, {"HOME", "/h"}},
                   "/h/.local/share"},
        DataDirRow{
            "XDG_DATA_HOME empty", {{"XDG_DATA_HOME", ""}, {"HOME", "/h/"}}, "/h/.local/share"},
        DataDirRow{"HOME only", {{"HOME", "/h"}}, "/h/.local/share"},
        DataDirRow{"HOME empty", {{"HOME", ""}}, std::nullopt},
        DataDirRow{"HOME relative", {{"HOME", "rel/dir"}}, std::nullopt},
        DataDirRow{"HOME dot", {{"HOME", "."}}, std::nullopt},
        DataDirRow{"nothing set", {}, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto directory = data_directory(Environment::from(row.variables));
        ASSERT_TRUE(directory.has_value());
        EXPECT_EQ(*directory, row.expected.value_or(password_home() + "/.local/share"));
    }
}

TEST(LinkHandlerNames, FileNameMimeTypeAndCommandLine) {
    // The file name is the executable's base name plus "-handler.desktop". A byte that is not
    // UTF-8 (\xff) is replaced by U+FFFD, whose UTF-8 form is EF BF BD.
    EXPECT_EQ(link_handler_file_name("/opt/p/pelorin-desktop"), "pelorin-desktop-handler.desktop");
    EXPECT_EQ(link_handler_file_name("/opt/p/\xffx"), "\xef\xbf\xbdx-handler.desktop");
    EXPECT_EQ(scheme_mime_type("pelorin"), "x-scheme-handler/pelorin");

    struct Row {
        const char* name;
        LinkHandlerProgram program;
        std::string_view command_line;
    };
    // A non-empty APPIMAGE replaces the running path. The path is always double-quoted and
    // followed by %u, and $ and " get two backslashes (Exec escape, then string escape).
    const std::array rows{
        Row{"plain path", {"/opt/p/p", std::nullopt, "Pelorin"}, "\"/opt/p/p\" %u"},
        Row{"APPIMAGE wins",
            {"/tmp/.mount/p", "/opt/x/app.AppImage", "Pelorin"},
            "\"/opt/x/app.AppImage\" %u"},
        Row{"empty APPIMAGE counts as not set",
            {"/tmp/.mount/p", "", "Pelorin"},
            "\"/tmp/.mount/p\" %u"},
        Row{"space in the path",
            {"/opt/my apps/p", std::nullopt, "Pelorin"},
            "\"/opt/my apps/p\" %u"},
        Row{"reserved characters escaped",
            {"/opt/a$b\"c/p", std::nullopt, "Pelorin"},
            "\"/opt/a\\\\$b\\\\\"c/p\" %u"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(link_handler_command_line(row.program), row.command_line);
    }
}

TEST(LinkHandlerEntry, SevenLinesWithProductNameOrFileName) {
    // Name comes from the product name when one is given; without it (second call) the handler
    // file name is used.
    EXPECT_EQ(link_handler_entry_text({"/opt/p/pelorin-desktop", std::nullopt, "Pelorin"},
                                      "x-scheme-handler/pelorin"),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=Pelorin\n"
              "Exec=\"/opt/p/pelorin-desktop\" %u\n"
              "Terminal=false\n"
              "MimeType=x-scheme-handler/pelorin\n"
              "NoDisplay=true\n");
    EXPECT_EQ(
        link_handler_entry_text({"/opt/p/p", std::nullopt, std::nullopt}, "x-scheme-handler/q"),
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Name=p-handler.desktop\n"
        "Exec=\"/opt/p/p\" %u\n"
        "Terminal=false\n"
        "MimeType=x-scheme-handler/q\n"
        "NoDisplay=true\n");
}

TEST(LinkHandlerEntry, OnlyUrlSchemesAreRegistered) {
    struct Row {
        std::string_view text;
        bool scheme;
    };
    // A scheme must start with an ASCII letter and go on with letters, digits, +, - or '.'. An
    // empty text, a leading digit or hyphen, blanks, a slash, a semicolon or non-ASCII text are
    // refused. A line feed would let a value add its own line, such as a second Exec.
    const std::array rows{
        Row{"pelorin", true}, Row{"mailto", true}, Row{"web+app", true},  Row{"a1.b-c", true},
        Row{"", false},       Row{"1abc", false},  Row{"a b", false},     Row{"a\nExec=x", false},
        Row{"a/b", false},    Row{"a;b", false},   Row{"pélorin", false}, Row{"-a", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(is_url_scheme(row.text), row.scheme);
    }
}

TEST(LinkHandlerEntry, RegistrationRefusesANonSchemeBeforeTouchingAnything) {
    TempFolder home;
    // PATH points nowhere, so no helper tool could be run even if the check were passed.
    const auto env = Environment::from({{"HOME", home.path()}, {"PATH", "/nonexistent"}});
    const auto status =
        register_link_scheme({"/opt/p/p", std::nullopt, "Pelorin"}, "x\nExec=/bin/evil", env);
    ASSERT_FALSE(status.has_value());
    EXPECT_EQ(status.error().message, "`x\nExec=/bin/evil` is not a URL scheme");
    // No folder under HOME was created, so the scheme is checked before anything is written.
    EXPECT_FALSE(fs::exists(home.path() + "/.local"));
}

TEST(LinkHandlerEntry, MimeListPiecesAreComparedAndKeptAsWritten) {
    // `new_entry_contents` gives nullopt when the existing MimeType already holds the type, and
    // otherwise new text with the type put first.
    const LinkHandlerProgram program{"/opt/p/p", std::nullopt, "Pelorin"};
    const std::string head = "[Desktop Entry]\nExec=\"/opt/p/p\" %u\nMimeType=";
    struct Row {
        const char* name;
        std::string list;
        std::optional<std::string> written;  // nullopt: the file stays as it is
    };
    // Only the value's trailing end is trimmed, so a piece is compared as written: "
    // x-scheme-handler/pelorin " does not match and the type is added. Empty pieces between two
    // semicolons are dropped; a blank piece is kept.
    const std::array rows{
        Row{"the type itself", "text/html;x-scheme-handler/pelorin;", std::nullopt},
        Row{"the type as the last piece, the line's end trimmed",
            "text/html;x-scheme-handler/pelorin  ", std::nullopt},
        Row{"padded pieces are other pieces, and are written back padded",
            " text/html ; x-scheme-handler/pelorin ;",
            "x-scheme-handler/pelorin;text/html ; x-scheme-handler/pelorin ;"},
        Row{"a tab is part of its piece", "text/html;\tx-scheme-handler/pelorin;",
            "x-scheme-handler/pelorin;text/html;\tx-scheme-handler/pelorin;"},
        Row{"empty pieces go, blank ones stay", "a;;b; ;", "x-scheme-handler/pelorin;a;b; ;"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto after =
            new_entry_contents(head + row.list + "\n", program, "x-scheme-handler/pelorin");
        if (!row.written) {
            EXPECT_EQ(after, std::nullopt);
            continue;
        }
        ASSERT_TRUE(after.has_value());
        EXPECT_EQ(*after, head + *row.written + "\n");
    }
}

// One turn at a time, in the order the turns were taken, whatever order their threads
// start in; a turn dropped before it came holds no one up.
TEST(RegistrationQueue, TurnsRunOneAtATimeInTheOrderTaken) {
    // Turns 0 to 5 are taken in that order before any thread starts, and turn 3 is dropped
    // straight away.
    RegistrationQueue queue;
    std::vector<std::shared_ptr<RegistrationQueue::Turn>> turns;
    for (int i = 0; i < 6; ++i) {
        turns.push_back(queue.take_turn());
    }
    turns[3].reset();
    std::mutex mutex;
    std::vector<int> order;
    int running = 0;
    int most_at_once = 0;
    std::vector<std::thread> threads;
    // Threads start from the last turn down, so a correct order can only come from the queue and
    // not from the order the threads start in.
    for (int i = 5; i >= 0; --i) {
        if (i == 3) {
            continue;
        }
        // Each thread owns its turn. `reset` at the end releases it, and that is what lets the
        // next turn's `wait` return.
        threads.emplace_back([&, i, turn = std::move(turns[i])]() mutable {
            turn->wait();
            {
                std::lock_guard lock(mutex);
                order.push_back(i);
                // `most_at_once` records how many turns ran together at the peak. The 5 ms sleep
                // gives an overlap time to show if two turns ran at once.
                most_at_once = std::max(most_at_once, ++running);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            {
                std::lock_guard lock(mutex);
                --running;
            }
            turn.reset();
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    // Turn 3 is missing because it was dropped, and dropping it did not hold up 4 or 5.
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 4, 5}));
    EXPECT_EQ(most_at_once, 1);
    // The line goes on after them.
    const auto next = queue.take_turn();
    next->wait();
}

// A turn that waits with when_ready holds no thread: its work is handed on by the
// thread that ends the turn before it, in the order the turns were taken, also when
// turns that block in wait and turns that were dropped stand between them.
TEST(RegistrationQueue, TurnsWaitingWithoutAThreadRunInTheOrderTaken) {
    RegistrationQueue queue;
    // While `first` is held, turns 1 to 3 and 6 only register callbacks, so nothing runs yet.
    auto first = queue.take_turn();
    std::vector<int> order;
    std::vector<std::shared_ptr<RegistrationQueue::Turn>> handed;
    auto hand_on = [&](int number) {
        return [&, number](std::shared_ptr<RegistrationQueue::Turn> ready) {
            order.push_back(number);
            handed.push_back(std::move(ready));
        };
    };
    for (int i = 1; i <= 3; ++i) {
        RegistrationQueue::Turn::when_ready(queue.take_turn(), hand_on(i));
    }
    auto dropped = queue.take_turn();
    auto blocking = queue.take_turn();
    RegistrationQueue::Turn::when_ready(queue.take_turn(), hand_on(6));
    dropped.reset();
    EXPECT_EQ(order, std::vector<int>{});

    // Ends the oldest turn handed on; the next one may be handed on inside.
    auto end_oldest = [&] {
        auto oldest = std::move(handed.front());
        handed.erase(handed.begin());
        oldest.reset();
    };
    // Ending the first turn hands on turn 1 at once, on this thread.
    first.reset();
    EXPECT_EQ(order, std::vector<int>{1});
    end_oldest();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    // Turn 5 blocks in `wait` on its own thread until turns 3 and 4 are done.
    std::thread waiter([&] {
        blocking->wait();
        order.push_back(5);
        blocking.reset();  // 6 is handed on here, on this thread
    });
    // Ending 2 hands on 3.
    end_oldest();
    end_oldest();  // 3 ends; 4 was dropped: the blocking turn comes
    waiter.join();
    // Six's callback ran after 5, on the waiter's thread, when 5 reset its turn.
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3, 5, 6}));
    // Only turn 6's handle is still held.
    ASSERT_EQ(handed.size(), 1U);
    // A turn handed on at once ends at once: the line goes on.
    handed.clear();
    bool ran = false;
    // With no turn still held, `when_ready` runs its callback before returning; the callback drops
    // the handle, and the queue stays usable.
    RegistrationQueue::Turn::when_ready(
        queue.take_turn(), [&](std::shared_ptr<RegistrationQueue::Turn>) { ran = true; });
    EXPECT_TRUE(ran);
    queue.take_turn()->wait();
}

// The default that mimeapps.list names, read as xdg-mime reads it.
TEST(MimeappsDefault, FirstItemOfTheFirstLineInDefaultApplications) {
    // The type whose default is looked up in each row.
    const std::string type = "x-scheme-handler/pelorin";
    struct Row {
        const char* name;
        std::string text;
        std::optional<std::string> named;
    };
    // Blanks around the key and value are ignored. The value is a semicolon list whose first item
    // is the default, and the first matching line wins. Only lines in a [Default Applications]
    // section count, wherever that section stands. An empty value names nothing.
    const std::array rows{
        Row{"no list", "", std::nullopt},
        Row{"plain line", "[Default Applications]\nx-scheme-handler/pelorin=p.desktop\n",
            "p.desktop"},
        Row{"white space and list",
            "[Default Applications]\n x-scheme-handler/pelorin = p.desktop;q;\n", "p.desktop"},
        Row{"first item only", "[Default Applications]\nx-scheme-handler/pelorin=q;p.desktop\n",
            "q"},
        Row{"first line only",
            "[Default Applications]\nx-scheme-handler/pelorin=q\nx-scheme-handler/pelorin=p\n",
            "q"},
        Row{"another section does not count",
            "[Added Associations]\nx-scheme-handler/pelorin=p\n[Default Applications]\n",
            std::nullopt},
        Row{"a later Default Applications section counts",
            "[Added Associations]\nx-scheme-handler/pelorin=q\n[Default Applications]\n"
            "x-scheme-handler/pelorin=p",
            "p"},
        Row{"another type", "[Default Applications]\nx-scheme-handler/pelorinx=p\n", std::nullopt},
        Row{"empty value", "[Default Applications]\nx-scheme-handler/pelorin=\n", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mimeapps_default(row.text, type), row.named);
    }
}

// Each test gets a fresh temporary folder with one target path, entry.desktop. `names` lists the
// folder sorted, so comparisons do not depend on the order of directory entries.
class Rewrites : public ::testing::Test {
protected:
    std::vector<std::string> names() const {
        std::vector<std::string> found;
        for (const auto& item : fs::directory_iterator(m_folder.path())) {
            found.push_back(item.path().filename());
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    TempFolder m_folder;
    // Declared after m_folder, so the folder exists when this path is built from it.
    std::string m_file = m_folder / "entry.desktop";
};

// A write cut short (here by the file size limit, as a full disk cuts it) leaves the
// old file byte for byte and nothing beside it.
TEST_F(Rewrites, AWriteCutShortLeavesTheOldFile) {
    const std::string old_text = "[Desktop Entry]\nName=Old\n";
    std::ofstream(m_file) << old_text;
    // Saves the file-size limit and SIGXFSZ handler. With SIGXFSZ ignored, a write past the limit
    // fails with EFBIG ("File too large") instead of ending the process.
    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    auto* const saved_handler = signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // 64 bytes is less than the 200 the write tries, so the write must stop part-way.
    small.rlim_cur = 64;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const auto written = write_file(m_file, std::string(200, 'x'));
    // Limit and handler are restored before any ASSERT can return from the test.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, saved_handler);
    ASSERT_FALSE(written.has_value());
    EXPECT_EQ(written.error().message, "File too large");
    EXPECT_EQ(slurp(m_file), old_text);
    // The only entry left is the old file, so the unfinished new file was removed.
    EXPECT_EQ(names(), std::vector<std::string>{"entry.desktop"});

    // Nothing to replace and no folder to write in.
    const auto missing = write_file(m_folder / "none/entry.desktop", "x");
    ASSERT_FALSE(missing.has_value());
    EXPECT_EQ(missing.error().message, "No such file or directory");
    EXPECT_EQ(names(), std::vector<std::string>{"entry.desktop"});
}

TEST_F(Rewrites, PermissionsStayAndALinkStaysALink) {
    // With umask 022 a newly made file gets 0666 & ~022 = 0644.
    const mode_t saved_mask = umask(022);
    ASSERT_TRUE(write_file(m_file, "new").has_value());
    umask(saved_mask);
    EXPECT_EQ(fs::status(m_file).permissions(), fs::perms(0644));

    fs::permissions(m_file, fs::perms(0600));
    // Rewriting a file set to 0600 keeps 0600 and does not take the umask default.
    ASSERT_TRUE(write_file(m_file, "again").has_value());
    EXPECT_EQ(slurp(m_file), "again");
    EXPECT_EQ(fs::status(m_file).permissions(), fs::perms(0600));

    // A user's link to a file kept elsewhere (a dangling one too) still leads there.
    fs::create_directories(m_folder / "kept");
    // One relative and one absolute link, both pointing at files that do not exist yet. Each write
    // must create the target in "kept" and leave the link in place.
    fs::create_symlink("kept/mimeapps.list", m_folder / "mimeapps.list");
    fs::create_symlink(m_folder / "kept/other.list", m_folder / "other.list");
    for (const std::string name : {"mimeapps.list", "other.list"}) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(write_file(m_folder / name, "[Default Applications]\n").has_value());
        EXPECT_TRUE(fs::is_symlink(m_folder / name));
        EXPECT_EQ(slurp(m_folder / ("kept/" + name)), "[Default Applications]\n");
    }
    EXPECT_EQ(names(),
              (std::vector<std::string>{"entry.desktop", "kept", "mimeapps.list", "other.list"}));
}

// A writer killed half-way (while the disk flushes) leaves its new file; the next
// write of that file removes it, and nothing else: not the new files of other files,
// names that only look alike, or the new file of a writer still at work (it holds the
// lock, as a running writer in another process does).
TEST_F(Rewrites, TheNextWriteRemovesNewFilesThatKilledWritersLeft) {
    std::ofstream(m_file) << "old";
    // Leftovers are named "." + file name + ".new-" + eight lowercase hex digits. Each kept name
    // breaks that in one way: upper case, seven or nine digits, another file, no leading dot, a
    // trailing ~, or a non-hex character.
    const std::vector<std::string> left = {".entry.desktop.new-0123abcd",
                                           ".entry.desktop.new-ffffffff"};
    const std::vector<std::string> kept = {
        ".entry.desktop.new-0123ABCD",  ".entry.desktop.new-0123abc",
        ".entry.desktop.new-0123abcde", ".other.desktop.new-0123abcd",
        "entry.desktop.new-0123abcd",   ".entry.desktop.new-0123abcd~",
        ".entry.desktop.new-1234567x",  ".entry.desktop.new-busy0000",
    };
    for (const auto& name : left) {
        std::ofstream(m_folder / name) << "cut";
    }
    for (const auto& name : kept) {
        std::ofstream(m_folder / name) << "other";
    }
    // This name fits the pattern but is locked, as a writer still at work would hold it, so it
    // must survive.
    const std::string busy = m_folder / ".entry.desktop.new-0000beef";
    std::ofstream(busy) << "a writer at work";
    // Its own open file description, so this flock lock conflicts with the one write_file would
    // try to take.
    const int held = ::open(busy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(held, 0);
    // Another open file description, as another process would have.
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    // A directory with a matching name is not a leftover file and stays.
    fs::create_directory(m_folder / ".entry.desktop.new-00000000");

    ASSERT_TRUE(write_file(m_file, "new").has_value());
    ::close(held);
    // Expected: every kept name, the rewritten file, the locked new file and the directory; both
    // unlocked leftovers are gone.
    std::vector<std::string> expected = kept;
    expected.push_back("entry.desktop");
    expected.push_back(".entry.desktop.new-0000beef");
    expected.push_back(".entry.desktop.new-00000000");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names(), expected);
    std::ifstream in(m_file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "new");
}

TEST(SingleInstanceNames, BusNameObjectPathAndBusAddress) {
    struct Row {
        std::string_view identifier;
        std::string_view bus_name;
        std::string_view object_path;
    };
    // The bus name appends ".SingleInstance". The object path turns dots into slashes and hyphens
    // into underscores, since object path elements allow neither.
    const std::array rows{
        Row{"app.pelorin.desktop", "app.pelorin.desktop.SingleInstance",
            "/app/pelorin/desktop/SingleInstance"},
        Row{"app.pe-lorin.desk-top", "app.pe-lorin.desk-top.SingleInstance",
            "/app/pe_lorin/desk_top/SingleInstance"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.identifier));
        const auto bus_name = single_instance_bus_name(row.identifier);
        EXPECT_EQ(bus_name, row.bus_name);
        EXPECT_EQ(single_instance_object_path(bus_name), row.object_path);
    }

    struct AddressRow {
        const char* name;
        Variables variables;
        std::string_view address;
    };
    // DBUS_SESSION_BUS_ADDRESS is used whenever it is set, even empty. Otherwise XDG_RUNTIME_DIR +
    // "/bus" is used, and with neither set, /run/user/<uid>/bus with the uid passed in (1234
    // here).
    const std::array addresses{
        AddressRow{"bus address set",
                   {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/b"}, {"XDG_RUNTIME_DIR", "/r"}},
                   "unix:path=/b"},
        AddressRow{"bus address empty is still taken", {{"DBUS_SESSION_BUS_ADDRESS", ""}}, ""},
        AddressRow{
            "runtime folder", {{"XDG_RUNTIME_DIR", "/run/user/7"}}, "unix:path=/run/user/7/bus"},
        AddressRow{"nothing set", {}, "unix:path=/run/user/1234/bus"},
    };
    for (const auto& row : addresses) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(session_bus_address(Environment::from(row.variables), 1234), row.address);
    }
}

TEST(AutostartContents, EightLinesWithoutFinalLineFeed) {
    // A path without blanks is written unquoted after Exec=. The text has no final line feed.
    const AutostartEntry plain{"Pelorin", "/opt/p/pelorin-desktop", {"--hidden"}};
    EXPECT_EQ(plain.contents(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Version=1.0\n"
              "Name=Pelorin\n"
              "Comment=Pelorin startup script\n"
              "Exec=/opt/p/pelorin-desktop --hidden\n"
              "StartupNotify=false\n"
              "Terminal=false");
    // Unquoted, a space would split the path into two arguments at login.
    const AutostartEntry spaced{"Pelorin", "/opt/my apps/p", {"--hidden"}};
    EXPECT_NE(spaced.contents().find("\nExec=\"/opt/my apps/p\" --hidden\n"), std::string::npos);
}

TEST(AutostartContents, ProgramPathIsTheRecordedAppImageWhenNotEmptyAndUtf8) {
    const auto exe = current_exe_path();
    ASSERT_TRUE(exe.has_value());
    struct Row {
        const char* name;
        std::optional<std::string> appimage;
        std::string expected;
    };
    // APPIMAGE is used only when it is non-empty and valid UTF-8; otherwise the path of the
    // running executable is used.
    const std::array rows{
        Row{"no APPIMAGE", std::nullopt, *exe},
        Row{"APPIMAGE", "/opt/x/app.AppImage", "/opt/x/app.AppImage"},
        Row{"APPIMAGE not UTF-8", "/opt/\xff.AppImage", *exe},
        Row{"empty APPIMAGE counts as not set", "", *exe},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const auto entry = AutostartEntry::prepare("Pelorin", row.appimage, {"--hidden"});
        ASSERT_TRUE(entry.has_value());
        EXPECT_EQ(entry->program_path, row.expected);
        EXPECT_EQ(entry->launch_arguments, std::vector<std::string>{"--hidden"});
    }
}

class AutostartFiles : public ::testing::Test {
protected:
    TempFolder m_home;
    AutostartEntry m_entry{"Pelorin", "/opt/p/pelorin-desktop", {"--hidden"}};
    // XDG_CONFIG_HOME points elsewhere, yet the file is expected under HOME/.config/autostart, so
    // the path follows HOME only.
    Environment m_env = Environment::from(
        {{"HOME", m_home.path()}, {"XDG_CONFIG_HOME", m_home.path() + "/elsewhere"}});
    std::string m_file = m_home.path() + "/.config/autostart/Pelorin.desktop";
};

TEST_F(AutostartFiles, EnableIsEnabledDisable) {
    EXPECT_EQ(is_autostart_enabled(m_entry, m_env), false);
    ASSERT_TRUE(enable_autostart(m_entry, m_env).has_value());
    EXPECT_EQ(slurp(m_file), m_entry.contents());
    EXPECT_EQ(is_autostart_enabled(m_entry, m_env), true);
    // Nothing was created under XDG_CONFIG_HOME.
    EXPECT_FALSE(fs::exists(m_home.path() + "/elsewhere"));

    // Enabling again rewrites the same contents and leaves exactly one file in the folder.
    ASSERT_TRUE(enable_autostart(m_entry, m_env).has_value());
    EXPECT_EQ(slurp(m_file), m_entry.contents());
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(m_file).parent_path()),
                            fs::directory_iterator()),
              1);

    ASSERT_TRUE(disable_autostart(m_entry, m_env).has_value());
    EXPECT_FALSE(fs::exists(m_file));
    EXPECT_EQ(is_autostart_enabled(m_entry, m_env), false);
    // Disabling when no file is there still succeeds.
    EXPECT_TRUE(disable_autostart(m_entry, m_env).has_value());
}

// Whether autostart is on depends only on a file existing at the path; its contents are not read.
TEST_F(AutostartFiles, AnyFileOfThatNameCounts) {
    fs::create_directories(fs::path(m_file).parent_path());
    std::ofstream(m_file) << "not a desktop entry at all";
    EXPECT_EQ(is_autostart_enabled(m_entry, m_env), true);
    ASSERT_TRUE(disable_autostart(m_entry, m_env).has_value());
    EXPECT_FALSE(fs::exists(m_file));
}

TEST_F(AutostartFiles, FailuresCarryTheSystemsText) {
    // ".config" is a file, so the folder cannot be made.
    std::ofstream(m_home.path() + "/.config") << "";
    const auto enabled = enable_autostart(m_entry, m_env);
    ASSERT_FALSE(enabled.has_value());
    EXPECT_EQ(enabled.error().message, "Not a directory");
    EXPECT_EQ(is_autostart_enabled(m_entry, m_env), false);
}

TEST_F(AutostartFiles, WithoutAnAbsoluteHomeVariableThePasswordDatabaseDecides) {
    for (const char* home : {"", "rel/dir"}) {
        SCOPED_TRACE(home);
        // An empty or relative HOME is not used; the password database's home decides the path.
        const auto path = autostart_entry_path(m_entry, Environment::from({{"HOME", home}}));
        ASSERT_TRUE(path.has_value());
        EXPECT_EQ(*path, password_home() + "/.config/autostart/Pelorin.desktop");
    }
}

TEST(ToolRuns, ExitStatusSignalsAbsenceAndOutput) {
    const auto env = Environment::current();

    // A normal exit gives its code, and `require_success` puts it into the error text.
    const auto exited = run_tool("sh", {"-c", "exit 3"}, env);
    ASSERT_TRUE(exited.started());
    EXPECT_EQ(exited.exit_code(), 3);
    EXPECT_EQ(require_success("sh", exited).error().message,
              "OS command `sh` failed: exit status: 3");

    // A tool killed by a signal has no exit code, and the message names the signal by number and
    // by name.
    const auto killed = run_tool("sh", {"-c", "kill -KILL $$"}, env);
    ASSERT_TRUE(killed.started());
    EXPECT_EQ(killed.exit_code(), std::nullopt);
    EXPECT_EQ(require_success("xdg-mime", killed).error().message,
              "OS command `xdg-mime` failed: signal: 9 (SIGKILL)");

    // Only standard output is captured; the "x" written to standard error is not in `output`.
    const auto output =
        run_tool("sh", {"-c", "printf 'a b\\n'; printf x >&2"}, env, Output::capture);
    EXPECT_TRUE(output.succeeded());
    EXPECT_EQ(output.output, "a b\n");
    EXPECT_TRUE(require_success("sh", output).has_value());

    // A tool that PATH does not hold counts as not installed, and its error is the ENOENT text.
    const auto missing = run_tool("pelorin-no-such-tool", {}, env);
    EXPECT_EQ(missing.start, ToolRun::Start::not_installed);
    EXPECT_EQ(require_success("pelorin-no-such-tool", missing).error().message,
              "No such file or directory");
}

TEST(ToolRuns, OutputClosedBeforeTheEndStillWaitsForTheTool) {
    const auto env = Environment::current();
    // The tool shuts its output long before it ends: the run takes what was written and
    // still reports the tool's own end, well within the time limit.
    const auto run = run_tool("sh", {"-c", "printf early; exec >&-; sleep 0.3; exit 5"}, env,
                              Output::capture, std::chrono::seconds(30));
    ASSERT_TRUE(run.started());
    EXPECT_FALSE(run.timed_out);
    EXPECT_EQ(run.exit_code(), 5);
    EXPECT_EQ(run.output, "early");
}

// True once the process is gone or only a zombie waiting for its reaper.
bool ended(pid_t pid) {
    for (int attempt = 0; attempt < 500; ++attempt) {
        const std::string stat = slurp("/proc/" + std::to_string(pid) + "/stat");
        // The state letter follows the last ')' and one space; rfind is used because the command
        // name inside the parentheses may itself hold ')'.
        const auto state = stat.rfind(')');
        if (stat.empty() || (state != std::string::npos && stat.substr(state + 2, 1) == "Z")) {
            return true;
        }
        g_usleep(10000);
    }
    return false;
}

TEST(ToolRuns, AHangingToolIsStoppedWithItsHelpersAtTheTimeLimit) {
    const auto env = Environment::current();
    // The helper writes its process id, then the tool waits for it for good.
    const auto run = run_tool("sh", {"-c", "sleep 60 & echo $!; wait"}, env, Output::capture,
                              std::chrono::milliseconds(300));
    ASSERT_TRUE(run.started());
    EXPECT_TRUE(run.timed_out);
    EXPECT_FALSE(run.succeeded());
    EXPECT_EQ(require_success("xdg-mime", run).error().message,
              "OS command `xdg-mime` failed: still running at its time limit, stopped");
    // The first output line is the helper's process id; the helper must have ended as well, not
    // just the tool.
    const pid_t helper = static_cast<pid_t>(std::stoi(run.output));
    EXPECT_TRUE(ended(helper));
}

TEST(ToolRuns, TheToolsEndCountsNotTheEndOfItsOutput) {
    const auto env = Environment::current();
    // A helper left in the background keeps the output pipe open; the run still ends
    // when the tool does, long before the time limit.
    const auto run = run_tool("sh", {"-c", "sleep 60 & echo $!; echo done"}, env, Output::capture,
                              std::chrono::seconds(60));
    EXPECT_TRUE(run.succeeded());
    EXPECT_FALSE(run.timed_out);
    const auto newline = run.output.find('\n');
    ASSERT_NE(newline, std::string::npos);
    EXPECT_EQ(run.output.substr(newline + 1), "done\n");
    // The helper is left running by design, so the test kills it by the id on the first line.
    kill(static_cast<pid_t>(std::stoi(run.output)), SIGKILL);
}

TEST(ToolRuns, ArgumentsReachTheToolUnchangedAndTheEnvironmentIsTheGivenOne) {
    TempFolder bin;
    const std::string tool = bin.path() + "/echo-args";
    std::ofstream(tool) << "#!/bin/sh\nprintf '%s|' \"$@\" \"$MARK\"\n";
    ASSERT_EQ(chmod(tool.c_str(), 0755), 0);
    auto env = Environment::from({{"PATH", bin.path() + ":/usr/bin:/bin"}, {"MARK", "m"}});
    // The tool prints each argument and then MARK, each followed by '|'. "$(id)", "`id`" and ";x"
    // arrive literally, so no shell stood between. MARK reaching the tool shows the given
    // environment is the one it got.
    const auto run = run_tool("echo-args", {"a b", "$(id)", "`id`", ";x"}, env, Output::capture);
    EXPECT_EQ(run.output, "a b|$(id)|`id`|;x|m|");

    const std::string not_executable = bin.path() + "/plain";
    std::ofstream(not_executable) << "#!/bin/sh\n";
    // A file path given directly that lacks the execute bit fails to start with EACCES, not as not
    // installed.
    const auto refused = run_tool(not_executable, {}, env);
    EXPECT_EQ(refused.start, ToolRun::Start::failed);
    EXPECT_EQ(refused.start_error, "Permission denied");
}

// The search through PATH goes as a shell's does: the first runnable file wins, a file
// that cannot be run is passed over but decides the error when nothing else is found.
TEST(ToolRuns, PathSearchTakesTheFirstRunnableFile) {
    TempFolder folders;
    const std::string plain = folders.path() + "/plain", runnable = folders.path() + "/runnable",
                      empty = folders.path() + "/empty";
    for (const auto& folder : {plain, runnable, empty}) {
        ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
    }
    std::ofstream(plain + "/tool") << "#!/bin/sh\necho plain\n";
    std::ofstream(runnable + "/tool") << "#!/bin/sh\necho runnable\n";
    ASSERT_EQ(chmod((runnable + "/tool").c_str(), 0755), 0);
    const std::string file = folders.path() + "/file";
    std::ofstream(file) << "not a folder";

    struct Case {
        std::string path;
        ToolRun::Start start;
        std::string output_or_error;
    };
    // An empty folder or a plain file in PATH is skipped. A non-executable match is skipped when a
    // runnable one follows, but with nothing after it the start fails with EACCES. With no match
    // at all, or an empty PATH, the tool is not installed (ENOENT).
    const Case cases[] = {
        {empty + ":" + runnable, ToolRun::Start::started, "runnable\n"},
        {plain + ":" + runnable, ToolRun::Start::started, "runnable\n"},
        {file + ":" + runnable, ToolRun::Start::started, "runnable\n"},
        {plain + ":" + empty, ToolRun::Start::failed, "Permission denied"},
        {empty, ToolRun::Start::not_installed, "No such file or directory"},
        {"", ToolRun::Start::not_installed, "No such file or directory"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE("PATH=" + c.path);
        const auto run =
            run_tool("tool", {}, Environment::from({{"PATH", c.path}}), Output::capture);
        EXPECT_EQ(run.start, c.start);
        EXPECT_EQ(run.started() ? run.output : run.start_error, c.output_or_error);
    }
}

TEST(ToolRuns, OnlyTheStandardStreamsReachTheTool) {
    // A descriptor of this process without close-on-exec, as a library might leave one.
    const int leaked = open("/dev/null", O_RDONLY);
    ASSERT_GE(leaked, 3);
    const std::string probe = "/dev/fd/" + std::to_string(leaked);
    // The child checks whether /dev/fd/N exists for the leaked number; "closed" shows it was not
    // inherited.
    const auto run = run_tool("sh", {"-c", "[ -e " + probe + " ] && echo open || echo closed"},
                              Environment::current(), Output::capture);
    close(leaked);
    EXPECT_EQ(run.output, "closed\n");
}

}  // namespace
}  // namespace pelorin::desktop

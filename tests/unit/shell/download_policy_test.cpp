// Where downloads are stored and what becomes of a finished one.
#include <glib.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "recording_launchers.h"
#include "shell/download_policy.h"
#include "temp_folder.h"

namespace pelorin {
namespace {

namespace fs = std::filesystem;

// Slot i of by_length counts the extensions of i bytes, so nine slots allow up to eight bytes, and
// the ASSERT_LT keeps the increment inside the array. The expected histogram sums to 5 + 16 + 1 +
// 1 + 1 = 24, the same as the set size, so the list has no duplicates and no empty entry.
TEST(RiskyExtensions, AreTheTwentyFourListedOnesInLowerCase) {
    std::set<std::string_view> unique(RISKY_EXTENSIONS.begin(), RISKY_EXTENSIONS.end());
    EXPECT_EQ(unique.size(), 24u);
    std::array<int, 9> by_length{};
    for (const auto extension : RISKY_EXTENSIONS) {
        ASSERT_LT(extension.size(), by_length.size());
        ++by_length[extension.size()];
        for (const char c : extension) {
            EXPECT_FALSE(c >= 'A' && c <= 'Z') << extension;
        }
    }
    EXPECT_EQ(by_length, (std::array<int, 9>{0, 0, 5, 16, 1, 0, 0, 1, 1}));
}

struct SaveCase {
    const char* url;
    bool reveal;
};

// The cases show the query split into pairs on '&' and percent-decoded, with '+' read as a space.
// Any pair whose key is exactly save and whose value is exactly 1 asks for a reveal, so a later
// save=1 wins over an earlier save=0 and empty pairs are skipped. A fragment, or a text that is
// not a URL, gives false.
TEST(AsksToReveal, SaveEqualsOneInTheQuery) {
    const std::array<SaveCase, 14> cases{{
        {"https://app.pelorin.nl/f/report.pdf?save=1", true},
        {"https://app.pelorin.nl/f?id=7&save=1", true},
        {"https://app.pelorin.nl/f?save=1&id=7", true},
        {"https://app.pelorin.nl/f?&&save=1&", true},
        {"https://app.pelorin.nl/f?%73ave=1", true},  // percent escapes decode to save
        {"https://app.pelorin.nl/f?save=%31", true},
        {"https://app.pelorin.nl/f?save=0&save=1", true},
        {"https://app.pelorin.nl/f?save=true", false},
        {"https://app.pelorin.nl/f?save=01", false},
        {"https://app.pelorin.nl/f?SAVE=1", false},
        {"https://app.pelorin.nl/f?save+=1", false},  // "+" is a space: "save "
        {"https://app.pelorin.nl/f?save", false},
        {"https://app.pelorin.nl/f#save=1", false},  // a fragment is no query
        {"not a url ?save=1", false},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(asks_to_reveal(c.url), c.reveal);
    }
}

struct ExtensionCase {
    const char* path;
    std::optional<std::string_view> extension;
};

// The extension comes from the last name after trailing slashes and '.' are dropped, so
// "/d/run.sh/." gives "sh". A single leading dot marks a hidden name rather than an extension, yet
// "..bashrc" gives "bashrc". A trailing dot gives an empty extension, which differs from nullopt,
// and case is kept.
TEST(PathExtension, TextAfterTheLastDotOfTheLastName) {
    const std::array<ExtensionCase, 14> cases{{
        {"/d/report.pdf", "pdf"},
        {"/d/a.tar.gz", "gz"},
        {"/d/archive.", ""},
        {"/d/.bashrc", std::nullopt},
        {"/d/..bashrc", "bashrc"},
        {"/d/noext", std::nullopt},
        {"/d.x/noext", std::nullopt},
        {"/d/run.sh/", "sh"},
        {"/d/run.sh/.", "sh"},
        {"/d/..", std::nullopt},
        {"/", std::nullopt},
        {"", std::nullopt},
        {".", std::nullopt},
        {"setup.EXE", "EXE"},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(path_extension(c.path), c.extension);
    }
}

struct ActionCase {
    const char* url;
    const char* path;
    FinishedDownloadAction action;
};

// Upper-case risky extensions still reveal, so the comparison ignores case. Only the last
// extension counts: "a.sh.txt" and "a.tar.gz" open. A save=1 query reveals any file, while
// "SAVE=1" asks for nothing, and that row reveals only because of ".sh".
TEST(FinishedDownloadAction, RiskyOrRequestedFilesAreRevealedOthersOpened) {
    using enum FinishedDownloadAction;
    const char* plain = "https://app.pelorin.nl/download";
    const std::array<ActionCase, 18> cases{{
        {plain, "/d/report.PDF", open},
        {plain, "/d/setup.EXE", reveal},
        {plain, "/d/tool.AppImage", reveal},
        {plain, "/d/x.Desktop", reveal},
        {plain, "/d/run.sh", reveal},
        {plain, "/d/install.bash", reveal},
        {plain, "/d/app.jar", reveal},
        {plain, "/d/script.PS1", reveal},
        {plain, "/d/.bashrc", open},
        {plain, "/d/archive.", open},
        {plain, "/d/a.tar.gz", open},
        {plain, "/d/a.sh.txt", open},
        {plain, "/d/shell", open},
        {plain, "/d/x.\xff\xfe", open},  // not UTF-8
        {"https://app.pelorin.nl/d?save=1", "/d/report.pdf", reveal},
        {"https://app.pelorin.nl/d?a=b&save=1", "/d/photo.jpg", reveal},
        {"https://app.pelorin.nl/d?save=true", "/d/report.pdf", open},
        {"https://app.pelorin.nl/d?SAVE=1", "/d/run.sh", reveal},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.url) + " " + c.path);
        EXPECT_EQ(finished_download_action(c.url, c.path), c.action);
    }
}

struct NameCase {
    const char* suggested;
    const char* safe;
};

// Slashes and control bytes, tab and DEL included, become '_' rather than being dropped, so a path
// turns into a single name. A name made only of dots, and the empty name, fall back to "download".
// Dots followed by other text are kept, and so are backslashes and non-ASCII text.
TEST(SanitizeDownloadName, OneComponentInsideTheFolder) {
    const std::array<NameCase, 14> cases{{
        {"report.pdf", "report.pdf"},
        {".bashrc", ".bashrc"},
        {"...", "download"},
        {"....", "download"},
        {"..pdf", "..pdf"},
        {"a/b.sh", "a_b.sh"},
        {"../../etc/passwd", ".._.._etc_passwd"},
        {"/etc/passwd", "_etc_passwd"},
        {"..", "download"},
        {".", "download"},
        {"", "download"},
        {"a\nb\tc\x7f.txt", "a_b_c_.txt"},
        {"rapport é.pdf", "rapport é.pdf"},
        {"back\\slash.txt", "back\\slash.txt"},
    }};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.suggested);
        const auto name = sanitize_download_name(c.suggested);
        EXPECT_EQ(name, c.safe);
        EXPECT_EQ(name.find('/'), std::string::npos);
    }
}

// The number goes in as " (n)" before the first dot, not the last, so "a.tar.gz" keeps ".tar.gz"
// whole. Number 0 leaves the name unchanged. A name that starts with a dot has an empty stem, so
// ".bashrc" with 1 gives " (1).bashrc".
TEST(DownloadNameCandidate, NumberGoesBeforeEverythingFromTheFirstDot) {
    const std::array<std::tuple<const char*, unsigned, const char*>, 7> cases{{
        {"report.pdf", 0, "report.pdf"},
        {"report.pdf", 1, "report (1).pdf"},
        {"report.pdf", 12, "report (12).pdf"},
        {"a.tar.gz", 2, "a (2).tar.gz"},
        {"README", 1, "README (1)"},
        {".bashrc", 1, " (1).bashrc"},
        {"archive.", 3, "archive (3)."},
    }};
    for (const auto& [name, number, expected] : cases) {
        SCOPED_TRACE(name);
        EXPECT_EQ(download_name_candidate(name, number), expected);
    }
}

// The web engine writes "<name>.wkdownload" first: every name tried must leave room for
// it within the 255 bytes a file name may have.
TEST(DownloadNameCandidate, LongNamesAreCutSoThatThePartialFileFits) {
    // The budget is 255 minus the 11 bytes of ".wkdownload", which leaves 244 bytes for each name
    // tried.
    const std::string e_acute = "\xc3\xa9";  // two bytes
    const std::string a250(250, 'a');
    const std::string a300(300, 'a');
    const std::string ext200 = "." + std::string(199, 'x');
    struct Case {
        const char* name;
        std::string suggested;
        unsigned number;
        std::string expected;
    };
    // Traced against 244: 240 + ".pdf" fits exactly, " (1)" costs 4 so the stem drops to 236, and
    // " (100)" costs 6, leaving 234. With 239 'a' the two-byte character would end at byte 241,
    // past 240, so it is dropped whole; with 238 it ends at 240 and stays. When the extension from
    // the first dot is too long, the last one (200 bytes) is used and the stem is cut to 44. When
    // even the last extension is too long, the whole name is cut to 240 and " (1)" follows.
    const std::vector<Case> cases{
        {"fits exactly", std::string(240, 'a') + ".pdf", 0, std::string(240, 'a') + ".pdf"},
        {"one byte over", std::string(241, 'a') + ".pdf", 0, std::string(240, 'a') + ".pdf"},
        {"250 bytes", a250.substr(4) + ".pdf", 0, std::string(240, 'a') + ".pdf"},
        {"numbered", a250.substr(4) + ".pdf", 1, std::string(236, 'a') + " (1).pdf"},
        {"numbered 100", a250.substr(4) + ".pdf", 100, std::string(234, 'a') + " (100).pdf"},
        {"the extension from the first dot stays", a250 + ".tar.gz", 0,
         std::string(237, 'a') + ".tar.gz"},
        {"no extension", a300, 0, std::string(244, 'a')},
        {"no extension, numbered", a300, 2, std::string(240, 'a') + " (2)"},
        {"cut before a two-byte character", std::string(239, 'a') + e_acute + "b.pdf", 0,
         std::string(239, 'a') + ".pdf"},
        {"cut after a whole two-byte character", std::string(238, 'a') + e_acute + "b.pdf", 0,
         std::string(238, 'a') + e_acute + ".pdf"},
        {"an over-long extension gives way to the last one", "a.b" + ext200 + ext200, 0,
         ("a.b" + ext200).substr(0, 244 - 200) + ext200},
        {"no extension short enough: the whole name is cut", "a" + ext200 + "." + a250, 1,
         ("a" + ext200 + "." + a250).substr(0, 240) + " (1)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto got = download_name_candidate(c.suggested, c.number);
        EXPECT_EQ(got, c.expected);
        // Each result is checked against the byte budget and with GLib's UTF-8 validator, so a cut
        // must never split a multibyte character.
        EXPECT_LE(got.size() + std::string_view(".wkdownload").size(), 255u);
        EXPECT_TRUE(g_utf8_validate(got.data(), static_cast<gssize>(got.size()), nullptr));
    }
}

// Each test gets its own temporary root with an empty Downloads folder inside it.
// entries_outside_folder walks the whole root and reports each entry whose path relative to the
// folder is empty or starts with "..", which catches anything written beside or above the folder.
class DownloadFolder : public ::testing::Test {
protected:
    void SetUp() override { fs::create_directories(m_folder); }

    std::vector<std::string> entries_outside_folder() const {
        std::vector<std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
            const auto relative = fs::relative(entry.path(), m_folder);
            if (relative.empty() || *relative.begin() == "..") {
                found.push_back(entry.path().string());
            }
        }
        return found;
    }

    // Members are initialised in declaration order: m_root reads m_temp and m_folder reads m_root,
    // so this order must stay.
    test_support::TempFolder m_temp{"pelorin-dl"};
    fs::path m_root{m_temp.path()};
    fs::path m_folder{m_root / "Downloads"};
};

// Each claim creates an empty regular file under the chosen name. The name is therefore reserved
// at once, and the next call with the same suggestion moves on to the next number.
TEST_F(DownloadFolder, SameNameCountsUpFromOne) {
    const std::array<const char*, 4> expected{"report.pdf", "report (1).pdf", "report (2).pdf",
                                              "report (3).pdf"};
    for (const auto* name : expected) {
        SCOPED_TRACE(name);
        const auto path = claim_download_path(m_folder.string(), "report.pdf");
        ASSERT_TRUE(path) << path.error().message;
        EXPECT_EQ(*path, (m_folder / name).string());
        EXPECT_TRUE(fs::is_regular_file(*path));
        EXPECT_EQ(fs::file_size(*path), 0u);
    }
}

// A regular file, a directory and a dangling symbolic link each count as taken. Afterwards the
// file keeps its content and the link's target is still absent, so claiming neither truncates nor
// follows what it finds.
TEST_F(DownloadFolder, TakenNamesOfEveryKindAreSkippedAndLeftAlone) {
    std::ofstream(m_folder / "report.pdf") << "kept";
    fs::create_directory(m_folder / "report (1).pdf");
    fs::create_symlink(m_root / "target-of-link", m_folder / "report (2).pdf");  // dangling
    const auto path = claim_download_path(m_folder.string(), "report.pdf");
    ASSERT_TRUE(path);
    EXPECT_EQ(*path, (m_folder / "report (3).pdf").string());
    std::ifstream kept(m_folder / "report.pdf");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(fs::exists(m_root / "target-of-link"));
}

// The candidate is skipped when its partial-file name exists, even though the name itself is free.
TEST_F(DownloadFolder, NameWhosePartialFileExistsIsTakenAndThatFileLeftAlone) {
    // The web engine writes to "<destination>.wkdownload" first and would move or
    // delete a file of that name.
    std::ofstream(m_folder / "notes.txt.wkdownload") << "kept";
    const auto path = claim_download_path(m_folder.string(), "notes.txt");
    ASSERT_TRUE(path) << path.error().message;
    EXPECT_EQ(*path, (m_folder / "notes (1).txt").string());
    EXPECT_FALSE(fs::exists(m_folder / "notes.txt"));
    std::ifstream kept(m_folder / "notes.txt.wkdownload");
    std::string text;
    kept >> text;
    EXPECT_EQ(text, "kept");
}

// Each result must sit directly in the folder, with no subfolder created, and the final walk of
// the root must find nothing written outside it.
TEST_F(DownloadFolder, ServerNamesCannotEscapeTheFolder) {
    const std::array<const char*, 7> hostile{"../escape.sh",
                                             "../../escape.sh",
                                             "/tmp/abs.sh",
                                             "a/../../b.sh",
                                             "..",
                                             "sub/dir/x.pdf",
                                             "."};
    for (const auto* name : hostile) {
        SCOPED_TRACE(name);
        const auto path = claim_download_path(m_folder.string(), name);
        ASSERT_TRUE(path) << path.error().message;
        EXPECT_EQ(fs::path(*path).parent_path(), m_folder);
    }
    EXPECT_EQ(entries_outside_folder(), std::vector<std::string>{});
}

// A folder that is missing and a path that is a regular file both fail. The message starts with
// the full path tried followed by ": ", and the missing folder is not created.
TEST_F(DownloadFolder, FolderThatCannotTakeTheFileIsAnError) {
    std::ofstream(m_root / "a-file") << "x";
    const std::array<fs::path, 2> bad{m_root / "missing", m_root / "a-file"};
    for (const auto& folder : bad) {
        SCOPED_TRACE(folder.string());
        const auto path = claim_download_path(folder.string(), "report.pdf");
        ASSERT_FALSE(path);
        EXPECT_TRUE(path.error().message.starts_with(folder.string() + "/report.pdf: "))
            << path.error().message;
    }
    EXPECT_FALSE(fs::exists(m_root / "missing"));
}

// The folder is found through the user-dirs file under HOME/.config, which is where it is read
// while XDG_CONFIG_HOME is unset. Both variables are restored before any check, so a failed
// expectation cannot leave the environment changed. The second call gets "(1)" because the first
// claimed the name.
TEST_F(DownloadFolder, DestinationUsesTheUserDownloadFolder) {
    const fs::path home = m_root / "home";
    fs::create_directories(home / ".config");
    std::ofstream(home / ".config" / "user-dirs.dirs")
        << "XDG_DOWNLOAD_DIR=\"" << m_folder.string() << "\"\n";
    const char* old_home = getenv("HOME");
    const std::string saved_home = old_home != nullptr ? old_home : "";
    const char* old_config = getenv("XDG_CONFIG_HOME");
    const std::string saved_config = old_config != nullptr ? old_config : "";
    setenv("HOME", home.c_str(), 1);
    unsetenv("XDG_CONFIG_HOME");
    const auto first = download_destination("report.pdf");
    const auto second = download_destination("report.pdf");
    old_home != nullptr ? setenv("HOME", saved_home.c_str(), 1) : unsetenv("HOME");
    if (old_config != nullptr) {
        setenv("XDG_CONFIG_HOME", saved_config.c_str(), 1);
    }
    EXPECT_EQ(first, (m_folder / "report.pdf").string());
    EXPECT_EQ(second, (m_folder / "report (1).pdf").string());
}

// The open path of a finished download goes through the real launcher chain; a
// recording xdg-open is the only program on PATH. (Revealing needs a session bus and
// is tested with one.)
class FinishedDownload : public DownloadFolder {
protected:
    // PATH is pointed at the launchers' bin folder alone, so the recording xdg-open is the only
    // program that can be found. The old value is kept as an optional, so a PATH that was unset is
    // unset again in TearDown.
    void SetUp() override {
        DownloadFolder::SetUp();
        m_launchers.add("xdg-open", 0);
        if (const char* path = getenv("PATH")) {
            m_old_path = path;
        }
        setenv("PATH", m_launchers.bin_dir().c_str(), 1);
    }
    void TearDown() override {
        m_old_path ? setenv("PATH", m_old_path->c_str(), 1) : unsetenv("PATH");
        DownloadFolder::TearDown();
    }

    // The finished stage after the user's own click.
    static void finish(std::string_view url, const std::optional<std::string>& path,
                       bool succeeded = true) {
        handle_finished_download(url, path, succeeded, true);
    }

    test_support::RecordingLaunchers m_launchers;
    std::optional<std::string> m_old_path;
};

// Of the three calls, only the last has both a path and success. Two records are waited for while
// one is expected, so a launch from the first two calls would show in the count.
TEST_F(FinishedDownload, OnlyASucceededDownloadWithAPathIsOpened) {
    const std::string file = (m_folder / "report.pdf").string();
    std::ofstream(file) << "%PDF";
    const char* url = "https://app.pelorin.nl/download/report.pdf";
    finish(url, std::nullopt);
    finish(url, file, false);
    finish(url, file);
    // The launcher runs detached: wait for its record.
    const auto calls = m_launchers.wait_for_calls(2);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args, std::vector<std::string>{file});
}

// Each lone 0xE9 byte in the file name is not UTF-8 and becomes one replacement sequence in the
// argument handed to the launcher, while the file on disk keeps its raw name.
TEST_F(FinishedDownload, PathThatIsNotUtf8IsHandedOverWithReplacementCharacters) {
    const std::string file = (m_folder / "r\xe9sum\xe9.pdf").string();
    std::ofstream(file) << "%PDF";
    finish("https://app.pelorin.nl/cv", file);
    const auto calls = m_launchers.wait_for_calls(1);
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].args,
              std::vector<std::string>{(m_folder / "r\xef\xbf\xbdsum\xef\xbf\xbd.pdf").string()});
}

// A ".sh" file takes the reveal path, and a file that is not there starts no launcher at all.
TEST_F(FinishedDownload, RiskyFileThatIsGoneIsLeftAlone) {
    finish("https://app.pelorin.nl/x", (m_folder / "gone.sh").string());
    EXPECT_TRUE(m_launchers.calls().empty());
}

}  // namespace
}  // namespace pelorin

/*
 * Tests reading, editing and writing desktop entry files, plus the helpers that write Exec
 * arguments and string values. Each table feeds text to DesktopEntryFile::parse and compares the
 * stored `raw_value` with `value`, which has the quote rule applied. It then parses the output of
 * `serialize` again to check that the raw spelling survives a rewrite. The Exec rows check the
 * exact text of `exec_argument`, and a second test reads that text back through GLib's key-file
 * reader and shell-style parser, as a launcher would.
 */
#include <glib.h>
#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/glib_ptr.h"
#include "desktop/desktop_entry.h"

namespace pelorin::desktop {
namespace {

// A text to parse and whether `parse` must give a file (true) or an error (false).
struct ParseRow {
    const char* name;
    std::string_view text;
    bool usable;
};

TEST(DesktopEntryParse, TellsUsableFilesFromOthers) {
    // The binary row is built with an explicit length of 8 because it holds a NUL byte, where a
    // plain C string would end. An empty file counts as usable: it simply has no sections.
    const std::array rows{
        ParseRow{"plain entry", "[Desktop Entry]\nType=Application\nName=P\n", true},
        ParseRow{"comments and blank lines", "# c\n\n[Desktop Entry]\n; also\n  \nName=P", true},
        ParseRow{"crlf line ends", "[Desktop Entry]\r\nName=P\r\n", true},
        ParseRow{"empty file", "", true},
        ParseRow{"blanks around the equals sign", "[A]\nName = P\n", true},
        ParseRow{"quoted value", "[A]\nExec=\"/x y\" %u\n", true},
        ParseRow{"single-quoted value", "[A]\nExec='/x y' %u\n", true},
        ParseRow{"line without equals sign", "[Desktop Entry]\ngarbage\n", false},
        ParseRow{"key before any section", "Name=P\n[Desktop Entry]\n", false},
        ParseRow{"unclosed section header", "[Desktop Entry\nName=P\n", false},
        ParseRow{"unclosed quote", "[A]\nExec=\"/x y %u\n", false},
        ParseRow{"key without a name", "[A]\n=value\n", false},
        ParseRow{"not UTF-8", "[A]\nName=\xff\xfe\n", false},
        ParseRow{"binary junk",
                 std::string_view("\x7f"
                                  "ELF\x02\x01\x01\x00",
                                  8),
                 false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(DesktopEntryFile::parse(row.text).has_value(), row.usable);
    }
}

// `raw` is the value as stored (leading blanks and trailing carriage returns and blanks dropped);
// `read` is what `value` gives after quotes at the start of a piece are taken off.
struct ValueRow {
    const char* name;
    std::string_view line;
    std::string raw;
    std::string read;
};

TEST(DesktopEntryParse, ReadsValuesWithTheQuoteRule) {
    const std::array rows{
        ValueRow{"plain", "K=a b", "a b", "a b"},
        ValueRow{"leading blanks dropped", "K=   a", "a", "a"},
        ValueRow{"double quotes taken off, rest joined", "K=\"/opt/p/p\" %u", "\"/opt/p/p\" %u",
                 "/opt/p/p %u"},
        ValueRow{"single quotes taken off", "K='a b'c", "'a b'c", "a bc"},
        ValueRow{"quote in the middle stays", "K=a\"b\"", "a\"b\"", "a\"b\""},
        ValueRow{"empty value", "K=", "", ""},
        // A line can end in several carriage returns and blanks; none is part of the
        // value, or a rewritten file would read differently.
        ValueRow{"carriage returns at the end", "K=b\r\r", "b", "b"},
        ValueRow{"blank between carriage returns", "K=b\r \r", "b", "b"},
        ValueRow{"carriage return inside stays", "K=b\rc", "b\rc", "b\rc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        // Each line is put alone in section S and ended with a line feed, so every row is read as
        // a complete key line.
        const auto file = DesktopEntryFile::parse("[S]\n" + std::string(row.line) + "\n");
        ASSERT_TRUE(file.has_value());
        EXPECT_EQ(file->raw_value("S", "K"), row.raw);
        EXPECT_EQ(file->value("S", "K"), row.read);
        // Writing and reading again must give the same raw value. For example "K=b\r\r" stores
        // "b", and the rewritten file must store "b" again, not carry the carriage returns along.
        const auto rewritten = DesktopEntryFile::parse(file->serialize());
        ASSERT_TRUE(rewritten.has_value());
        EXPECT_EQ(rewritten->raw_value("S", "K"), row.raw);
    }
}

TEST(DesktopEntryParse, RepeatedSectionsAndKeysMerge) {
    // [S] appears twice. The two are merged into one section, and A's later value 4 replaces 1,
    // yet A keeps its first place. C belongs only to T, so looking it up in S gives nullopt.
    const auto file = DesktopEntryFile::parse("[S]\nA=1\nB=2\n[T]\nC=3\n[S]\nA=4\n");
    ASSERT_TRUE(file.has_value());
    ASSERT_EQ(file->sections().size(), 2u);
    EXPECT_EQ(file->value("S", "A"), "4");
    EXPECT_EQ(file->sections()[0].keys.front().name, "A");
    EXPECT_EQ(file->value("S", "C"), std::nullopt);
    EXPECT_EQ(file->value("T", "C"), "3");
}

// The expected text shows the write rules. Comments and blank lines are dropped. A `set` of an
// existing key (Exec) moves it after the untouched keys, and a new key (MimeType) follows it. A
// section whose last key was removed keeps its header. Sections are separated by one blank line.
TEST(DesktopEntryWrite, RewritesSectionsWithoutCommentsAndMovesSetKeysToTheEnd) {
    auto file = DesktopEntryFile::parse(
        "# made by hand\n"
        "[Desktop Entry]\n"
        "Type=Application\n"
        "Exec=old\n"
        "\n"
        "Name=P\n"
        "[Desktop Action x]\n"
        "Name=X\n");
    ASSERT_TRUE(file.has_value());
    file->set("Desktop Entry", "Exec", "\"/new\" %u");
    file->set("Desktop Entry", "MimeType", "x-scheme-handler/p;");
    EXPECT_TRUE(file->remove("Desktop Action x", "Name"));
    // A second remove of the same key finds nothing and returns false.
    EXPECT_FALSE(file->remove("Desktop Action x", "Name"));
    EXPECT_EQ(file->serialize(),
              "[Desktop Entry]\n"
              "Type=Application\n"
              "Name=P\n"
              "Exec=\"/new\" %u\n"
              "MimeType=x-scheme-handler/p;\n"
              "\n"
              "[Desktop Action x]\n");
}

TEST(DesktopEntryWrite, KeepsTheSpellingOfUntouchedValues) {
    // Values that were never set keep their quotes exactly as written, so serializing an unchanged
    // file gives back the same bytes.
    const std::string text = "[Desktop Entry]\nName='quoted name'\nExec=\"/a b\" %u\n";
    auto file = DesktopEntryFile::parse(text);
    ASSERT_TRUE(file.has_value());
    EXPECT_EQ(file->serialize(), text);
}

// An argument, the quoting mode, and the exact text `exec_argument` must write.
struct ExecRow {
    const char* name;
    std::string_view argument;
    Quoting quoting;
    std::string_view written;
};

TEST(ExecArgument, QuotesAndEscapesAsTheDesktopEntryRulesSay) {
    const std::array rows{
        ExecRow{"plain path unquoted", "/opt/p/p", Quoting::when_needed, "/opt/p/p"},
        ExecRow{"empty argument quoted", "", Quoting::when_needed, "\"\""},
        ExecRow{"plain path always quoted", "/opt/p/p", Quoting::always, "\"/opt/p/p\""},
        ExecRow{"space", "/opt/my app/p", Quoting::when_needed, "\"/opt/my app/p\""},
        ExecRow{"double quote", "/a\"b", Quoting::when_needed, "\"/a\\\\\"b\""},
        ExecRow{"dollar", "/a$b", Quoting::always, "\"/a\\\\$b\""},
        ExecRow{"backtick", "/a`b", Quoting::when_needed, "\"/a\\\\`b\""},
        ExecRow{"backslash", "/a\\b", Quoting::when_needed, "\"/a\\\\\\\\b\""},
        ExecRow{"single quote needs no escape", "/a'b", Quoting::when_needed, "\"/a'b\""},
        ExecRow{"reserved without escape", "/a;b&c|d(e)*?#~<>", Quoting::when_needed,
                "\"/a;b&c|d(e)*?#~<>\""},
        ExecRow{"percent doubled", "/a%b", Quoting::when_needed, "/a%%b"},
        ExecRow{"line feed and tab", "/a\nb\tc", Quoting::when_needed, "\"/a\\nb\\tc\""},
        ExecRow{"non-ASCII untouched", "/opt/péri/p", Quoting::when_needed, "/opt/péri/p"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(exec_argument(row.argument, row.quoting), row.written);
    }
}

// GLib's key-file reader undoes the string escapes and its shell-style parser the
// quoting, as the desktop's launchers do: every argument must come back unchanged.
TEST(ExecArgument, ReadsBackThroughGLibsParsers) {
    // The empty path checks that an empty argument comes back as its own empty element rather than
    // vanishing. The others hold every character that needs quoting or escaping.
    const std::array<std::string_view, 10> paths{
        "/opt/p/p", "/opt/my app/p",     "/a\"b",    "/a$HOME", "/a`id`", "/a\\b",
        "/a'b c",   "/a;b&c|d(e)*?#~<>", "/a\nb\tc", "",
    };
    for (const auto path : paths) {
        for (const auto quoting : {Quoting::when_needed, Quoting::always}) {
            SCOPED_TRACE(std::string(path));
            const std::string text = "[Desktop Entry]\nExec=" + exec_argument(path, quoting) + " " +
                                     exec_argument("--hidden", quoting) + "\n";
            // The key file owns the loaded text; GOwner frees it with g_key_file_unref when the
            // iteration ends.
            GOwner<GKeyFile, g_key_file_unref> key_file(g_key_file_new());
            ASSERT_TRUE(g_key_file_load_from_data(key_file.get(), text.c_str(), text.size(),
                                                  G_KEY_FILE_NONE, nullptr));
            GCharPtr exec(g_key_file_get_string(key_file.get(), "Desktop Entry", "Exec", nullptr));
            ASSERT_NE(exec, nullptr);
            gchar** argv = nullptr;
            ASSERT_TRUE(g_shell_parse_argv(exec.get(), nullptr, &argv, nullptr));
            GStrvPtr owned(argv);
            // Exactly two elements show that the quoting neither split the path nor merged it with
            // the following --hidden.
            ASSERT_EQ(g_strv_length(argv), 2u);
            EXPECT_EQ(std::string_view(argv[0]), path);
            EXPECT_EQ(std::string_view(argv[1]), "--hidden");
        }
    }
}

// Leading and trailing spaces become \s because the key-file reader trims blanks around a value;
// inner spaces stay. So "   " is written as three \s.
TEST(StringValue, EscapesWhatTheReaderWouldChange) {
    struct Row {
        std::string_view text;
        std::string_view written;
    };
    const std::array rows{
        Row{"Pelorin", "Pelorin"}, Row{"a\\b", "a\\\\b"},     Row{"a\nb", "a\\nb"},
        Row{"  a b", "\\s\\sa b"}, Row{"a b  ", "a b\\s\\s"}, Row{"   ", "\\s\\s\\s"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(escape_string_value(row.text), row.written);
    }
}

}  // namespace
}  // namespace pelorin::desktop

/*
 * Tests the reporting helpers that write one stderr line per failure, starting with the program's
 * short name, in the form "<what> failed: <detail>". `report_dropped` reports only failed results.
 * `run_guarded` catches anything a callback throws, reports it once and returns a fallback. Its
 * description is either text or a function called only when a failure needs it. `handed_over_at`
 * names a source location relative to the source folder.
 */
#include <gtest/gtest.h>

#include <array>
#include <source_location>
#include <stdexcept>
#include <string>

#include "base/report.h"

namespace pelorin {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

// The search restarts one byte after each match, so overlapping matches count: "aa" occurs twice
// in "aaa".
std::size_t count_of(const std::string& text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

TEST(ReportDropped, WritesOneLineForAFailureAndNothingForASuccess) {
    CaptureStderr();
    report_dropped(Status(fail("no browser")), "opening the link");
    report_dropped(Status(), "opening the other link");
    report_dropped(Result<int>(7), "counting");
    report_dropped(Result<int>(fail("too many")), "counting again");
    const std::string written = GetCapturedStderr();

    // Two failures give two lines. The two successes write nothing.
    EXPECT_EQ(count_of(written, "\n"), 2u) << written;
    EXPECT_NE(written.find(": opening the link failed: no browser\n"), std::string::npos)
        << written;
    EXPECT_NE(written.find(": counting again failed: too many\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("other link"), std::string::npos) << written;
    EXPECT_TRUE(written.starts_with(program_invocation_short_name)) << written;
}

TEST(RunGuarded, ReportsWhatIsThrownOnceAndAnswersTheFallback) {
    struct Row {
        const char* name;
        void (*thrower)();
        const char* detail;
    };
    static constexpr std::array rows{
        Row{"std::exception", [] { throw std::runtime_error("disk on fire"); }, "disk on fire"},
        Row{"not a std::exception", [] { throw 42; }, "an exception that is not a std::exception"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        CaptureStderr();
        // Both a standard exception and a thrown int must be caught. The int is reported with
        // fixed text, since it has no message.
        const int answer = run_guarded(
            "answering",
            [&]() -> int {
                row.thrower();
                return 1;
            },
            -1);
        const std::string written = GetCapturedStderr();
        // -1 is the fallback passed above, and it is returned whatever was thrown.
        EXPECT_EQ(answer, -1);
        EXPECT_EQ(count_of(written, "\n"), 1u) << written;
        EXPECT_NE(written.find(std::string(": answering failed: ") + row.detail + "\n"),
                  std::string::npos)
            << written;
    }
}

// The describing function sets a flag, so any call to it on the success paths would show.
TEST(RunGuarded, PassesResultsThroughAndDescribesLazily) {
    bool described = false;
    auto describe = [&] {
        described = true;
        return std::string("never needed");
    };
    CaptureStderr();
    EXPECT_EQ(run_guarded(describe, [] { return 5; }), 5);
    run_guarded(describe, [] {});
    // A boolean callback that fails answers false: GLib's "not handled".
    EXPECT_FALSE(run_guarded("handling", []() -> bool { throw std::runtime_error("no"); }));
    const std::string written = GetCapturedStderr();
    EXPECT_FALSE(described);
    // Only the boolean callback's failure wrote a line, and it used its fixed text rather than
    // calling `describe`.
    EXPECT_EQ(count_of(written, "\n"), 1u) << written;
}

TEST(HandedOverAt, NamesTheFileFromItsSourceFolder) {
    const auto here = std::source_location::current();
    const std::string text = handed_over_at("posted", here);
    // The path is cut to start at "tests/", whatever folder the build ran from.
    EXPECT_EQ(text, "posted at tests/unit/base/report_test.cpp:" + std::to_string(here.line()));
}

}  // namespace
}  // namespace pelorin

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>

#include "base/glib_error.h"

namespace pelorin {
namespace {

GQuark test_domain() { return g_quark_from_static_string("pelorin-test"); }

// A GLib-style call: sets the error (with this text and code) exactly when it fails,
// and returns a newly allocated copy of `value` on success, null on failure.
gchar* copy_or_fail(const char* value, std::optional<const char*> failure, GError** error) {
    if (failure) {
        g_set_error_literal(error, test_domain(), 7, *failure);
        return nullptr;
    }
    return g_strdup(value);
}

TEST(GErrorAdapterTest, ValueOrTheErrorsText) {
    struct Row {
        const char* name;
        std::optional<const char*> failure;
        Result<std::string> expected;
    };
    const std::array rows{
        Row{"unset: the value", std::nullopt, std::string("answer")},
        Row{"set: its message", "No such file or directory", fail("No such file or directory")},
        Row{"set with an empty message", "", fail("")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        auto result = with_gerror(
            [&](GError** error) { return GCharPtr(copy_or_fail("answer", row.failure, error)); });
        ASSERT_EQ(result.has_value(), row.expected.has_value());
        if (result) {
            EXPECT_EQ(std::string(result->get()), *row.expected);
        } else {
            EXPECT_EQ(result.error(), row.expected.error());
        }
    }
}

TEST(GErrorAdapterTest, TheErrorDecidesEvenWhenAValueCameBack) {
    // A call that returned something and still set the error failed; the value is freed
    // by its owner (the leak checker of the sanitizer build would report it otherwise).
    auto result = with_gerror([](GError** error) {
        g_set_error_literal(error, test_domain(), 1, "half done");
        return GCharPtr(g_strdup("partial"));
    });
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, "half done");
}

TEST(GErrorAdapterTest, VoidCallsGiveAStatus) {
    Status ok = with_gerror([](GError**) {});
    EXPECT_TRUE(ok);
    Status failed = with_gerror(
        [](GError** error) { g_set_error_literal(error, test_domain(), 2, "could not"); });
    ASSERT_FALSE(failed);
    EXPECT_EQ(failed.error().message, "could not");
}

TEST(GErrorAdapterTest, CatchKeepsDomainAndCode) {
    auto outcome = catch_gerror([](GError** error) { return copy_or_fail("x", "gone", error); });
    ASSERT_FALSE(outcome);
    EXPECT_TRUE(g_error_matches(outcome.error().get(), test_domain(), 7));
    EXPECT_EQ(gerror_text(*outcome.error()).message, "gone");

    auto value =
        catch_gerror([](GError** error) { return GCharPtr(copy_or_fail("x", {}, error)); });
    ASSERT_TRUE(value);
    EXPECT_STREQ(value->get(), "x");
}

}  // namespace
}  // namespace pelorin

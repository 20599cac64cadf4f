/*
 * Tests the channel plumbing of the bridge: the text form __CHANNEL__:<id> and its parser, and the
 * size limits below which a body travels inline. It also covers ChannelDataQueue, which stores
 * bodies per web view label under ids counted per label. A pushed body gets an id, can be taken
 * once by that id and label, and is lost with the rest of its label's queue when drop_unfetched
 * runs.
 */
#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "protocol/channel_queue.h"

namespace pelorin::bridge {
namespace {

// The prefix must match exactly, case included, or the error is invalid channel string. What
// follows must be an unsigned 32-bit decimal with an optional leading plus, or the error is
// invalid channel ID. 4294967295 is the largest such value, so one more fails.
TEST(ChannelReferences, ReadTheIdAfterThePrefix) {
    struct Row {
        std::string_view text;
        std::optional<std::uint32_t> id;
        std::string_view error;
    };
    constexpr std::array rows{
        Row{"__CHANNEL__:7", 7, ""},
        Row{"__CHANNEL__:+7", 7, ""},
        Row{"__CHANNEL__:4294967295", 4294967295u, ""},
        Row{"__CHANNEL__:", std::nullopt, "invalid channel ID"},
        Row{"__CHANNEL__:x", std::nullopt, "invalid channel ID"},
        Row{"__CHANNEL__:+", std::nullopt, "invalid channel ID"},
        Row{"__CHANNEL__:4294967296", std::nullopt, "invalid channel ID"},
        Row{"__CHANNEL__:-1", std::nullopt, "invalid channel ID"},
        Row{"__CHANNEL__", std::nullopt, "invalid channel string"},
        Row{"__channel__:7", std::nullopt, "invalid channel string"},
        Row{"7", std::nullopt, "invalid channel string"},
        Row{"", std::nullopt, "invalid channel string"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text);
        auto id = parse_channel_reference(row.text);
        if (row.id) {
            ASSERT_TRUE(id.has_value()) << id.error().message;
            EXPECT_EQ(*id, *row.id);
        } else {
            ASSERT_FALSE(id.has_value());
            EXPECT_EQ(id.error().message, row.error);
        }
    }
    EXPECT_EQ(format_channel_reference(12), "__CHANNEL__:12");
}

// JSON text goes inline below 8192 characters and bytes below 1024; an empty body of either kind
// is inline.
TEST(ChannelMessages, SmallBodiesTravelInline) {
    struct Row {
        ChannelBody body;
        bool inline_;
    };
    const std::array rows{
        Row{ChannelJson{std::string(8'191, 'a')}, true},
        Row{ChannelJson{std::string(8'192, 'a')}, false},
        Row{ChannelJson{""}, true},
        Row{std::vector<std::uint8_t>(1'023), true},
        Row{std::vector<std::uint8_t>(1'024), false},
        Row{std::vector<std::uint8_t>{}, true},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(travels_inline(rows[i].body), rows[i].inline_);
    }
}

// value() throws if the take failed and std::get throws if the body holds bytes, so either fault
// fails the calling test.
std::string text_of(const std::optional<ChannelBody>& body) {
    return std::get<ChannelJson>(body.value()).text;
}

// Taking a body does not free its id: after 0 is taken, the next push to main still gets 2.
TEST(ChannelDataQueue, DataIdsCountUpPerWebViewAndNeverGoBack) {
    ChannelDataQueue queue;
    EXPECT_EQ(queue.push("main", ChannelJson{"a"}), 0u);
    EXPECT_EQ(queue.push("main", ChannelJson{"b"}), 1u);
    EXPECT_EQ(queue.push("other", ChannelJson{"c"}), 0u) << "each web view counts on its own";
    EXPECT_EQ(text_of(queue.take("main", 0)), "a");
    EXPECT_EQ(queue.push("main", ChannelJson{"d"}), 2u);
    EXPECT_EQ(text_of(queue.take("main", 1)), "b");
    EXPECT_EQ(text_of(queue.take("main", 2)), "d");
    EXPECT_EQ(text_of(queue.take("other", 0)), "c");
}

// A take by the wrong label finds nothing and leaves the body queued, as the later take by main
// shows.
TEST(ChannelDataQueue, ABodyIsFetchedOnceAndOnlyByItsWebView) {
    ChannelDataQueue queue;
    std::uint32_t id = queue.push("main", std::vector<std::uint8_t>{1, 2, 3});
    EXPECT_FALSE(queue.take("other", id).has_value());
    auto body = queue.take("main", id);
    ASSERT_TRUE(body.has_value());
    EXPECT_EQ(std::get<std::vector<std::uint8_t>>(*body), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(queue.take("main", id).has_value());
    EXPECT_FALSE(queue.take("main", 12345).has_value());
}

TEST(ChannelDataQueue, AGonePagesUnfetchedBodiesAreDroppedAndIdsRunOn) {
    ChannelDataQueue queue;
    queue.push("main", ChannelJson{"a"});
    queue.push("main", ChannelJson{"b"});
    std::uint32_t kept = queue.push("other", ChannelJson{"c"});
    // Dropping clears the queue but keeps the label's counter, and an unknown label is a no-op.
    queue.drop_unfetched("main");
    queue.drop_unfetched("nowhere");
    EXPECT_EQ(queue.queued("main"), 0u);
    EXPECT_FALSE(queue.take("main", 0).has_value());
    EXPECT_EQ(queue.push("main", ChannelJson{"d"}), 2u) << "an id of the old page is not reused";
    EXPECT_EQ(text_of(queue.take("other", kept)), "c");
}

TEST(ChannelDataQueue, ConcurrentSendersGetDistinctIds) {
    ChannelDataQueue queue;
    std::vector<std::thread> threads;
    // This mutex guards the std::set, which the pushing threads share.
    std::mutex mutex;
    std::set<std::uint32_t> ids;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                std::uint32_t id = queue.push("main", ChannelJson{"x"});
                std::lock_guard lock(mutex);
                ids.insert(id);
            }
        });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(ids.size(), 4000u);
    // 4000 distinct ids whose largest is 3999 can only be 0 to 3999, so no id is skipped or given
    // twice.
    EXPECT_EQ(*ids.rbegin(), 3999u);
}

}  // namespace
}  // namespace pelorin::bridge

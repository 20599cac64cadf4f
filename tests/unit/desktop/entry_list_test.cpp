#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/entry_list.h"

namespace pelorin::desktop {
namespace {

using Items = std::vector<std::string_view>;

TEST(EntryList, ReadsItemsLeniently) {
    struct Row {
        std::string_view list;
        Items items;
    };
    const std::array rows{
        Row{"", {}},
        Row{";", {}},
        Row{"a", {"a"}},
        Row{"a;", {"a"}},
        Row{"a;;b", {"a", "b"}},
        Row{";a;b;", {"a", "b"}},
        // White space around an item is not part of it: the value's ends are trimmed,
        // so an item must read the same whether or not it comes last.
        Row{"a; b", {"a", "b"}},
        Row{"a \t;b\xc2\xa0", {"a", "b"}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.list);
        EXPECT_EQ(entry_list_items(row.list), row.items);
        for (const auto item : row.items) {
            EXPECT_TRUE(entry_list_holds(row.list, item));
        }
        EXPECT_FALSE(entry_list_holds(row.list, "x-scheme-handler/pelorin"));
    }
}

TEST(EntryList, TakingOutAnItemThatIsNotThereChangesNothing) {
    struct Row {
        std::string_view list;
        std::string_view item;
        std::optional<Items> remaining;
    };
    const std::array rows{
        Row{"", "a", std::nullopt},
        Row{"ab;b", "a", std::nullopt},  // whole items only
        Row{"a", "a", Items{}},
        Row{"a;b;a;", "a", Items{"b"}},  // every copy goes
        Row{"b;;a;c", "a", Items{"b", "c"}},
        Row{"a;b;a  ;", "a", Items{"b"}},  // a padded copy too
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.list) + " without " + std::string(row.item));
        EXPECT_EQ(entry_list_without(row.list, row.item), row.remaining);
    }
}

TEST(EntryList, WritesWithOrWithoutTheClosingSemicolon) {
    EXPECT_EQ(entry_list_text({}, ListEnd::semicolon), "");
    EXPECT_EQ(entry_list_text({}, ListEnd::bare), "");
    EXPECT_EQ(entry_list_text({"a"}, ListEnd::semicolon), "a;");
    EXPECT_EQ(entry_list_text({"a", "b"}, ListEnd::semicolon), "a;b;");
    EXPECT_EQ(entry_list_text({"a", "b"}, ListEnd::bare), "a;b");
}

}  // namespace
}  // namespace pelorin::desktop

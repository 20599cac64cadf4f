// The argument readers name menu kinds and standard items without the menus; each of
// their names must be the menus' name for the same thing.
#include <gtest/gtest.h>

#include <string_view>

#include "commands/menu_commands.h"

namespace pelorin::commands {
namespace {

TEST(MenuVocabulary, EveryKindAndStandardItemMeetsTheModelsOfTheSameName) {
    for (std::size_t i = 0; i < kMenuItemKindCount; ++i) {
        const auto kind = static_cast<MenuItemKind>(i);
        SCOPED_TRACE(menu_item_kind_name(kind));
        EXPECT_EQ(menu_kind_name(model_kind(kind)), menu_item_kind_name(kind));
    }
    ASSERT_EQ(kPredefinedMenuItemCount, kPredefinedItemCount);
    for (std::size_t i = 0; i < kPredefinedMenuItemCount; ++i) {
        const auto item = static_cast<PredefinedMenuItem>(i);
        SCOPED_TRACE(predefined_menu_item_name(item));
        // Both lists are in the order pages name them.
        EXPECT_EQ(static_cast<std::size_t>(model_item(item)), i);
        EXPECT_EQ(predefined_item_from_name(predefined_menu_item_name(item)), model_item(item));
    }
}

}  // namespace
}  // namespace pelorin::commands

// The menu model's logic that needs no display: mnemonic labels, standard-item labels,
// generated ids, placing and removing entries, the cycle check, menus shaped as a graph
// (shared submenus), the count of items a view would show, and the tray registry's order.
#include <gtest/gtest.h>
#include <pthread.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "app/menu/menu.h"
#include "app/menu/tray_icon.h"

namespace pelorin {
namespace {

TEST(MnemonicLabel, AmpersandMarksTheLetter) {
    struct Row {
        std::string_view text;
        std::string_view gtk;
    };
    const std::array rows = {
        Row{"&Copy", "_Copy"},
        Row{"Cu&t", "Cu_t"},
        Row{"Fish && Chips", "Fish & Chips"},
        Row{"snake_case", "snake__case"},
        Row{"plain", "plain"},
        Row{"", ""},
        // An underscore cannot be the mnemonic: the ampersand before it goes.
        Row{"&_x", "__x"},
        Row{"&_&x", "___x"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(gtk_mnemonic_label(row.text), row.gtk);
    }
}

TEST(MenuNames, StandardItemsCarryTheirLabels) {
    struct Row {
        PredefinedItem item;
        std::string_view label;
    };
    // The labels of the default application menu.
    const std::array rows = {
        Row{PredefinedItem::Undo, "Undo"},
        Row{PredefinedItem::Redo, "Redo"},
        Row{PredefinedItem::Cut, "Cu&t"},
        Row{PredefinedItem::Copy, "&Copy"},
        Row{PredefinedItem::Paste, "&Paste"},
        Row{PredefinedItem::SelectAll, "Select &All"},
        Row{PredefinedItem::Minimize, "&Minimize"},
        Row{PredefinedItem::Maximize, "Ma&ximize"},
        Row{PredefinedItem::CloseWindow, "C&lose Window"},
        Row{PredefinedItem::About, "&About"},
        Row{PredefinedItem::Quit, "&Quit"},
        // The last of the list, so that the labels end where the items do.
        Row{PredefinedItem::EmojiAndSymbols, "Emoji & Symbols"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(commands::predefined_menu_item_name(row.item)));
        EXPECT_EQ(predefined_label(row.item), row.label);
    }
}

std::shared_ptr<MenuObject> make(MenuKind kind, std::string id = "") {
    return MenuObject::create(kind, MenuObjectOptions{.id = std::move(id)}, {});
}

std::vector<std::string> ids(const MenuObject& menu) {
    std::vector<std::string> out;
    for (const auto& child : menu.children()) {
        out.push_back(child->id());
    }
    return out;
}

TEST(MenuModel, GeneratedIdsCountUpAndGivenIdsStay) {
    auto first = make(MenuKind::MenuItem);
    auto second = make(MenuKind::Check);
    EXPECT_EQ(std::stoull(second->id()), std::stoull(first->id()) + 1);
    EXPECT_EQ(make(MenuKind::MenuItem, "quit")->id(), "quit");
    auto standard = MenuObject::create(MenuKind::Predefined,
                                       MenuObjectOptions{.predefined = PredefinedItem::Copy}, {});
    EXPECT_EQ(standard->text(), "&Copy");
    auto renamed = MenuObject::create(
        MenuKind::Predefined,
        MenuObjectOptions{
            .text = "Kopieer", .predefined = PredefinedItem::Copy, .text_given = true},
        {});
    EXPECT_EQ(renamed->text(), "Kopieer");
}

TEST(MenuModel, EntriesArePlacedSharedAndRemoved) {
    auto menu = make(MenuKind::Menu, "m");
    auto a = make(MenuKind::MenuItem, "a");
    auto b = make(MenuKind::MenuItem, "b");
    auto c = make(MenuKind::MenuItem, "c");
    ASSERT_TRUE(menu->append(a));
    ASSERT_TRUE(menu->append(c));
    ASSERT_TRUE(menu->insert(1, b));
    ASSERT_TRUE(menu->insert(99, a));  // past the end: appended; one item, two places
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"a", "b", "c", "a"}));

    auto other = make(MenuKind::Submenu, "s");
    ASSERT_TRUE(other->append(b));  // the same item in two menus
    EXPECT_EQ(menu->children()[1], other->children()[0]);

    ASSERT_TRUE(menu->remove(*a));  // the first place only
    EXPECT_EQ(ids(*menu), (std::vector<std::string>{"b", "c", "a"}));
    auto removed = menu->remove_at(1);
    ASSERT_TRUE(removed && *removed);
    EXPECT_EQ((*removed)->id(), "c");
    auto past_the_end = menu->remove_at(5);
    ASSERT_TRUE(past_the_end);
    EXPECT_EQ(*past_the_end, nullptr);
    auto stranger = make(MenuKind::MenuItem, "x");
    auto refused = menu->remove(*stranger);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "menu error: This menu item is not a child of this `Menu` or `Submenu`");
}

TEST(MenuModel, ASubmenuCannotContainItself) {
    auto outer = make(MenuKind::Submenu, "outer");
    auto inner = make(MenuKind::Submenu, "inner");
    auto deepest = make(MenuKind::Submenu, "deepest");
    ASSERT_TRUE(outer->append(inner));
    ASSERT_TRUE(inner->append(deepest));
    const std::string cycle =
        "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself";
    struct Row {
        const char* what;
        std::shared_ptr<MenuObject> container;
        std::shared_ptr<MenuObject> entry;
    };
    const std::array rows = {
        Row{"itself", outer, outer},
        Row{"into its child", inner, outer},
        Row{"into its grandchild", deepest, outer},
        Row{"a middle one into its child", deepest, inner},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto placed = row.container->append(row.entry);
        ASSERT_FALSE(placed);
        EXPECT_EQ(placed.error().message, cycle);
    }
    // Side by side is no cycle.
    auto menu = make(MenuKind::Menu);
    EXPECT_TRUE(menu->append(inner));
    EXPECT_TRUE(menu->append(outer));
}

// Runs the function on a thread with a small stack of its own and waits for it: a walk
// that takes a frame per level shows at a depth that stays cheap to build.
void on_small_stack(std::function<void()> function) {
    pthread_attr_t attributes;
    ASSERT_EQ(pthread_attr_init(&attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&attributes, 256 * 1024), 0);
    pthread_t thread{};
    ASSERT_EQ(pthread_create(
                  &thread, &attributes,
                  [](void* data) -> void* {
                      (*static_cast<std::function<void()>*>(data))();
                      return nullptr;
                  },
                  &function),
              0);
    pthread_attr_destroy(&attributes);
    pthread_join(thread, nullptr);
}

TEST(MenuModel, AChainOfSubmenusDeeperThanTheStackIsLetGo) {
    // Each level holds the next; a page builds such a chain a few dozen levels per call.
    constexpr std::size_t kLevels = 50'000;
    std::weak_ptr<MenuObject> bottom, middle_entry;
    std::shared_ptr<MenuObject> middle;
    on_small_stack([&] {
        auto top = make(MenuKind::Menu);
        MenuObject* deepest = top.get();
        for (std::size_t i = 0; i < kLevels; ++i) {
            auto next = make(MenuKind::Submenu);
            ASSERT_TRUE(deepest->append(next));
            if (i == kLevels / 2) {
                middle = next;  // held elsewhere too: it stays, and all below it
            }
            deepest = next.get();
        }
        ASSERT_TRUE(deepest->append(make(MenuKind::MenuItem, "bottom")));
        bottom = deepest->children()[0];
        middle_entry = middle->children()[0];
        top.reset();
        ASSERT_FALSE(bottom.expired());
        ASSERT_EQ(middle->children().size(), 1u);
        EXPECT_EQ(middle->children()[0], middle_entry.lock()) << "a held menu keeps its entries";
        middle.reset();
    });
    EXPECT_TRUE(bottom.expired());
    EXPECT_TRUE(middle_entry.expired());
}

// A submenu placed twice in each next level: 2^levels paths to the bottom, levels + 1
// objects. Every walk must look into each object once, or these tests never end.
std::vector<std::shared_ptr<MenuObject>> doubling_levels(std::size_t levels) {
    std::vector<std::shared_ptr<MenuObject>> out{make(MenuKind::Submenu, "level0")};
    auto leaf = MenuObject::create(
        MenuKind::MenuItem,
        MenuObjectOptions{.id = "leaf", .accelerator = parse_accelerator("Ctrl+L")}, {});
    EXPECT_TRUE(out[0]->append(leaf));
    for (std::size_t i = 1; i <= levels; ++i) {
        auto level = make(MenuKind::Submenu, "level" + std::to_string(i));
        EXPECT_TRUE(level->append(out.back()));
        EXPECT_TRUE(level->append(out.back()));
        out.push_back(level);
    }
    return out;
}

const std::string kCycle =
    "menu error: Adding this submenu would create a cycle; a submenu cannot contain itself";

TEST(MenuGraph, TheCycleCheckOnSharedSubmenus) {
    auto levels = doubling_levels(60);
    struct Row {
        const char* what;
        std::size_t container;
        std::size_t entry;
        bool cycle;
    };
    const std::array rows = {
        Row{"the top into the bottom", 0, 60, true},
        Row{"into a level in the middle", 20, 45, true},
        Row{"into the level right below", 59, 60, true},
        Row{"a level into itself", 30, 30, true},
        // Shared once more, but still no circle.
        Row{"a lower level into a higher one", 60, 3, false},
        Row{"the next level in once more", 41, 40, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        auto placed = levels[row.container]->append(levels[row.entry]);
        if (row.cycle) {
            ASSERT_FALSE(placed);
            EXPECT_EQ(placed.error().message, kCycle);
        } else {
            EXPECT_TRUE(placed);
        }
    }
    EXPECT_EQ(levels[60]->children().size(), 3u);
    EXPECT_EQ(levels[20]->children().size(), 2u) << "a refused entry is not placed";
    EXPECT_TRUE(levels[60]->contains(*levels[0]->children()[0]));
    EXPECT_FALSE(levels[10]->contains(*levels[11]));
}

TEST(MenuGraph, AcceleratorsAreFoundInShownOrderThroughSharedSubmenus) {
    auto levels = doubling_levels(60);
    auto menu = make(MenuKind::Menu);
    ASSERT_TRUE(menu->append(levels[60]));
    auto later = MenuObject::create(
        MenuKind::MenuItem,
        MenuObjectOptions{.id = "later", .accelerator = parse_accelerator("Ctrl+L")}, {});
    ASSERT_TRUE(menu->append(later));
    const auto pressed = *parse_accelerator("Ctrl+L");

    auto found = menu->find_by_accelerator(pressed);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), "leaf") << "the first in the order shown wins";
    // A disabled submenu hides its entries along every path.
    levels[0]->set_enabled(false);
    found = menu->find_by_accelerator(pressed);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->id(), "later");
    later->set_enabled(false);
    EXPECT_EQ(menu->find_by_accelerator(pressed), nullptr);
    EXPECT_EQ(menu->find_by_accelerator(*parse_accelerator("Ctrl+M")), nullptr);
}

TEST(MenuGraph, ShownItemsCountEveryPlaceAndStopAboveTheBound) {
    // Level k shows its two copies of level k-1, each as an item with its entries:
    // 1, 4, 10, 22, ... = 3 * 2^k - 2.
    auto levels = doubling_levels(40);
    struct Row {
        std::size_t level;
        std::size_t items;
    };
    const std::array rows = {
        Row{0, 1},
        Row{1, 4},
        Row{2, 10},
        Row{8, 766},
        Row{9, kMaxShownMenuItems + 1},  // 1534: past the bound, counted no further
        Row{40, kMaxShownMenuItems + 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.level);
        EXPECT_EQ(levels[row.level]->shown_item_count(), row.items);
    }
    EXPECT_TRUE(levels[8]->check_showable());
    auto refused = levels[9]->check_showable();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message,
              "menu error: This menu unfolds into more than 1024 items, too many to show");

    // Exactly at the bound still shows.
    auto flat = make(MenuKind::Menu);
    for (std::size_t i = 0; i < kMaxShownMenuItems; ++i) {
        ASSERT_TRUE(flat->append(levels[0]->children()[0]));
    }
    EXPECT_EQ(flat->shown_item_count(), kMaxShownMenuItems);
    EXPECT_TRUE(flat->check_showable());
    ASSERT_TRUE(flat->append(levels[0]->children()[0]));
    EXPECT_FALSE(flat->check_showable());
    EXPECT_EQ(make(MenuKind::Menu)->shown_item_count(), 0u);
}

TEST(TrayRegistryOrder, RemovalMovesTheLastPairIntoTheGap) {
    TrayRegistry registry;
    registry.add("x", 1);
    registry.add("y", 2);
    registry.add("x", 3);
    registry.add("z", 4);
    EXPECT_EQ(registry.find("x"), 1u);
    EXPECT_EQ(registry.take("x"), 1u);
    // "z" took the first place, so the remaining "x" is now found after it.
    EXPECT_EQ(registry.pairs(),
              (std::vector<std::pair<std::string, ResourceId>>{{"z", 4}, {"y", 2}, {"x", 3}}));
    EXPECT_EQ(registry.find("x"), 3u);
    EXPECT_EQ(registry.take("x"), 3u);
    EXPECT_EQ(registry.take("x"), std::nullopt);
    EXPECT_EQ(registry.find("nobody"), std::nullopt);
}

}  // namespace
}  // namespace pelorin

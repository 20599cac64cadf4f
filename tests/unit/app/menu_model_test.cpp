// The menu model's logic that needs no display: accelerator texts, mnemonic labels,
// kind and standard-item names, generated ids, placing and removing entries, the
// cycle check, and the tray registry's order.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "app/menu/menu.h"
#include "app/menu/tray_icon.h"

namespace pelorin {
namespace {

TEST(Accelerator, ModifiersFirstThenExactlyOneKey) {
    struct Row {
        std::string_view text;
        std::optional<Accelerator> expected;
    };
    const auto ctrl = GDK_CONTROL_MASK;
    const auto shift = GDK_SHIFT_MASK;
    const auto alt = GDK_MOD1_MASK;
    const std::array rows = {
        Row{"Ctrl+K", Accelerator{GDK_KEY_k, ctrl}},
        Row{"ctrl+shift+k", Accelerator{GDK_KEY_k, GdkModifierType(ctrl | shift)}},
        Row{"CmdOrCtrl+F5", Accelerator{GDK_KEY_F5, ctrl}},
        Row{"CommandOrControl+Q", Accelerator{GDK_KEY_q, ctrl}},
        Row{"Alt+Enter", Accelerator{GDK_KEY_Return, alt}},
        Row{"Option+Space", Accelerator{GDK_KEY_space, alt}},
        Row{"Super+1", Accelerator{GDK_KEY_1, GDK_SUPER_MASK}},
        Row{"Shift + Tab", Accelerator{GDK_KEY_Tab, shift}},
        Row{"F24", Accelerator{GDK_KEY_F24, GdkModifierType(0)}},
        Row{"Ctrl+KeyA", Accelerator{GDK_KEY_a, ctrl}},
        Row{"Ctrl+Digit7", Accelerator{GDK_KEY_7, ctrl}},
        Row{"Ctrl+=", Accelerator{GDK_KEY_equal, ctrl}},
        Row{"Ctrl+Plus", Accelerator{GDK_KEY_plus, ctrl}},
        Row{"Ctrl+ArrowUp", Accelerator{GDK_KEY_Up, ctrl}},
        // What does not read as an accelerator is dropped.
        Row{"", std::nullopt},
        Row{"Ctrl", std::nullopt},
        Row{"Ctrl+Shift", std::nullopt},
        Row{"K+Ctrl", std::nullopt},
        Row{"Ctrl+A+B", std::nullopt},
        Row{"Ctrl+", std::nullopt},
        Row{"Ctrl++", std::nullopt},
        Row{"Hyper+K", std::nullopt},
        Row{"Ctrl+F0", std::nullopt},
        Row{"Ctrl+F25", std::nullopt},
        Row{"nonsense text", std::nullopt},
        Row{"Ctrl+é", std::nullopt},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_EQ(parse_accelerator(row.text), row.expected);
    }
}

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

TEST(MenuNames, KindsAndStandardItemsRoundTrip) {
    for (std::string_view name : {"Menu", "MenuItem", "Predefined", "Submenu", "Check", "Icon"}) {
        SCOPED_TRACE(std::string(name));
        auto kind = menu_kind_from_name(name);
        ASSERT_TRUE(kind);
        EXPECT_EQ(menu_kind_name(*kind), name);
    }
    EXPECT_FALSE(menu_kind_from_name("menu"));
    EXPECT_FALSE(menu_kind_from_name("Tray"));

    struct Row {
        std::string_view name;
        std::string_view label;
    };
    // The labels of the default application menu.
    const std::array rows = {
        Row{"Undo", "Undo"},
        Row{"Redo", "Redo"},
        Row{"Cut", "Cu&t"},
        Row{"Copy", "&Copy"},
        Row{"Paste", "&Paste"},
        Row{"SelectAll", "Select &All"},
        Row{"Minimize", "&Minimize"},
        Row{"Maximize", "Ma&ximize"},
        Row{"CloseWindow", "C&lose Window"},
        Row{"About", "&About"},
        Row{"Quit", "&Quit"},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.name));
        auto item = predefined_item_from_name(row.name);
        ASSERT_TRUE(item);
        EXPECT_EQ(predefined_label(*item), row.label);
    }
    EXPECT_FALSE(predefined_item_from_name("copy"));
    EXPECT_TRUE(predefined_item_from_name("EmojiAndSymbols"));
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
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->id(), "c");
    EXPECT_EQ(menu->remove_at(5), nullptr);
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

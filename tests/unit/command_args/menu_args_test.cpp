// The argument forms of the menu and tray commands: which form an items entry is taken
// as (the first that fits), kinds, standard items, positions and tray options.
#include <gtest/gtest.h>

#include <array>
#include <cstddef>
#include <string>

#include "command_args/menu_args.h"

namespace pelorin::commands {
namespace {

using Json = nlohmann::json;

// The enumerators follow the alternatives of MenuItemSpec::form in order, so a variant index
// converts straight to a Form. None only marks rows that must fail.
enum class Form { Existing, Predefined, Check, Icon, Submenu, Plain, None };

// This cast depends on that order; reordering the variant's alternatives would relabel every form.
Form form_of(const MenuItemSpec& spec) { return static_cast<Form>(spec.form.index()); }

// Forms are tried in order: an [rid, kind] pair, a predefined item, check, icon, submenu, then
// plain. A member of the wrong type makes a form fail and the next is tried, so {"item":
// "Nothing", "text": "T"} ends as plain. A wrong type in a member plain also reads, like a numeric
// id, leaves nothing.
TEST(MenuItemSpecForms, TheFirstFormThatFitsIsTaken) {
    struct Row {
        const char* json;
        Form form;
    };
    const std::array rows = {
        Row{R"([7, "Check"])", Form::Existing},
        Row{R"([7, "Menu"])", Form::Existing},
        Row{R"({"item": "Copy"})", Form::Predefined},
        Row{R"({"item": {"About": null}, "text": "Over"})", Form::Predefined},
        Row{R"({"item": {"About": {"name": "Pelorin"}}})", Form::Predefined},
        Row{R"({"text": "A", "checked": true})", Form::Check},
        Row{R"({"text": "A", "checked": false, "id": "a", "handler": "__CHANNEL__:3"})",
            Form::Check},
        Row{R"({"text": "I", "icon": {"rgba": [1, 2, 3, 4], "width": 1, "height": 1}})",
            Form::Icon},
        Row{R"({"text": "I", "icon": "Folder"})", Form::Icon},
        Row{R"({"text": "B", "items": []})", Form::Submenu},
        Row{R"({"text": "B", "items": [{"text": "C"}, [1, "MenuItem"]]})", Form::Submenu},
        Row{R"({"text": "P"})", Form::Plain},
        Row{R"({"text": "P", "accelerator": "Ctrl+P", "enabled": false})", Form::Plain},
        // A member of the wrong type leaves the form: the next one that fits is taken.
        Row{R"({"text": "A", "checked": "yes"})", Form::Plain},
        Row{R"({"text": "B", "items": "none"})", Form::Plain},
        Row{R"({"item": "Nothing", "text": "T"})", Form::Plain},
        // Nothing fits.
        Row{R"({"checked": true})", Form::None},
        Row{R"({"text": 5})", Form::None},
        Row{R"({"text": "P", "id": 5})", Form::None},
        Row{R"([7])", Form::None},
        Row{R"([7, "Tray"])", Form::None},
        Row{R"("Copy")", Form::None},
        Row{R"(null)", Form::None},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.json);
        auto decoded = ArgDecoder<MenuItemSpec>::decode(Json::parse(row.json));
        // When no form fits, only the single kNoMenuItemForm message is reported, not the last
        // form's reason.
        if (row.form == Form::None) {
            ASSERT_FALSE(decoded);
            EXPECT_EQ(decoded.error(), kNoMenuItemForm);
        } else {
            ASSERT_TRUE(decoded) << decoded.error();
            EXPECT_EQ(form_of(*decoded), row.form);
        }
    }
}

// Two levels of nesting: the outer submenu holds one submenu, which holds a Separator item.
TEST(MenuItemSpecForms, SubmenusReadTheirEntriesByTheSameRules) {
    auto decoded = ArgDecoder<MenuItemSpec>::decode(Json::parse(
        R"({"text": "Outer", "id": "o", "items": [{"text": "In", "items": [{"item": "Separator"}]}]})"));
    ASSERT_TRUE(decoded) << decoded.error();
    const auto& outer = std::get<SubmenuEntry>(decoded->form);
    EXPECT_EQ(outer.id, "o");
    ASSERT_EQ(outer.items.size(), 1u);
    const auto& inner = std::get<SubmenuEntry>(outer.items[0].form);
    ASSERT_EQ(inner.items.size(), 1u);
    EXPECT_EQ(std::get<PredefinedEntry>(inner.items[0].form).item.item,
              PredefinedMenuItem::Separator);
}

// A form that fails after it has read a text must not lose that text's memory: every
// plain item is first tried as a check item and an icon item, which fail at their
// second member. The texts are longer than a string keeps in place; the sanitizer
// build's leak check is what catches a lost one.
TEST(MenuItemSpecForms, AFormThatFailsLateLosesNoMemory) {
    const std::string text(64, 't');
    const std::string id(64, 'i');
    auto plain = ArgDecoder<MenuItemSpec>::decode(
        Json{{"text", text}, {"id", id}, {"accelerator", "CmdOrCtrl+Shift+Alt+F12"}});
    ASSERT_TRUE(plain) << plain.error();
    EXPECT_EQ(std::get<PlainEntry>(plain->form).text, text);

    // "enabled": "no" makes every form fail only after text and id were read, the late-failure
    // path this test exercises.
    auto none =
        ArgDecoder<MenuItemSpec>::decode(Json{{"text", text}, {"id", id}, {"enabled", "no"}});
    ASSERT_FALSE(none);
    EXPECT_EQ(none.error(), kNoMenuItemForm);

    // The options object fails at "items" after id, text and accelerator have already been read.
    auto options = ArgDecoder<NewMenuOptions>::decode(
        Json{{"id", id}, {"text", text}, {"accelerator", text}, {"items", "none"}});
    ASSERT_FALSE(options);
}

TEST(MenuArgs, KindsStandardItemsAndPositions) {
    // Kinds are read only from their exact string names; the number 3 is refused.
    EXPECT_EQ(ArgDecoder<MenuItemKind>::decode(Json("Submenu")), MenuItemKind::Submenu);
    auto unknown = ArgDecoder<MenuItemKind>::decode(Json("Tray"));
    ASSERT_FALSE(unknown);
    // The error lists all six kind names in enumeration order.
    EXPECT_EQ(unknown.error(),
              "unknown variant `Tray`, expected one of `Menu`, `MenuItem`, `Predefined`, "
              "`Submenu`, `Check`, `Icon`");
    EXPECT_FALSE(ArgDecoder<MenuItemKind>::decode(Json(3)));

    auto about = ArgDecoder<PredefinedSpec>::decode(Json::parse(R"({"About": {"name": "X"}})"));
    ASSERT_TRUE(about);
    EXPECT_EQ(about->item, PredefinedMenuItem::About);
    // The About payload is kept as raw JSON for later use.
    EXPECT_EQ(about->about, Json::parse(R"({"name": "X"})"));
    EXPECT_FALSE(ArgDecoder<PredefinedSpec>::decode(Json("Paste2")));
    // A payload on a standard item other than About, such as {"Copy": 1}, is refused.
    EXPECT_FALSE(ArgDecoder<PredefinedSpec>::decode(Json::parse(R"({"Copy": 1})")));

    // A position is a one-key object, Physical or Logical, holding numeric x and y; y may be
    // fractional. Any other key, or a missing y, is refused.
    auto physical =
        ArgDecoder<MenuPosition>::decode(Json::parse(R"({"Physical": {"x": 40, "y": 30.5}})"));
    ASSERT_TRUE(physical);
    EXPECT_TRUE(physical->physical);
    EXPECT_EQ(physical->y, 30.5);
    auto logical =
        ArgDecoder<MenuPosition>::decode(Json::parse(R"({"Logical": {"x": 1, "y": 2}})"));
    ASSERT_TRUE(logical);
    EXPECT_FALSE(logical->physical);
    EXPECT_FALSE(ArgDecoder<MenuPosition>::decode(Json::parse(R"({"Screen": {"x": 1, "y": 2}})")));
    EXPECT_FALSE(ArgDecoder<MenuPosition>::decode(Json::parse(R"({"Logical": {"x": 1}})")));
}

// The names are one list per enumeration, read by position: each value must come back
// from its own name, and the lists must end where the enumerations do.
TEST(MenuArgs, EveryKindAndStandardItemComesBackFromItsName) {
    // Casting each index from 0 to the count assumes the enumeration runs densely from 0. Each
    // name must read back to the same value.
    for (std::size_t i = 0; i < kMenuItemKindCount; ++i) {
        const auto kind = static_cast<MenuItemKind>(i);
        SCOPED_TRACE(menu_item_kind_name(kind));
        EXPECT_EQ(menu_item_kind_from_name(menu_item_kind_name(kind)), kind);
    }
    EXPECT_EQ(menu_item_kind_name(MenuItemKind::Icon), "Icon");
    // Names are case-sensitive: "menu" does not read as Menu.
    EXPECT_FALSE(menu_item_kind_from_name("menu"));
    EXPECT_FALSE(menu_item_kind_from_name("Tray"));

    for (std::size_t i = 0; i < kPredefinedMenuItemCount; ++i) {
        const auto item = static_cast<PredefinedMenuItem>(i);
        SCOPED_TRACE(predefined_menu_item_name(item));
        EXPECT_EQ(predefined_menu_item_from_name(predefined_menu_item_name(item)), item);
    }
    EXPECT_EQ(predefined_menu_item_name(PredefinedMenuItem::EmojiAndSymbols), "EmojiAndSymbols");
    EXPECT_FALSE(predefined_menu_item_from_name("copy"));
    EXPECT_FALSE(predefined_menu_item_from_name(""));
}

TEST(MenuArgs, NativeIconNamesAreNotPaths) {
    // A string that is a native icon name decodes as NativeIconName; any other string falls back
    // to ImageValue as a path. The names are case-sensitive.
    EXPECT_TRUE(
        std::holds_alternative<NativeIconName>(*ArgDecoder<IconValue>::decode(Json("Folder"))));
    auto path = ArgDecoder<IconValue>::decode(Json("/tmp/icon.png"));
    ASSERT_TRUE(path);
    EXPECT_TRUE(std::holds_alternative<ImageValue>(*path));
    EXPECT_TRUE(is_native_icon_name("UserGuest"));
    EXPECT_FALSE(is_native_icon_name("userguest"));
}

TEST(TrayArgs, OptionsReadEveryMemberAndRefuseWrongTypes) {
    // camelCase keys fill snake_case fields, and menu is an [rid, kind] pair whose rid is kept.
    auto options = ArgDecoder<TrayOptionsArg>::decode(Json::parse(R"({
        "id": "x", "menu": [5, "Menu"], "tooltip": "t", "title": "T", "tempDirPath": "/tmp/x",
        "iconAsTemplate": true, "menuOnLeftClick": false, "nativeIcon": "Folder"})"));
    ASSERT_TRUE(options) << options.error();
    EXPECT_EQ(options->id, "x");
    ASSERT_TRUE(options->menu);
    EXPECT_EQ(options->menu->rid, 5u);
    EXPECT_EQ(options->title, "T");
    EXPECT_EQ(options->temp_dir_path, "/tmp/x");
    // One wrong-typed member fails the whole options object, and so does a menu pair that lacks
    // its kind.
    EXPECT_FALSE(ArgDecoder<TrayOptionsArg>::decode(Json::parse(R"({"id": 3})")));
    EXPECT_FALSE(ArgDecoder<TrayOptionsArg>::decode(Json::parse(R"({"iconAsTemplate": "yes"})")));
    EXPECT_FALSE(ArgDecoder<TrayOptionsArg>::decode(Json::parse(R"({"menu": [5]})")));
}

}  // namespace
}  // namespace pelorin::commands

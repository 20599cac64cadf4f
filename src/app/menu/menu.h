// Menus of the application: one model for every menu the program shows (the tray's,
// a window's menu bar, context menus). A menu object (menu, submenu, item, check item,
// icon item, standard item) may stand in several menus at once and lives as long as
// anything holds it: a menu that contains it, a resource table entry, a menu bar, a
// tray. Every GTK widget that shows an object is a view of it: views are made on
// demand and kept in step when the object changes. Main thread only, like GTK.
#pragma once

#include <gtk/gtk.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/menu/menu_picture.h"
#include "app/menu/predefined.h"
#include "app/resource_table.h"
#include "base/glib_ptr.h"
#include "base/result.h"
#include "command_args/accelerator.h"
#include "command_args/menu_args.h"
#include "config/icon/rgba_image.h"

namespace pelorin {

class MenuEvents;

// The kinds as pages name them: the command arguments read the same list.
using MenuKind = commands::MenuItemKind;

// The label as GTK shows it: "&" becomes the mnemonic underscore, "&&" a literal "&"
// and a literal "_" is doubled.
std::string gtk_mnemonic_label(std::string_view text);

// A generated menu id: the decimal text of one counter for the whole process,
// starting at "0". Any thread.
std::string next_menu_id();

// The most item widgets that one shown menu (a context menu, a window's menu bar, a
// tray's menu) may unfold into, counting the entries of every submenu wherever it
// stands. GTK builds, measures and lays out menu items one by one on the main thread,
// at about a fifth of a millisecond each on a busy machine: a menu this large already
// holds the window for some 200 ms as it opens, and a page that places one submenu
// twice in its parent, level by level, could otherwise ask for a billion widgets. Far
// above any menu a person can read.
inline constexpr std::size_t kMaxShownMenuItems = 1024;

// The most item widgets that one change of a menu object (placing or removing entries,
// a new text, enabled flag, check mark, accelerator or picture) may make, update or
// destroy across every view that shows it. One menu may be shown by many views at once
// (every tray given it, window menu bars, a context menu, and a shared submenu once
// for every place it stands in each of them): the bound on one view leaves a change's
// work growing with the views, and the main loop waits for all of it. Making an item
// widget in a tray's or a context menu's view takes 0.06 to 0.25 ms (bench/menu) and
// up to some 0.8 ms on a loaded two-core machine: one change holds the main loop no
// longer than showing the largest single view does, well under a second.
inline constexpr std::size_t kMaxMenuViewUpdates = kMaxShownMenuItems;

// The most submenus one inside another that a tray's menu shows. A panel reads the
// whole menu over D-Bus as one nested value, each submenu three levels of it, and the
// bus carries values nested at most 64 deep: a menu 20 submenus deep made the message
// bus drop the program's connection, which ends the program. Deeper submenus show in a
// tray as entries that open nothing.
inline constexpr std::size_t kMaxTrayMenuDepth = 16;
// No such limit: the views that GTK shows itself.
inline constexpr std::size_t kUnlimitedMenuDepth = static_cast<std::size_t>(-1);

struct MenuObjectOptions {
    std::string id{};  // empty: a generated id
    std::string text{};
    bool enabled = true;
    bool checked = false;
    std::optional<Accelerator> accelerator{};
    std::shared_ptr<const MenuPicture> icon{};  // null: none
    PredefinedItem predefined = PredefinedItem::Separator;
    std::optional<AboutInfo> about{};
    bool text_given = false;  // a standard item keeps its standard label otherwise
};

class MenuObject : public std::enable_shared_from_this<MenuObject> {
public:
    // `events` receives the activations of plain, check and icon items.
    static std::shared_ptr<MenuObject> create(MenuKind kind, MenuObjectOptions options,
                                              std::weak_ptr<MenuEvents> events);
    ~MenuObject();
    MenuObject(const MenuObject&) = delete;
    MenuObject& operator=(const MenuObject&) = delete;

    MenuKind kind() const { return m_kind; }
    bool is_container() const { return m_kind == MenuKind::Menu || m_kind == MenuKind::Submenu; }
    const std::string& id() const { return m_id; }

    const std::string& text() const { return m_text; }
    void set_text(std::string text);
    bool enabled() const { return m_enabled; }
    void set_enabled(bool enabled);
    bool checked() const { return m_checked; }
    void set_checked(bool checked);
    const std::optional<Accelerator>& accelerator() const { return m_accelerator; }
    void set_accelerator(std::optional<Accelerator> accelerator);
    // Shared with every entry given the same image, and shown as it is by every view.
    const std::shared_ptr<const MenuPicture>& icon() const { return m_icon; }
    void set_icon(std::shared_ptr<const MenuPicture> icon);
    PredefinedItem predefined() const { return m_predefined; }
    const std::optional<AboutInfo>& about() const { return m_about; }

    // Entries of a menu or submenu, in order.
    const std::vector<std::shared_ptr<MenuObject>>& children() const { return m_children; }
    // Places an entry at the index (clamped to the end). A submenu cannot go inside
    // itself or one of its descendants: "menu error: Adding this submenu would create
    // a cycle; a submenu cannot contain itself". Nor can an entry make a shown view
    // unfold into more than kMaxShownMenuItems items: "menu error: Adding this entry
    // would unfold a shown menu into more than N items", nor make more item widgets
    // than check_placement allows. A refused entry changes nothing.
    [[nodiscard]] Status insert(std::size_t index, std::shared_ptr<MenuObject> child);
    [[nodiscard]] Status append(std::shared_ptr<MenuObject> child);
    // "menu error: This menu item is not a child of this `Menu` or `Submenu`"; an entry
    // whose removal would destroy more item widgets than kMaxMenuViewUpdates fails as
    // check_update does.
    [[nodiscard]] Status remove(const MenuObject& child);
    // The entry that was at the index, or null; fails as remove does.
    [[nodiscard]] Result<std::shared_ptr<MenuObject>> remove_at(std::size_t index);
    // Whether `object` is this one or lies anywhere below it.
    bool contains(const MenuObject& object) const;
    // How many item widgets a view of this menu or submenu holds: each entry, and the
    // entries of its submenus, once for every place they stand in. Saturates just above
    // kMaxShownMenuItems.
    std::size_t shown_item_count() const;
    // Whether a view of this menu or submenu may be made: "menu error: This menu
    // unfolds into more than N items, too many to show".
    [[nodiscard]] Status check_showable() const;
    // How many item widgets a view makes for this object as an entry: one, and for a
    // submenu its own unfolded entries (saturating as shown_item_count does).
    std::size_t unfolded_item_count() const;
    // Whether entries that a view unfolds into `items` item widgets may be placed in this
    // menu or submenu. Every view of it makes them: none may pass kMaxShownMenuItems
    // ("menu error: Adding this entry would unfold a shown menu into more than N items"),
    // and all together may not make more than kMaxMenuViewUpdates ("menu error: This
    // change would update more than N items of the menus that show it").
    [[nodiscard]] Status check_placement(std::size_t items) const;
    // Whether this object's own look (text, enabled flag, check mark, accelerator,
    // picture) may change: every item widget that shows it is updated, at most
    // kMaxMenuViewUpdates; fails with the same text. set_text and the other setters do
    // not check: what acts for a page checks first.
    [[nodiscard]] Status check_update() const;

    // A new view of a menu or submenu: a GtkMenu (or a GtkMenuBar) that shows the
    // entries and follows every change, with submenus opening up to `max_depth` levels
    // below it. The caller owns the returned reference. Fails as check_showable does.
    [[nodiscard]] Result<GObjectPtr<GtkWidget>> make_shell_view(
        bool menu_bar, std::size_t max_depth = kUnlimitedMenuDepth);

    // Activates the object as a click on a view would (tests, benchmarks); `view` is
    // the widget the user acted on, which tells standard items their window.
    void activate(GtkWidget* view = nullptr);
    // The enabled item below this menu whose accelerator is the key, if any.
    std::shared_ptr<MenuObject> find_by_accelerator(const Accelerator& pressed);
    // A key press of the item's accelerator: toggles a check item, then activates it.
    void press(GtkWidget* view);

private:
    // The item widgets below one view made by make_shell_view, its submenus' included.
    struct ViewBudget {
        std::size_t items = 0;
        std::size_t max_depth = kUnlimitedMenuDepth;
    };
    struct ShellView {
        GtkWidget* widget;
        std::shared_ptr<ViewBudget> budget;
        std::size_t depth;  // submenus between the view's top shell and this one
    };

    MenuObject(MenuKind kind, MenuObjectOptions options, std::weak_ptr<MenuEvents> events);

    // The work bound of check_placement alone: `items` item widgets in every view.
    [[nodiscard]] Status check_view_work(std::size_t items) const;
    GObjectPtr<GtkWidget> make_shell(bool menu_bar, const std::shared_ptr<ViewBudget>& budget,
                                     std::size_t depth);
    // An item widget for a shell `depth` submenus below the top of its view.
    GtkWidget* make_item_view(const std::shared_ptr<ViewBudget>& budget, std::size_t depth);
    void fill_item_view(GtkWidget* item);
    void fill_shell(GtkWidget* shell, const std::shared_ptr<ViewBudget>& budget, std::size_t depth);
    void on_item_activated(GtkWidget* item);
    void run_standard_action(GtkWidget* view);
    template <class F>
    void for_each_item_view(F&& function);

    MenuKind m_kind;
    std::string m_id;
    std::string m_text;
    bool m_enabled = true;
    bool m_checked = false;
    std::optional<Accelerator> m_accelerator;
    std::shared_ptr<const MenuPicture> m_icon;
    PredefinedItem m_predefined = PredefinedItem::Separator;
    std::optional<AboutInfo> m_about;
    std::weak_ptr<MenuEvents> m_events;
    std::vector<std::shared_ptr<MenuObject>> m_children;

    // Widgets that show this object: item widgets inside some menu, and (for menus and
    // submenus) menu shells that show the entries. Each leaves its list when destroyed.
    std::vector<GtkWidget*> m_item_views;
    std::vector<ShellView> m_shell_views;
    // Set while views are brought in step, so that a check item's own toggle is not
    // taken for a click.
    bool m_syncing = false;
};

// A menu object as a page holds it in its web view's resource table.
struct MenuResource : Resource {
    explicit MenuResource(std::shared_ptr<MenuObject> held) : object(std::move(held)) {}
    std::shared_ptr<MenuObject> object;
};

}  // namespace pelorin

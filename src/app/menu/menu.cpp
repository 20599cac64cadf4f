#include "app/menu/menu.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/application.h"
#include "app/main_thread.h"
#include "app/menu/menu_events.h"
#include "app/menu/menu_keys.h"
#include "base/check.h"
#include "base/signal.h"

namespace pelorin {

// Accelerators carry GDK's own numbers.
static_assert(kShiftModifier == GDK_SHIFT_MASK && kControlModifier == GDK_CONTROL_MASK &&
              kAltModifier == GDK_MOD1_MASK && kSuperModifier == GDK_SUPER_MASK);
static_assert(keysym::kBackSpace == GDK_KEY_BackSpace && keysym::kTab == GDK_KEY_Tab &&
              keysym::kReturn == GDK_KEY_Return && keysym::kEscape == GDK_KEY_Escape &&
              keysym::kHome == GDK_KEY_Home && keysym::kLeft == GDK_KEY_Left &&
              keysym::kUp == GDK_KEY_Up && keysym::kRight == GDK_KEY_Right &&
              keysym::kDown == GDK_KEY_Down && keysym::kPageUp == GDK_KEY_Page_Up &&
              keysym::kPageDown == GDK_KEY_Page_Down && keysym::kEnd == GDK_KEY_End &&
              keysym::kInsert == GDK_KEY_Insert && keysym::kF1 == GDK_KEY_F1 &&
              keysym::kF1 + 23 == GDK_KEY_F24 && keysym::kDelete == GDK_KEY_Delete);
static_assert('a' == GDK_KEY_a && '7' == GDK_KEY_7 && ' ' == GDK_KEY_space && '+' == GDK_KEY_plus &&
              '`' == GDK_KEY_grave);

namespace {

std::atomic<std::uint64_t> g_menu_id_counter{0};

// Shows the picture in an item view, or no picture: a reference to the one scaled
// picture, nothing scaled or copied per view.
void show_picture(GtkImage* image, const MenuPicture* picture) {
    if (picture != nullptr) {
        gtk_image_set_from_pixbuf(image, picture->pixbuf());
        gtk_widget_show(GTK_WIDGET(image));
    } else {
        gtk_image_clear(image);
        gtk_widget_hide(GTK_WIDGET(image));
    }
}

GtkLabel* item_label(GtkWidget* item) {
    return static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), "pelorin-label"));
}
GtkImage* item_image(GtkWidget* item) {
    return static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), "pelorin-image"));
}

// Destroys the submenus below a menu shell that is being destroyed, the deepest first.
// GTK destroys a submenu inside the destruction of its item, inside that of the shell
// above, some dozens of stack frames a level: a view of a chain of submenus as deep as
// a shown menu may be would otherwise need several megabytes of stack to go away.
void destroy_submenus_deepest_first(GtkWidget* shell) {
    // Every submenu before those below it.
    std::vector<GtkWidget*> submenus;
    std::vector<GtkWidget*> pending{shell};
    while (!pending.empty()) {
        GtkWidget* next = pending.back();
        pending.pop_back();
        GOwner<GList, g_list_free> items(gtk_container_get_children(GTK_CONTAINER(next)));
        for (GList* l = items.get(); l != nullptr; l = l->next) {
            GtkWidget* submenu = GTK_IS_MENU_ITEM(l->data)
                                     ? gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data))
                                     : nullptr;
            if (submenu != nullptr) {
                submenus.push_back(submenu);
                pending.push_back(submenu);
            }
        }
    }
    for (auto it = submenus.rbegin(); it != submenus.rend(); ++it) {
        gtk_widget_destroy(*it);
    }
}

}  // namespace

std::string gtk_mnemonic_label(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '&') {
            if (i + 1 < text.size() && text[i + 1] == '&') {
                out.push_back('&');
                ++i;
            } else if (i + 1 < text.size() && text[i + 1] == '_') {
                // GTK cannot mark an underscore as the mnemonic: show it plainly.
            } else {
                out.push_back('_');
            }
        } else if (c == '_') {
            out += "__";
        } else {
            out.push_back(c);
        }
    }
    return out;
}

std::string next_menu_id() { return std::to_string(g_menu_id_counter.fetch_add(1)); }

// ---------------------------------------------------------------------------------

std::shared_ptr<MenuObject> MenuObject::create(MenuKind kind, MenuObjectOptions options,
                                               std::weak_ptr<MenuEvents> events) {
    return std::shared_ptr<MenuObject>(new MenuObject(kind, std::move(options), std::move(events)));
}

MenuObject::MenuObject(MenuKind kind, MenuObjectOptions options, std::weak_ptr<MenuEvents> events)
    : m_kind(kind),
      m_id(options.id.empty() ? next_menu_id() : std::move(options.id)),
      m_text(std::move(options.text)),
      m_enabled(options.enabled),
      m_checked(options.checked),
      m_accelerator(options.accelerator),
      m_icon(std::move(options.icon)),
      m_predefined(options.predefined),
      m_about(std::move(options.about)),
      m_events(std::move(events)) {
    if (kind == MenuKind::Predefined && !options.text_given) {
        m_text = std::string(predefined_label(m_predefined));
    }
}

MenuObject::~MenuObject() {
    // An item released for good takes its page handler with it.
    if (m_kind == MenuKind::MenuItem || m_kind == MenuKind::Check || m_kind == MenuKind::Icon) {
        if (auto events = m_events.lock()) {
            events->drop_handler(m_id, this);
        }
    }
    // Entries that nothing else holds go with this menu, but from a list rather than
    // one inside the other: a page can nest submenus a hundred thousand levels deep, and
    // each level released by its parent's destructor would take stack frames of its own.
    // An entry about to go gives its own entries to the list first, so every destructor
    // that runs here finds no entries left and returns at once.
    std::vector<std::shared_ptr<MenuObject>> pending = std::move(m_children);
    m_children.clear();
    while (!pending.empty()) {
        std::shared_ptr<MenuObject> next = std::move(pending.back());
        pending.pop_back();
        // Menu objects are held and let go on the main thread only, so nobody takes a
        // new hold of `next` between this count and its release.
        if (next.use_count() == 1) {
            for (auto& entry : next->m_children) {
                pending.push_back(std::move(entry));
            }
            next->m_children.clear();
        }
    }
}

template <class F>
void MenuObject::for_each_item_view(F&& function) {
    // A copy: a view may go away while the function runs.
    std::vector<GtkWidget*> views = m_item_views;
    for (GtkWidget* view : views) {
        function(view);
    }
}

void MenuObject::set_text(std::string text) {
    m_text = std::move(text);
    for_each_item_view([&](GtkWidget* view) {
        if (GtkLabel* label = item_label(view)) {
            gtk_label_set_text_with_mnemonic(label, gtk_mnemonic_label(m_text).c_str());
        }
    });
}

void MenuObject::set_enabled(bool enabled) {
    m_enabled = enabled;
    for_each_item_view(
        [&](GtkWidget* view) { gtk_widget_set_sensitive(view, enabled ? TRUE : FALSE); });
}

void MenuObject::set_checked(bool checked) {
    m_checked = checked;
    m_syncing = true;
    for_each_item_view([&](GtkWidget* view) {
        if (GTK_IS_CHECK_MENU_ITEM(view)) {
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(view), checked ? TRUE : FALSE);
        }
    });
    m_syncing = false;
}

void MenuObject::set_accelerator(std::optional<Accelerator> accelerator) {
    m_accelerator = accelerator;
    for_each_item_view([&](GtkWidget* view) {
        if (GtkLabel* label = item_label(view); label != nullptr && GTK_IS_ACCEL_LABEL(label)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), accelerator ? accelerator->key : 0,
                                      GdkModifierType(accelerator ? accelerator->modifiers : 0));
        }
    });
}

void MenuObject::set_icon(std::shared_ptr<const MenuPicture> icon) {
    m_icon = std::move(icon);
    for_each_item_view([&](GtkWidget* view) {
        if (GtkImage* image = item_image(view)) {
            show_picture(image, m_icon.get());
        }
    });
}

// Entries may be shared, so one submenu can be met along many paths of a menu (twice in
// each level of a menu that doubles itself): the walks below look into each distinct
// object once, which keeps them linear in the objects rather than in the paths.
bool MenuObject::contains(const MenuObject& object) const {
    std::vector<const MenuObject*> pending{this};
    std::unordered_set<const MenuObject*> seen{this};
    while (!pending.empty()) {
        const MenuObject* next = pending.back();
        pending.pop_back();
        if (next == &object) {
            return true;
        }
        for (const auto& child : next->m_children) {
            if (seen.insert(child.get()).second) {
                pending.push_back(child.get());
            }
        }
    }
    return false;
}

std::size_t MenuObject::shown_item_count() const {
    static constexpr std::size_t kCap = kMaxShownMenuItems + 1;
    auto add = [](std::size_t a, std::size_t b) { return std::min(kCap, a + std::min(kCap, b)); };
    // Each distinct container counted once, its entries before it; menus hold no
    // cycle, so an entry's count is ready when its container's turn comes.
    std::unordered_map<const MenuObject*, std::size_t> counted;
    std::vector<std::pair<const MenuObject*, bool>> pending{{this, false}};
    while (!pending.empty()) {
        auto [menu, entries_counted] = pending.back();
        pending.pop_back();
        if (counted.contains(menu)) {
            continue;
        }
        if (!entries_counted) {
            pending.emplace_back(menu, true);
            for (const auto& child : menu->m_children) {
                if (child->is_container() && !counted.contains(child.get())) {
                    pending.emplace_back(child.get(), false);
                }
            }
            continue;
        }
        std::size_t total = 0;
        for (const auto& child : menu->m_children) {
            total = add(total, 1);
            if (child->is_container()) {
                total = add(total, counted.at(child.get()));
            }
        }
        counted.emplace(menu, total);
    }
    return counted.at(this);
}

Status MenuObject::check_showable() const {
    if (shown_item_count() > kMaxShownMenuItems) {
        return failf("menu error: This menu unfolds into more than {} items, too many to show",
                     kMaxShownMenuItems);
    }
    return {};
}

std::size_t MenuObject::unfolded_item_count() const {
    return std::min(kMaxShownMenuItems + 1, 1 + (is_container() ? shown_item_count() : 0));
}

namespace {

Status too_many_updates() {
    return failf(
        "menu error: This change would update more than {} items of the menus that show it",
        kMaxMenuViewUpdates);
}

// views * items, saturating just above kMaxMenuViewUpdates.
std::size_t view_work(std::size_t views, std::size_t items) {
    if (views == 0 || items == 0) {
        return 0;
    }
    return items > kMaxMenuViewUpdates / views ? kMaxMenuViewUpdates + 1 : views * items;
}

}  // namespace

Status MenuObject::check_view_work(std::size_t items) const {
    if (view_work(m_shell_views.size(), items) > kMaxMenuViewUpdates) {
        return too_many_updates();
    }
    return {};
}

Status MenuObject::check_placement(std::size_t items) const {
    if (m_shell_views.empty()) {
        return {};
    }
    // Every view of this menu gets the entries, their submenus unfolded: none may grow
    // past what a view may show, and all of them together may not take more work than
    // one change may.
    std::unordered_map<const ViewBudget*, std::size_t> growth;
    for (const ShellView& shell : m_shell_views) {
        std::size_t& grows = growth[shell.budget.get()];
        grows = std::min(grows + items, kMaxShownMenuItems + 1);
        if (shell.budget->items + grows > kMaxShownMenuItems) {
            return failf(
                "menu error: Adding this entry would unfold a shown menu into more than {} "
                "items",
                kMaxShownMenuItems);
        }
    }
    return check_view_work(items);
}

Status MenuObject::check_update() const {
    if (m_item_views.size() > kMaxMenuViewUpdates) {
        return too_many_updates();
    }
    return {};
}

Status MenuObject::insert(std::size_t index, std::shared_ptr<MenuObject> child) {
    PELORIN_CHECK(is_container() && child != nullptr, "a menu to place an entry in");
    if (child->is_container() && child->contains(*this)) {
        return fail(
            "menu error: Adding this submenu would create a cycle; a submenu cannot "
            "contain itself");
    }
    // Checked for every view before any changes.
    PELORIN_TRY_STATUS(check_placement(child->unfolded_item_count()));
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    std::vector<ShellView> shells = m_shell_views;
    for (const ShellView& shell : shells) {
        GtkWidget* item = child->make_item_view(shell.budget, shell.depth);
        gtk_menu_shell_insert(GTK_MENU_SHELL(shell.widget), item, static_cast<gint>(index));
        gtk_widget_show(item);
    }
    return {};
}

Status MenuObject::append(std::shared_ptr<MenuObject> child) {
    return insert(m_children.size(), std::move(child));
}

Status MenuObject::remove(const MenuObject& child) {
    for (std::size_t i = 0; i < m_children.size(); ++i) {
        if (m_children[i].get() == &child) {
            PELORIN_TRY_STATUS(remove_at(i));
            return {};
        }
    }
    return fail("menu error: This menu item is not a child of this `Menu` or `Submenu`");
}

Result<std::shared_ptr<MenuObject>> MenuObject::remove_at(std::size_t index) {
    if (index >= m_children.size()) {
        return nullptr;
    }
    std::shared_ptr<MenuObject> removed = m_children[index];
    // Every view destroys the entry's item widget and those of its submenus.
    PELORIN_TRY_STATUS(check_view_work(removed->unfolded_item_count()));
    m_children.erase(m_children.begin() + static_cast<std::ptrdiff_t>(index));
    std::vector<ShellView> shells = m_shell_views;
    for (const ShellView& shell : shells) {
        GOwner<GList, g_list_free> items(gtk_container_get_children(GTK_CONTAINER(shell.widget)));
        if (GList* nth = g_list_nth(items.get(), static_cast<guint>(index))) {
            gtk_widget_destroy(GTK_WIDGET(nth->data));
        }
    }
    return removed;
}

void MenuObject::fill_shell(GtkWidget* shell, const std::shared_ptr<ViewBudget>& budget,
                            std::size_t depth) {
    for (const auto& child : m_children) {
        GtkWidget* item = child->make_item_view(budget, depth);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        gtk_widget_show(item);
    }
}

Result<GObjectPtr<GtkWidget>> MenuObject::make_shell_view(bool menu_bar, std::size_t max_depth) {
    PELORIN_CHECK(is_main_thread(), "menus are shown on the main thread");
    PELORIN_CHECK(is_container(), "a menu or submenu to show");
    PELORIN_TRY_STATUS(check_showable());
    return make_shell(menu_bar, std::make_shared<ViewBudget>(ViewBudget{.max_depth = max_depth}),
                      0);
}

GObjectPtr<GtkWidget> MenuObject::make_shell(bool menu_bar,
                                             const std::shared_ptr<ViewBudget>& budget,
                                             std::size_t depth) {
    GObjectPtr<GtkWidget> shell = retain(menu_bar ? gtk_menu_bar_new() : gtk_menu_new());
    pace_menu_keys(shell.get());
    fill_shell(shell.get(), budget, depth);
    m_shell_views.push_back(ShellView{shell.get(), budget, depth});
    std::weak_ptr<MenuObject> weak = weak_from_this();
    // Runs before GTK destroys the shell's items.
    connect<void(GtkWidget*)>(shell.get(), "destroy", [weak](GtkWidget* widget) {
        destroy_submenus_deepest_first(widget);
        if (auto self = weak.lock()) {
            std::erase_if(self->m_shell_views,
                          [widget](const ShellView& view) { return view.widget == widget; });
        }
    });
    return shell;
}

GtkWidget* MenuObject::make_item_view(const std::shared_ptr<ViewBudget>& budget,
                                      std::size_t depth) {
    GtkWidget* item = nullptr;
    if (m_kind == MenuKind::Predefined && m_predefined == PredefinedItem::Separator) {
        item = gtk_separator_menu_item_new();
    } else {
        item = m_kind == MenuKind::Check ? gtk_check_menu_item_new() : gtk_menu_item_new();
        GtkWidget* label = gtk_accel_label_new("");
        gtk_label_set_xalign(GTK_LABEL(label), 0.0f);
        gtk_accel_label_set_accel_widget(GTK_ACCEL_LABEL(label), item);
        g_object_set_data(G_OBJECT(item), "pelorin-label", label);
        if (m_kind == MenuKind::Icon || m_kind == MenuKind::Submenu) {
            GtkWidget* box = gtk_box_new(GTK_ORIENTATION_HORIZONTAL, 6);
            GtkWidget* image = gtk_image_new();
            gtk_box_pack_start(GTK_BOX(box), image, FALSE, FALSE, 0);
            gtk_box_pack_start(GTK_BOX(box), label, TRUE, TRUE, 0);
            gtk_widget_show(label);
            gtk_widget_show(box);
            gtk_widget_set_no_show_all(image, TRUE);
            gtk_container_add(GTK_CONTAINER(item), box);
            g_object_set_data(G_OBJECT(item), "pelorin-image", image);
        } else {
            gtk_widget_show(label);
            gtk_container_add(GTK_CONTAINER(item), label);
        }
    }
    m_item_views.push_back(item);
    fill_item_view(item);

    ++budget->items;
    std::weak_ptr<MenuObject> weak = weak_from_this();
    connect<void(GtkWidget*)>(item, "destroy", [weak, budget](GtkWidget* widget) {
        --budget->items;
        if (auto self = weak.lock()) {
            std::erase(self->m_item_views, widget);
        }
    });
    // A menu placed as an entry opens from its parent as a submenu does; one below the
    // deepest a view shows opens nothing.
    if (is_container()) {
        if (depth < budget->max_depth) {
            GObjectPtr<GtkWidget> submenu = make_shell(false, budget, depth + 1);
            gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu.get());
        }
    } else {
        connect<void(GtkMenuItem*)>(item, "activate", [weak](GtkMenuItem* widget) {
            if (auto self = weak.lock()) {
                self->on_item_activated(GTK_WIDGET(widget));
            }
        });
    }
    return item;
}

void MenuObject::fill_item_view(GtkWidget* item) {
    bool sensitive = m_enabled;
    if (m_kind == MenuKind::Predefined) {
        sensitive = !predefined_has_no_action(m_predefined);
    }
    gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
    if (GtkLabel* label = item_label(item)) {
        gtk_label_set_text_with_mnemonic(label, gtk_mnemonic_label(m_text).c_str());
        if (m_accelerator && GTK_IS_ACCEL_LABEL(label)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), m_accelerator->key,
                                      GdkModifierType(m_accelerator->modifiers));
        }
    }
    if (GtkImage* image = item_image(item); image != nullptr && m_icon) {
        show_picture(image, m_icon.get());
    }
    if (m_kind == MenuKind::Check) {
        m_syncing = true;
        gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m_checked ? TRUE : FALSE);
        m_syncing = false;
    }
}

void MenuObject::on_item_activated(GtkWidget* item) {
    if (m_syncing) {
        return;
    }
    if (m_kind == MenuKind::Check) {
        // GTK has toggled the clicked view already; the model and the other views follow.
        bool now = gtk_check_menu_item_get_active(GTK_CHECK_MENU_ITEM(item)) != FALSE;
        if (!m_enabled) {
            m_syncing = true;
            gtk_check_menu_item_set_active(GTK_CHECK_MENU_ITEM(item), m_checked ? TRUE : FALSE);
            m_syncing = false;
            return;
        }
        set_checked(now);
    }
    activate(item);
}

void MenuObject::activate(GtkWidget* view) {
    if (is_container()) {
        return;
    }
    if (m_kind == MenuKind::Predefined) {
        run_standard_action(view);
        return;
    }
    // A disabled entry cannot be activated, also not by a panel that ignores the flag.
    if (!m_enabled) {
        return;
    }
    // Held while the listeners run: one of them may release this item.
    auto self = shared_from_this();
    if (auto events = m_events.lock()) {
        events->activate(m_id);
    }
}

std::shared_ptr<MenuObject> MenuObject::find_by_accelerator(const Accelerator& pressed) {
    // Depth first in the order shown; a submenu searched once has nothing to give
    // along another path.
    struct Frame {
        const MenuObject* menu;
        std::size_t next;
    };
    std::vector<Frame> stack{{this, 0}};
    std::unordered_set<const MenuObject*> searched{this};
    while (!stack.empty()) {
        Frame& frame = stack.back();
        if (frame.next == frame.menu->m_children.size()) {
            stack.pop_back();
            continue;
        }
        const auto& child = frame.menu->m_children[frame.next++];
        if (child->is_container()) {
            if (child->m_enabled && searched.insert(child.get()).second) {
                stack.push_back(Frame{child.get(), 0});
            }
        } else if (child->m_enabled && child->m_accelerator == pressed) {
            return child;
        }
    }
    return nullptr;
}

void MenuObject::press(GtkWidget* view) {
    if (!m_enabled || is_container()) {
        return;
    }
    auto self = shared_from_this();
    if (m_kind == MenuKind::Check) {
        set_checked(!m_checked);
    }
    activate(view);
}

void MenuObject::run_standard_action(GtkWidget* view) {
    auto events = m_events.lock();
    if (auto app = events ? events->app() : nullptr) {
        run_predefined_action(*app, m_predefined, m_about, view);
    }
}

}  // namespace pelorin

#include "app/menu/menu.h"

#include <webkit2/webkit2.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cctype>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "app/application.h"
#include "app/main_thread.h"
#include "app/menu/menu_events.h"
#include "base/check.h"
#include "base/signal.h"

namespace pelorin {

namespace {

constexpr std::array<std::string_view, 6> kKindNames = {"Menu",    "MenuItem", "Predefined",
                                                        "Submenu", "Check",    "Icon"};

struct PredefinedRow {
    std::string_view name;
    std::string_view label;
};

// Labels of the desktop's menu layer; "&" marks the mnemonic.
constexpr std::array<PredefinedRow, kPredefinedItemCount> kPredefined = {{
    {"Separator", ""},
    {"SectionHeader", ""},
    {"Copy", "&Copy"},
    {"Cut", "Cu&t"},
    {"Paste", "&Paste"},
    {"PasteAndMatchStyle", "Paste and Match Style"},
    {"Delete", "&Delete"},
    {"SelectAll", "Select &All"},
    {"Undo", "Undo"},
    {"Redo", "Redo"},
    {"Minimize", "&Minimize"},
    {"Maximize", "Ma&ximize"},
    {"Zoom", "Zoom"},
    {"ActualSize", "Actual Size"},
    {"ZoomIn", "Zoom In"},
    {"ZoomOut", "Zoom Out"},
    {"Fullscreen", "Toggle Full Screen"},
    {"Hide", "&Hide"},
    {"HideOthers", "Hide Others"},
    {"ShowAll", "Show All"},
    {"CloseWindow", "C&lose Window"},
    {"Quit", "&Quit"},
    {"About", "&About"},
    {"Services", "Services"},
    {"BringAllToFront", "Bring All to Front"},
    {"StartSpeaking", "Start Speaking"},
    {"StopSpeaking", "Stop Speaking"},
    {"StartDictation", "Start Dictation…"},
    {"EmojiAndSymbols", "Emoji & Symbols"},
}};

std::atomic<std::uint64_t> g_menu_id_counter{0};

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    }
    return out;
}

std::string_view trim(std::string_view text) {
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.front()))) {
        text.remove_prefix(1);
    }
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) {
        text.remove_suffix(1);
    }
    return text;
}

std::optional<GdkModifierType> modifier_of(const std::string& name) {
    if (name == "SHIFT") {
        return GDK_SHIFT_MASK;
    }
    if (name == "CTRL" || name == "CONTROL" || name == "COMMANDORCONTROL" ||
        name == "COMMANDORCTRL" || name == "CMDORCTRL" || name == "CMDORCONTROL") {
        return GDK_CONTROL_MASK;
    }
    if (name == "ALT" || name == "OPTION") {
        return GDK_MOD1_MASK;
    }
    if (name == "SUPER" || name == "META" || name == "COMMAND" || name == "CMD") {
        return GDK_SUPER_MASK;
    }
    return std::nullopt;
}

std::optional<guint> key_of(const std::string& name) {
    if (name.size() == 1) {
        unsigned char c = static_cast<unsigned char>(name[0]);
        if (std::isalnum(c) ||
            std::string_view("=-,./;'[]\\`").find(name[0]) != std::string_view::npos) {
            return gdk_unicode_to_keyval(static_cast<guint32>(std::tolower(c)));
        }
        return std::nullopt;
    }
    // Key codes as pages may name them: "KeyA", "Digit1".
    if (name.size() == 4 && name.starts_with("KEY") &&
        std::isalpha(static_cast<unsigned char>(name[3]))) {
        return gdk_unicode_to_keyval(
            static_cast<guint32>(std::tolower(static_cast<unsigned char>(name[3]))));
    }
    if (name.size() == 6 && name.starts_with("DIGIT") &&
        std::isdigit(static_cast<unsigned char>(name[5]))) {
        return gdk_unicode_to_keyval(static_cast<guint32>(name[5]));
    }
    if (name.size() >= 2 && name.size() <= 3 && name[0] == 'F') {
        int number = 0;
        for (char c : name.substr(1)) {
            if (!std::isdigit(static_cast<unsigned char>(c))) {
                return std::nullopt;
            }
            number = number * 10 + (c - '0');
        }
        if (number >= 1 && number <= 24 && name[1] != '0') {
            return static_cast<guint>(GDK_KEY_F1 + (number - 1));
        }
        return std::nullopt;
    }
    struct Named {
        std::string_view name;
        guint key;
    };
    static constexpr std::array<Named, 27> kNamed = {{
        {"SPACE", GDK_KEY_space},
        {"ENTER", GDK_KEY_Return},
        {"RETURN", GDK_KEY_Return},
        {"TAB", GDK_KEY_Tab},
        {"BACKSPACE", GDK_KEY_BackSpace},
        {"DELETE", GDK_KEY_Delete},
        {"DEL", GDK_KEY_Delete},
        {"ESC", GDK_KEY_Escape},
        {"ESCAPE", GDK_KEY_Escape},
        {"INSERT", GDK_KEY_Insert},
        {"HOME", GDK_KEY_Home},
        {"END", GDK_KEY_End},
        {"PAGEUP", GDK_KEY_Page_Up},
        {"PAGEDOWN", GDK_KEY_Page_Down},
        {"UP", GDK_KEY_Up},
        {"DOWN", GDK_KEY_Down},
        {"LEFT", GDK_KEY_Left},
        {"RIGHT", GDK_KEY_Right},
        {"ARROWUP", GDK_KEY_Up},
        {"ARROWDOWN", GDK_KEY_Down},
        {"ARROWLEFT", GDK_KEY_Left},
        {"ARROWRIGHT", GDK_KEY_Right},
        {"PLUS", GDK_KEY_plus},
        {"MINUS", GDK_KEY_minus},
        {"EQUAL", GDK_KEY_equal},
        {"COMMA", GDK_KEY_comma},
        {"PERIOD", GDK_KEY_period},
    }};
    for (const Named& named : kNamed) {
        if (named.name == name) {
            return named.key;
        }
    }
    return std::nullopt;
}

GObjectPtr<GdkPixbuf> menu_pixbuf(const RgbaImage& image) {
    auto pixels = image.pixels();
    if (image.width() == 0 || image.height() == 0) {
        return nullptr;
    }
    GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
    GObjectPtr<GdkPixbuf> pixbuf(gdk_pixbuf_new_from_bytes(
        bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(image.width()),
        static_cast<int>(image.height()), static_cast<int>(image.width() * 4)));
    // Menu pictures are shown at the size of a line of text.
    constexpr int kSize = 16;
    if (pixbuf && (image.width() > kSize || image.height() > kSize)) {
        double scale = static_cast<double>(kSize) / std::max(image.width(), image.height());
        int width = std::max(1, static_cast<int>(image.width() * scale));
        int height = std::max(1, static_cast<int>(image.height() * scale));
        pixbuf.reset(gdk_pixbuf_scale_simple(pixbuf.get(), width, height, GDK_INTERP_BILINEAR));
    }
    return pixbuf;
}

GtkLabel* item_label(GtkWidget* item) {
    return static_cast<GtkLabel*>(g_object_get_data(G_OBJECT(item), "pelorin-label"));
}
GtkImage* item_image(GtkWidget* item) {
    return static_cast<GtkImage*>(g_object_get_data(G_OBJECT(item), "pelorin-image"));
}

// The application window that a menu widget belongs to: up through its menus (a
// submenu is attached to its item, a context menu to its window) to a toplevel.
GtkWindow* owner_window(GtkWidget* widget) {
    while (widget != nullptr) {
        if (GTK_IS_MENU(widget)) {
            widget = gtk_menu_get_attach_widget(GTK_MENU(widget));
            continue;
        }
        if (GTK_IS_WINDOW(widget) &&
            gtk_window_get_window_type(GTK_WINDOW(widget)) == GTK_WINDOW_TOPLEVEL) {
            return GTK_WINDOW(widget);
        }
        widget = gtk_widget_get_parent(widget);
    }
    return nullptr;
}

// The window a standard item acts on: the one that shows the menu; for a menu that
// belongs to no window (the tray's), the active window of the application, else its
// first window.
std::shared_ptr<Window> target_window(Application& app, GtkWidget* view) {
    auto windows = app.windows();
    if (GtkWindow* owner = view != nullptr ? owner_window(view) : nullptr) {
        for (auto& window : windows) {
            if (window->gtk_window() == owner) {
                return window;
            }
        }
        return nullptr;
    }
    for (auto& window : windows) {
        if (window->gtk_window() != nullptr && gtk_window_is_active(window->gtk_window())) {
            return window;
        }
    }
    return windows.empty() ? nullptr : windows.front();
}

void show_about(const AboutInfo& info, GtkWindow* parent) {
    GtkWidget* dialog = gtk_about_dialog_new();
    GtkAboutDialog* about = GTK_ABOUT_DIALOG(dialog);
    if (info.name) {
        gtk_about_dialog_set_program_name(about, info.name->c_str());
    }
    if (info.version) {
        std::string version = *info.version;
        if (info.short_version) {
            version += " (" + *info.short_version + ")";
        }
        gtk_about_dialog_set_version(about, version.c_str());
    }
    if (!info.authors.empty()) {
        std::vector<const char*> authors;
        for (const auto& author : info.authors) {
            authors.push_back(author.c_str());
        }
        authors.push_back(nullptr);
        gtk_about_dialog_set_authors(about, authors.data());
    }
    if (info.comments) {
        gtk_about_dialog_set_comments(about, info.comments->c_str());
    }
    if (info.copyright) {
        gtk_about_dialog_set_copyright(about, info.copyright->c_str());
    }
    if (info.license) {
        gtk_about_dialog_set_license(about, info.license->c_str());
    }
    if (info.website) {
        gtk_about_dialog_set_website(about, info.website->c_str());
    }
    if (info.website_label) {
        gtk_about_dialog_set_website_label(about, info.website_label->c_str());
    }
    if (info.credits) {
        const char* credits[] = {info.credits->c_str(), nullptr};
        gtk_about_dialog_add_credit_section(about, "Credits", credits);
    }
    if (info.icon) {
        if (auto logo = [&] {
                auto pixels = info.icon->pixels();
                GBytesPtr bytes(g_bytes_new(pixels.data(), pixels.size()));
                return GObjectPtr<GdkPixbuf>(gdk_pixbuf_new_from_bytes(
                    bytes.get(), GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(info.icon->width()),
                    static_cast<int>(info.icon->height()),
                    static_cast<int>(info.icon->width() * 4)));
            }()) {
            gtk_about_dialog_set_logo(about, logo.get());
        }
    }
    if (parent != nullptr) {
        gtk_window_set_transient_for(GTK_WINDOW(dialog), parent);
    }
    g_signal_connect(dialog, "response", G_CALLBACK(gtk_widget_destroy), nullptr);
    gtk_window_present(GTK_WINDOW(dialog));
}

void edit(Window& window, const char* command) {
    GtkWidget* focus = gtk_window_get_focus(window.gtk_window());
    if (focus != nullptr && GTK_IS_EDITABLE(focus)) {
        GtkEditable* editable = GTK_EDITABLE(focus);
        std::string_view name = command;
        if (name == WEBKIT_EDITING_COMMAND_COPY) {
            gtk_editable_copy_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_CUT) {
            gtk_editable_cut_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_PASTE ||
                   name == WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT) {
            gtk_editable_paste_clipboard(editable);
        } else if (name == WEBKIT_EDITING_COMMAND_SELECT_ALL) {
            gtk_editable_select_region(editable, 0, -1);
        } else if (name == std::string_view("Delete")) {
            gtk_editable_delete_selection(editable);
        }
        return;
    }
    if (WebKitWebView* webview = window.webview()) {
        webkit_web_view_execute_editing_command(webview, command);
    }
}

void zoom(Window& window, double factor) {
    if (WebKitWebView* webview = window.webview()) {
        double level = factor == 0 ? 1.0 : webkit_web_view_get_zoom_level(webview) * factor;
        webkit_web_view_set_zoom_level(webview, level);
    }
}

bool window_state(GtkWindow* window, GdkWindowState flag) {
    GdkWindow* gdk = gtk_widget_get_window(GTK_WIDGET(window));
    return gdk != nullptr && (gdk_window_get_state(gdk) & flag) != 0;
}

// Standard items that have nothing to do on this desktop are shown greyed.
bool has_no_action(PredefinedItem item) {
    switch (item) {
        case PredefinedItem::SectionHeader:
        case PredefinedItem::Services:
        case PredefinedItem::StartSpeaking:
        case PredefinedItem::StopSpeaking:
        case PredefinedItem::StartDictation:
        case PredefinedItem::EmojiAndSymbols: return true;
        default: return false;
    }
}

}  // namespace

std::string_view menu_kind_name(MenuKind kind) {
    return kKindNames[static_cast<std::size_t>(kind)];
}

std::optional<MenuKind> menu_kind_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kKindNames.size(); ++i) {
        if (kKindNames[i] == name) {
            return static_cast<MenuKind>(i);
        }
    }
    return std::nullopt;
}

std::optional<PredefinedItem> predefined_item_from_name(std::string_view name) {
    for (std::size_t i = 0; i < kPredefined.size(); ++i) {
        if (kPredefined[i].name == name) {
            return static_cast<PredefinedItem>(i);
        }
    }
    return std::nullopt;
}

std::string_view predefined_label(PredefinedItem item) {
    return kPredefined[static_cast<std::size_t>(item)].label;
}

std::optional<Accelerator> parse_accelerator(std::string_view text) {
    std::vector<std::string> tokens;
    std::size_t start = 0;
    while (true) {
        std::size_t plus = text.find('+', start);
        std::string_view token = trim(text.substr(
            start, plus == std::string_view::npos ? std::string_view::npos : plus - start));
        if (token.empty()) {
            return std::nullopt;
        }
        tokens.push_back(upper(token));
        if (plus == std::string_view::npos) {
            break;
        }
        start = plus + 1;
    }
    Accelerator accelerator;
    for (std::size_t i = 0; i + 1 < tokens.size(); ++i) {
        auto modifier = modifier_of(tokens[i]);
        if (!modifier) {
            return std::nullopt;
        }
        accelerator.modifiers = GdkModifierType(accelerator.modifiers | *modifier);
    }
    auto key = key_of(tokens.back());
    if (!key) {
        return std::nullopt;
    }
    accelerator.key = *key;
    return accelerator;
}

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
                                      accelerator ? accelerator->modifiers : GdkModifierType(0));
        }
    });
}

void MenuObject::set_icon(std::optional<RgbaImage> icon) {
    m_icon = std::move(icon);
    for_each_item_view([&](GtkWidget* view) {
        if (GtkImage* image = item_image(view)) {
            auto pixbuf = m_icon ? menu_pixbuf(*m_icon) : nullptr;
            if (pixbuf) {
                gtk_image_set_from_pixbuf(image, pixbuf.get());
                gtk_widget_show(GTK_WIDGET(image));
            } else {
                gtk_image_clear(image);
                gtk_widget_hide(GTK_WIDGET(image));
            }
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

Status MenuObject::insert(std::size_t index, std::shared_ptr<MenuObject> child) {
    PELORIN_CHECK(is_container() && child != nullptr, "a menu to place an entry in");
    if (child->is_container() && child->contains(*this)) {
        return fail(
            "menu error: Adding this submenu would create a cycle; a submenu cannot "
            "contain itself");
    }
    if (!m_shell_views.empty()) {
        // Every view of this menu gets the entry, its submenus unfolded: none may grow
        // past what a view may show. All are checked before any changes.
        std::size_t added = 1 + (child->is_container() ? child->shown_item_count() : 0);
        std::unordered_map<const ViewBudget*, std::size_t> growth;
        for (const ShellView& shell : m_shell_views) {
            std::size_t& grows = growth[shell.budget.get()];
            grows = std::min(grows + added, kMaxShownMenuItems + 1);
            if (shell.budget->items + grows > kMaxShownMenuItems) {
                return failf(
                    "menu error: Adding this entry would unfold a shown menu into more than {} "
                    "items",
                    kMaxShownMenuItems);
            }
        }
    }
    index = std::min(index, m_children.size());
    m_children.insert(m_children.begin() + static_cast<std::ptrdiff_t>(index), child);
    std::vector<ShellView> shells = m_shell_views;
    for (const ShellView& shell : shells) {
        GtkWidget* item = child->make_item_view(shell.budget);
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
            remove_at(i);
            return {};
        }
    }
    return fail("menu error: This menu item is not a child of this `Menu` or `Submenu`");
}

std::shared_ptr<MenuObject> MenuObject::remove_at(std::size_t index) {
    if (index >= m_children.size()) {
        return nullptr;
    }
    std::shared_ptr<MenuObject> removed = m_children[index];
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

void MenuObject::fill_shell(GtkWidget* shell, const std::shared_ptr<ViewBudget>& budget) {
    for (const auto& child : m_children) {
        GtkWidget* item = child->make_item_view(budget);
        gtk_menu_shell_append(GTK_MENU_SHELL(shell), item);
        gtk_widget_show(item);
    }
}

Result<GObjectPtr<GtkWidget>> MenuObject::make_shell_view(bool menu_bar) {
    PELORIN_CHECK(is_main_thread(), "menus are shown on the main thread");
    PELORIN_CHECK(is_container(), "a menu or submenu to show");
    PELORIN_TRY_STATUS(check_showable());
    return make_shell(menu_bar, std::make_shared<ViewBudget>());
}

GObjectPtr<GtkWidget> MenuObject::make_shell(bool menu_bar,
                                             const std::shared_ptr<ViewBudget>& budget) {
    GObjectPtr<GtkWidget> shell = retain(menu_bar ? gtk_menu_bar_new() : gtk_menu_new());
    fill_shell(shell.get(), budget);
    m_shell_views.push_back(ShellView{shell.get(), budget});
    std::weak_ptr<MenuObject> weak = weak_from_this();
    connect<void(GtkWidget*)>(shell.get(), "destroy", [weak](GtkWidget* widget) {
        if (auto self = weak.lock()) {
            std::erase_if(self->m_shell_views,
                          [widget](const ShellView& view) { return view.widget == widget; });
        }
    });
    return shell;
}

GtkWidget* MenuObject::make_item_view(const std::shared_ptr<ViewBudget>& budget) {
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
    if (m_kind == MenuKind::Submenu) {
        GObjectPtr<GtkWidget> submenu = make_shell(false, budget);
        gtk_menu_item_set_submenu(GTK_MENU_ITEM(item), submenu.get());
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
        sensitive = !has_no_action(m_predefined);
    }
    gtk_widget_set_sensitive(item, sensitive ? TRUE : FALSE);
    if (GtkLabel* label = item_label(item)) {
        gtk_label_set_text_with_mnemonic(label, gtk_mnemonic_label(m_text).c_str());
        if (m_accelerator && GTK_IS_ACCEL_LABEL(label)) {
            gtk_accel_label_set_accel(GTK_ACCEL_LABEL(label), m_accelerator->key,
                                      m_accelerator->modifiers);
        }
    }
    if (GtkImage* image = item_image(item)) {
        if (auto pixbuf = m_icon ? menu_pixbuf(*m_icon) : nullptr) {
            gtk_image_set_from_pixbuf(image, pixbuf.get());
            gtk_widget_show(GTK_WIDGET(image));
        }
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
    auto app = events ? events->app() : nullptr;
    if (!app) {
        return;
    }
    if (m_predefined == PredefinedItem::Quit) {
        app->exit(0);
        return;
    }
    std::shared_ptr<Window> window = target_window(*app, view);
    GtkWindow* gtk = window ? window->gtk_window() : nullptr;
    if (m_predefined == PredefinedItem::About) {
        show_about(m_about.value_or(AboutInfo{}), gtk);
        return;
    }
    if (m_predefined == PredefinedItem::ShowAll ||
        m_predefined == PredefinedItem::BringAllToFront ||
        m_predefined == PredefinedItem::HideOthers) {
        for (auto& other : app->windows()) {
            if (other->gtk_window() == nullptr) {
                continue;
            }
            if (m_predefined == PredefinedItem::ShowAll) {
                gtk_widget_show(GTK_WIDGET(other->gtk_window()));
            } else if (m_predefined == PredefinedItem::BringAllToFront) {
                if (gtk_widget_get_visible(GTK_WIDGET(other->gtk_window()))) {
                    gtk_window_present(other->gtk_window());
                }
            } else if (other != window) {
                gtk_widget_hide(GTK_WIDGET(other->gtk_window()));
            }
        }
        return;
    }
    if (gtk == nullptr) {
        return;
    }
    switch (m_predefined) {
        case PredefinedItem::Copy: edit(*window, WEBKIT_EDITING_COMMAND_COPY); break;
        case PredefinedItem::Cut: edit(*window, WEBKIT_EDITING_COMMAND_CUT); break;
        case PredefinedItem::Paste: edit(*window, WEBKIT_EDITING_COMMAND_PASTE); break;
        case PredefinedItem::PasteAndMatchStyle:
            edit(*window, WEBKIT_EDITING_COMMAND_PASTE_AS_PLAIN_TEXT);
            break;
        case PredefinedItem::Delete: edit(*window, "Delete"); break;
        case PredefinedItem::SelectAll: edit(*window, WEBKIT_EDITING_COMMAND_SELECT_ALL); break;
        case PredefinedItem::Undo: edit(*window, WEBKIT_EDITING_COMMAND_UNDO); break;
        case PredefinedItem::Redo: edit(*window, WEBKIT_EDITING_COMMAND_REDO); break;
        case PredefinedItem::Minimize: gtk_window_iconify(gtk); break;
        case PredefinedItem::Maximize:
        case PredefinedItem::Zoom:
            if (gtk_window_is_maximized(gtk)) {
                gtk_window_unmaximize(gtk);
            } else {
                gtk_window_maximize(gtk);
            }
            break;
        case PredefinedItem::Fullscreen:
            if (window_state(gtk, GDK_WINDOW_STATE_FULLSCREEN)) {
                gtk_window_unfullscreen(gtk);
            } else {
                gtk_window_fullscreen(gtk);
            }
            break;
        case PredefinedItem::ActualSize: zoom(*window, 0); break;
        case PredefinedItem::ZoomIn: zoom(*window, 1.1); break;
        case PredefinedItem::ZoomOut: zoom(*window, 1 / 1.1); break;
        case PredefinedItem::Hide: gtk_widget_hide(GTK_WIDGET(gtk)); break;
        case PredefinedItem::CloseWindow: gtk_window_close(gtk); break;
        default: break;
    }
}

}  // namespace pelorin

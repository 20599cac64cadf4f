// Views of the menu model on a real display (a private Xvfb): a view is refused when
// its menu unfolds into more items than a shown menu may hold, and a shown menu refuses
// an entry that would take one of its views past that bound, changing nothing. Each
// view counts for itself; removed entries and destroyed views give their share back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app/main_thread.h"
#include "app/menu/menu.h"
#include "base/check.h"
#include "private_display.h"

namespace pelorin {
namespace {

class MenuViews : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        display = new test_support::PrivateDisplay();
        // No accessibility bridge: it looks for a session bus this test does not start,
        // and what libdbus allocates for that is never given back, which the leak check
        // of the sanitizer build would report as ours.
        g_setenv("NO_AT_BRIDGE", "1", TRUE);
        PELORIN_CHECK(gtk_init_check(nullptr, nullptr), "GTK on the private display");
        mark_main_thread();
    }
    static void TearDownTestSuite() {
        delete display;
        display = nullptr;
    }

    static inline test_support::PrivateDisplay* display = nullptr;
};

std::shared_ptr<MenuObject> make(MenuKind kind, std::string text = "") {
    return MenuObject::create(kind, MenuObjectOptions{.text = std::move(text)}, {});
}

// A submenu of `entries` plain items: a view shows it as 1 + entries items.
std::shared_ptr<MenuObject> submenu_of(std::size_t entries) {
    auto submenu = make(MenuKind::Submenu, "Sub");
    auto item = make(MenuKind::MenuItem, "Item");
    for (std::size_t i = 0; i < entries; ++i) {
        EXPECT_TRUE(submenu->append(item));
    }
    return submenu;
}

std::size_t entries_of(GtkWidget* shell) {
    GList* children = gtk_container_get_children(GTK_CONTAINER(shell));
    std::size_t count = g_list_length(children);
    g_list_free(children);
    return count;
}

const std::string kTooLarge =
    "menu error: This menu unfolds into more than 1024 items, too many to show";
const std::string kWouldGrow =
    "menu error: Adding this entry would unfold a shown menu into more than 1024 items";

TEST_F(MenuViews, AMenuPastTheBoundGetsNoView) {
    auto menu = make(MenuKind::Menu);
    // 1 + 500 twice: 1002 items, the submenu's two views unfolded.
    auto shared = submenu_of(500);
    ASSERT_TRUE(menu->append(shared));
    ASSERT_TRUE(menu->append(shared));
    auto view = menu->make_shell_view(false);
    ASSERT_TRUE(view) << view.error().message;
    EXPECT_EQ(entries_of(view->get()), 2u);
    gtk_widget_destroy(view->get());

    ASSERT_TRUE(menu->append(shared));  // no view now: the model takes it
    for (bool menu_bar : {false, true}) {
        SCOPED_TRACE(menu_bar);
        auto refused = menu->make_shell_view(menu_bar);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error().message, kTooLarge);
    }
}

TEST_F(MenuViews, AShownMenuRefusesAnEntryThatWouldTakeItPastTheBound) {
    auto menu = make(MenuKind::Menu);
    auto inner = make(MenuKind::Submenu, "Inner");
    ASSERT_TRUE(menu->append(inner));
    ASSERT_TRUE(menu->append(inner));  // each view of the menu shows `inner` twice
    auto view = menu->make_shell_view(false);
    ASSERT_TRUE(view);
    GList* items = gtk_container_get_children(GTK_CONTAINER(view->get()));
    GtkWidget* first_inner = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items->data));
    g_list_free(items);

    // 2 + 2 * (1 + 500) = 1004 items.
    ASSERT_TRUE(inner->append(submenu_of(500)));
    EXPECT_EQ(entries_of(first_inner), 1u);
    // Twice 1 + 10 more would make 1026.
    auto refused = inner->append(submenu_of(10));
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kWouldGrow);
    EXPECT_EQ(inner->children().size(), 1u) << "a refused entry changes nothing";
    EXPECT_EQ(entries_of(first_inner), 1u);
    // Twice 1 + 9: exactly 1024.
    ASSERT_TRUE(inner->append(submenu_of(9)));
    EXPECT_EQ(entries_of(first_inner), 2u);
    ASSERT_FALSE(menu->append(make(MenuKind::MenuItem, "one more")));

    // A second view counts for itself; a removed entry gives its items back.
    auto second = menu->make_shell_view(true);
    ASSERT_TRUE(second);
    auto removed = inner->remove_at(1);
    ASSERT_TRUE(removed && *removed);
    EXPECT_EQ(entries_of(first_inner), 1u);
    EXPECT_TRUE(inner->append(submenu_of(9)));
    gtk_widget_destroy(second->get());

    // With no view left, only the model changes; the next view is checked whole.
    gtk_widget_destroy(view->get());
    ASSERT_TRUE(inner->append(submenu_of(50)));
    EXPECT_FALSE(menu->make_shell_view(false));
}

const std::string kTooManyUpdates =
    "menu error: This change would update more than 1024 items of the menus that show it";

// One menu shown by several views at once (as by several trays): a change is refused
// when its work across all of them would pass the bound, though each view alone stays
// within the bound of one view; the refused change leaves model and views as they were.
TEST_F(MenuViews, AChangeIsBoundedAcrossEveryViewOfTheMenu) {
    auto menu = make(MenuKind::Menu);
    auto item = make(MenuKind::MenuItem, "Item");
    ASSERT_TRUE(menu->append(item));
    std::vector<GObjectPtr<GtkWidget>> views;
    for (int i = 0; i < 3; ++i) {
        auto view = menu->make_shell_view(false);
        ASSERT_TRUE(view);
        views.push_back(std::move(*view));
    }

    // Three views of 1 + 400 items each: 1203 item widgets to make.
    auto large = submenu_of(400);
    auto refused = menu->append(large);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error().message, kTooManyUpdates);
    EXPECT_EQ(menu->children().size(), 1u);
    EXPECT_EQ(entries_of(views[0].get()), 1u);
    EXPECT_EQ(menu->check_placement(400).error().message, kTooManyUpdates);
    EXPECT_TRUE(menu->check_placement(341));  // 1023

    // Three times 1 + 300 is within the bound.
    auto medium = submenu_of(300);
    ASSERT_TRUE(menu->append(medium));
    EXPECT_EQ(entries_of(views[2].get()), 2u);

    // The item of `medium` stands in 300 places of each view: 900 item widgets.
    auto shared_item = medium->children()[0];
    EXPECT_TRUE(shared_item->check_update());
    // A fourth view: 1200 of them, and 4 * 301 item widgets to destroy when `medium` goes.
    auto fourth = menu->make_shell_view(true);
    ASSERT_TRUE(fourth);
    EXPECT_EQ(shared_item->check_update().error().message, kTooManyUpdates);
    EXPECT_TRUE(item->check_update());
    EXPECT_EQ(menu->remove(*medium).error().message, kTooManyUpdates);
    auto at = menu->remove_at(1);
    ASSERT_FALSE(at);
    EXPECT_EQ(at.error().message, kTooManyUpdates);
    EXPECT_EQ(menu->children().size(), 2u);
    EXPECT_EQ(entries_of(fourth->get()), 2u);
    gtk_widget_destroy(fourth->get());
    ASSERT_TRUE(menu->remove(*medium));
    EXPECT_EQ(entries_of(views[1].get()), 1u);
    EXPECT_TRUE(shared_item->check_update()) << "its views went with the entry";

    for (auto& view : views) {
        gtk_widget_destroy(view.get());
    }
    // Without views, nothing to update: the model alone changes.
    EXPECT_TRUE(menu->append(large));
}

// A menu placed as an entry of another opens from it as a submenu, with no text.
TEST_F(MenuViews, AMenuPlacedAsAnEntryOpensAsASubmenu) {
    auto outer = make(MenuKind::Menu);
    auto inner = make(MenuKind::Menu);
    ASSERT_TRUE(inner->append(make(MenuKind::MenuItem, "Inside")));
    ASSERT_TRUE(outer->append(inner));
    auto view = outer->make_shell_view(false);
    ASSERT_TRUE(view);
    GList* items = gtk_container_get_children(GTK_CONTAINER(view->get()));
    ASSERT_EQ(g_list_length(items), 1u);
    GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(items->data));
    g_list_free(items);
    ASSERT_NE(submenu, nullptr);
    EXPECT_EQ(entries_of(submenu), 1u);
    // It follows the inner menu's changes as any view does.
    ASSERT_TRUE(inner->append(make(MenuKind::MenuItem, "More")));
    EXPECT_EQ(entries_of(submenu), 2u);
    gtk_widget_destroy(view->get());
}

// How many submenus one inside another a view holds below its top shell.
std::size_t view_depth(GtkWidget* shell) {
    std::size_t deepest = 0;
    GList* items = gtk_container_get_children(GTK_CONTAINER(shell));
    for (GList* l = items; l != nullptr; l = l->next) {
        if (GtkWidget* submenu = gtk_menu_item_get_submenu(GTK_MENU_ITEM(l->data))) {
            deepest = std::max(deepest, 1 + view_depth(submenu));
        }
    }
    g_list_free(items);
    return deepest;
}

// A view with a depth limit (a tray's) opens submenus down to it; the entries below
// open nothing, also when they are placed while it shows.
TEST_F(MenuViews, AViewShowsSubmenusDownToItsDepth) {
    auto menu = make(MenuKind::Menu);
    std::vector<std::shared_ptr<MenuObject>> chain{make(MenuKind::Submenu, "Level")};
    ASSERT_TRUE(menu->append(chain[0]));
    for (int i = 1; i < 6; ++i) {
        chain.push_back(make(MenuKind::Submenu, "Level"));
        ASSERT_TRUE(chain[chain.size() - 2]->append(chain.back()));
    }
    auto shallow = menu->make_shell_view(false, 3);
    auto full = menu->make_shell_view(false);
    ASSERT_TRUE(shallow && full);
    EXPECT_EQ(view_depth(shallow->get()), 3u);
    EXPECT_EQ(view_depth(full->get()), 6u);
    // Into the deepest submenu the shallow view shows, and into one it does not.
    ASSERT_TRUE(chain[2]->append(make(MenuKind::Submenu, "Side")));
    ASSERT_TRUE(chain[4]->append(make(MenuKind::MenuItem, "Deep")));
    EXPECT_EQ(view_depth(shallow->get()), 3u);
    EXPECT_EQ(view_depth(full->get()), 6u);
    gtk_widget_destroy(shallow->get());
    gtk_widget_destroy(full->get());
}

// Lowers the stack limit of the calling thread (the main thread grows its stack up to
// the limit as it goes) while this lives.
class StackLimit {
public:
    explicit StackLimit(rlim_t bytes) {
        PELORIN_CHECK(getrlimit(RLIMIT_STACK, &m_saved) == 0, "the stack limit");
        rlimit lowered = m_saved;
        lowered.rlim_cur = std::min(bytes, m_saved.rlim_cur);
        PELORIN_CHECK(setrlimit(RLIMIT_STACK, &lowered) == 0, "a lower stack limit");
    }
    ~StackLimit() { setrlimit(RLIMIT_STACK, &m_saved); }
    StackLimit(const StackLimit&) = delete;
    StackLimit& operator=(const StackLimit&) = delete;

private:
    rlimit m_saved{};
};

// A chain of submenus, each inside the one before, as deep as a shown menu may be: its
// views are made and go away (a removed entry, a destroyed view) without a stack frame
// per level of GTK's own destruction, which takes some 4 KiB a level.
TEST_F(MenuViews, ViewsOfAChainAsDeepAsAShownMenuGoAwayOnASmallStack) {
    auto menu = make(MenuKind::Menu);
    auto top = make(MenuKind::Submenu, "Level");
    ASSERT_TRUE(menu->append(top));
    MenuObject* deepest = top.get();
    // The chain's submenus and its leaf fill a view to the bound.
    for (std::size_t i = 2; i < kMaxShownMenuItems; ++i) {
        auto next = make(MenuKind::Submenu, "Level");
        ASSERT_TRUE(deepest->append(next));
        deepest = next.get();
    }
    ASSERT_TRUE(deepest->append(make(MenuKind::MenuItem, "Leaf")));
    ASSERT_EQ(menu->shown_item_count(), kMaxShownMenuItems);
    {
#if defined(__SANITIZE_ADDRESS__)
        // Frames of the sanitizer build are several times as large.
        StackLimit limit(6 * 1024 * 1024);
#else
        StackLimit limit(2 * 1024 * 1024);
#endif
        auto view = menu->make_shell_view(false);
        ASSERT_TRUE(view);
        // The chain leaves the view with its entry, and comes back.
        auto removed = menu->remove_at(0);
        ASSERT_TRUE(removed && *removed);
        EXPECT_EQ(entries_of(view->get()), 0u);
        ASSERT_TRUE(menu->append(top));
        EXPECT_EQ(entries_of(view->get()), 1u);
        // And goes with views themselves.
        gtk_widget_destroy(view->get());
        auto bar = menu->make_shell_view(true);
        ASSERT_TRUE(bar);
        gtk_widget_destroy(bar->get());
    }
}

}  // namespace
}  // namespace pelorin

// Views of the menu model on a real display (a private Xvfb): a view is refused when
// its menu unfolds into more items than a shown menu may hold, and a shown menu refuses
// an entry that would take one of its views past that bound, changing nothing. Each
// view counts for itself; removed entries and destroyed views give their share back.
#include <gtest/gtest.h>
#include <gtk/gtk.h>

#include <memory>
#include <string>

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
    ASSERT_TRUE(inner->remove_at(1));
    EXPECT_EQ(entries_of(first_inner), 1u);
    EXPECT_TRUE(inner->append(submenu_of(9)));
    gtk_widget_destroy(second->get());

    // With no view left, only the model changes; the next view is checked whole.
    gtk_widget_destroy(view->get());
    ASSERT_TRUE(inner->append(submenu_of(50)));
    EXPECT_FALSE(menu->make_shell_view(false));
}

}  // namespace
}  // namespace pelorin

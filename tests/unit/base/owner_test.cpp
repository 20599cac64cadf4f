/*
 * Tests `Owner`, a move-only holder that calls a given free function once on its pointer, and the
 * GObject holders built on it. A free function records each freed id in a shared list that the
 * fixture clears before every test. The tests read that list to catch a double free, a free of the
 * wrong object or a free of null. Two GLib tests check reference counts: `adopt` takes over an
 * existing reference, and `retain` sinks a floating one.
 */
#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "base/glib_ptr.h"
#include "base/owner.h"

namespace pelorin {
namespace {

struct Thing {
    int id = 0;
};

// Every call of the free function, in order, so a double free or a free of the wrong
// object shows.
std::vector<int>& freed() {
    // A function-local static, so the same list persists across calls and tests until `SetUp`
    // clears it.
    static std::vector<int> ids;
    return ids;
}

void free_thing(Thing* thing) {
    freed().push_back(thing->id);
    delete thing;
}

using ThingOwner = Owner<Thing, free_thing>;

class OwnerTest : public ::testing::Test {
protected:
    void SetUp() override { freed().clear(); }
};

TEST_F(OwnerTest, FreesOnceWhenItGoesOutOfScope) {
    { ThingOwner owner(new Thing{1}); }
    EXPECT_EQ(freed(), std::vector<int>{1});
}

TEST_F(OwnerTest, MovingHandsOverWithoutFreeing) {
    ThingOwner first(new Thing{2});
    ThingOwner second(std::move(first));
    // A moved-from owner is left holding null.
    EXPECT_EQ(first, nullptr);
    EXPECT_TRUE(freed().empty());
    ThingOwner third;
    third = std::move(second);
    EXPECT_TRUE(freed().empty());
    // `reset` frees the object right away, so the free is seen before the end of scope.
    third.reset();
    EXPECT_EQ(freed(), std::vector<int>{2});
}

TEST_F(OwnerTest, AssigningOverAnOwnerFreesTheOldObjectOnly) {
    ThingOwner owner(new Thing{3});
    owner = ThingOwner(new Thing{4});
    EXPECT_EQ(freed(), std::vector<int>{3});
    owner.reset();
    EXPECT_EQ(freed(), (std::vector<int>{3, 4}));
}

TEST_F(OwnerTest, NeverCallsTheFreeFunctionWithNull) {
    { ThingOwner empty; }
    {
        ThingOwner released(new Thing{5});
        // `release` gives up ownership without freeing, so the caller deletes the object and the
        // list stays empty.
        delete released.release();
    }
    EXPECT_TRUE(freed().empty());
}

TEST(GObjectOwnerTest, DropsExactlyTheReferenceItHolds) {
    GObject* object = G_OBJECT(g_object_new(G_TYPE_OBJECT, nullptr));
    g_object_add_weak_pointer(object, reinterpret_cast<gpointer*>(&object));
    g_object_ref(object);  // the test's own reference
    {
        // `adopt` takes over the reference from `g_object_new` without adding one, so the count
        // stays 2 with the test's extra reference.
        GObjectPtr<GObject> owner = adopt(object);
        GObjectPtr<GObject> moved = std::move(owner);
        EXPECT_EQ(G_OBJECT(moved.get())->ref_count, 2u);
    }
    ASSERT_NE(object, nullptr);
    EXPECT_EQ(object->ref_count, 1u);
    g_object_unref(object);
    EXPECT_EQ(object, nullptr);  // finalised: the weak pointer was cleared
}

TEST(GObjectOwnerTest, RetainSinksAFloatingReference) {
    GInitiallyUnowned* floating =
        G_INITIALLY_UNOWNED(g_object_new(G_TYPE_INITIALLY_UNOWNED, nullptr));
    ASSERT_TRUE(g_object_is_floating(floating));
    GObjectPtr<GInitiallyUnowned> owner = retain(floating);
    EXPECT_FALSE(g_object_is_floating(owner.get()));
    // Sinking turns the floating reference into the owner's single reference instead of adding a
    // second one.
    EXPECT_EQ(G_OBJECT(owner.get())->ref_count, 1u);
}

}  // namespace
}  // namespace pelorin

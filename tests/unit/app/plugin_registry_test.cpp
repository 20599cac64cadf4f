/*
 * Tests the plugin registry against an Application built from empty asset tables. Each fixture
 * plugin's setup appends its name to calls and fails with "broken" when asked. Its page script is
 * its name inside a comment. This lets the tests read back the order in which setups ran and the
 * order of the scripts.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/application.h"
#include "app/plugin.h"

namespace pelorin {
namespace {

class PluginRegistryTest : public ::testing::Test {
protected:
    std::shared_ptr<Application> app = std::make_shared<Application>(
        build_embedded_context(AssetTables{}), "key", "", std::vector<std::string>{"prog"});
    std::vector<std::string> calls;

    // The setup captures this and the name by value, so calls gathers every run of every plugin
    // made here.
    Plugin plugin(std::string name, bool fails = false) {
        return Plugin{.name = name,
                      .handler = {},
                      .setup = [this, name, fails](Application&) -> Status {
                          calls.push_back(name);
                          if (fails) {
                              return fail("broken");
                          }
                          return {};
                      },
                      .page_script = PageScript{"/*" + name + "*/", true}};
    }
};

TEST_F(PluginRegistryTest, SetupsRunInRegistrationOrderAtMostOnce) {
    PluginRegistry registry;
    for (const char* name :
         {"single-instance", "deep-link", "opener", "notification", "autostart"}) {
        registry.register_plugin(plugin(name));
    }
    ASSERT_TRUE(registry.run_setups(*app));
    // The second run must call no setup again: calls still holds each name once.
    ASSERT_TRUE(registry.run_setups(*app));
    EXPECT_EQ(calls, (std::vector<std::string>{"single-instance", "deep-link", "opener",
                                               "notification", "autostart"}));
}

TEST_F(PluginRegistryTest, ReRegisteringReplacesAndMovesToTheEnd) {
    PluginRegistry registry;
    registry.register_plugin(plugin("a"));
    registry.register_plugin(plugin("b"));
    // Replaces the first "a" and moves it behind "b", as names and page_scripts show.
    registry.register_plugin(plugin("a"));
    EXPECT_EQ(registry.names(), (std::vector<std::string>{"b", "a"}));
    auto scripts = registry.page_scripts();
    ASSERT_EQ(scripts.size(), 2u);
    EXPECT_EQ(scripts[0].source, "/*b*/");
}

TEST_F(PluginRegistryTest, FirstFailingSetupStopsWithItsName) {
    PluginRegistry registry;
    registry.register_plugin(plugin("one"));
    registry.register_plugin(plugin("two", true));
    registry.register_plugin(plugin("three"));
    auto status = registry.run_setups(*app);
    ASSERT_FALSE(status);
    // The error wraps the setup's own message with the plugin's name, and "three" never runs.
    EXPECT_EQ(status.error().message, "failed to initialize plugin `two`: broken");
    EXPECT_EQ(calls, (std::vector<std::string>{"one", "two"}));
}

TEST_F(PluginRegistryTest, HandlersAreFoundByExactName) {
    PluginRegistry registry;
    Plugin app_set = plugin("app");
    app_set.handler = [](Application&, Invocation& invocation) {
        return invocation.command == "name";
    };
    registry.register_plugin(std::move(app_set));
    EXPECT_TRUE(registry.find_handler("app"));
    // Lookup is case-sensitive and does not trim, so only "app" is found.
    EXPECT_FALSE(registry.find_handler("App"));
    EXPECT_FALSE(registry.find_handler("app "));
}

}  // namespace
}  // namespace pelorin

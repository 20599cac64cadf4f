// The notification client's failure path with no bus to reach: the waiting requests
// fail, and a request callback that throws on its thread is reported once without
// costing the requests after it their answers.
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>
#include <stdlib.h>

#include <chrono>
#include <future>
#include <stdexcept>
#include <string>

#include "desktop/notification_client.h"
#include "temp_folder.h"

namespace pelorin::desktop {
namespace {

TEST(NotificationClientFailures, ACallbackThatThrowsIsReportedAndTheNextRequestIsAnswered) {
    test_support::TempFolder folder;
    ASSERT_EQ(setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (folder / "no-bus")).c_str(), 1),
              0);
    NotifyRequest request;
    request.summary = "Pelorin";
    std::promise<Result<std::uint32_t>> second;
    testing::internal::CaptureStderr();
    {
        auto client = NotificationClient::start([](const NotificationSignal&) {});
        client->notify(
            request, [](Result<std::uint32_t>) { throw std::runtime_error("the page went away"); });
        client->notify(request,
                       [&second](Result<std::uint32_t> id) { second.set_value(std::move(id)); });
        auto answered = second.get_future();
        ASSERT_EQ(answered.wait_for(std::chrono::seconds(20)), std::future_status::ready);
        const auto id = answered.get();
        ASSERT_FALSE(id.has_value());
        EXPECT_TRUE(id.error().message.starts_with("cannot connect to the session bus: "))
            << id.error().message;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(),
              std::string(program_invocation_short_name) +
                  ": handling the notification service's answer to Notify failed: the page "
                  "went away\n");
}

}  // namespace
}  // namespace pelorin::desktop

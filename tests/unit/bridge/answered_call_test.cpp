// A scheme call is answered exactly once: by its own path, by the responder it was
// handed to, or, when serving throws before either, with the failure's text.
#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <stdexcept>
#include <string>

#include "bridge/answered_call.h"

namespace pelorin::bridge {
namespace {

// Each row says whether the failure answer runs, with what text, and whether a failure is
// reported. Once the call is handed over, a throw is still reported but no longer answered here.
TEST(ServeAnswered, AThrowBeforeTheHandOverIsAnsweredOnceWithItsText) {
    enum class Serve { answers, throws_before_hand_over, throws_after_hand_over, throws_other };
    struct Row {
        const char* name;
        Serve serve;
        std::optional<std::string> answer;  // what the failure answer got, if called
        bool reported;
    };
    const std::array<Row, 4> rows{{
        {"served normally", Serve::answers, std::nullopt, false},
        {"throws while reading", Serve::throws_before_hand_over, "reading broke", true},
        {"throws once a responder owns it", Serve::throws_after_hand_over, std::nullopt, true},
        {"throws something that is no exception class", Serve::throws_other,
         "an exception that is not a std::exception", true},
    }};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        int answers = 0;
        std::optional<std::string> answer;
        ::testing::internal::CaptureStderr();
        serve_answered(
            "serving a test call",
            [&](bool& handed_over) {
                switch (row.serve) {
                    // Setting the flag without throwing means the call is answered elsewhere, so
                    // no failure answer and no report.
                    case Serve::answers: handed_over = true; return;
                    case Serve::throws_before_hand_over: throw std::runtime_error("reading broke");
                    case Serve::throws_after_hand_over:
                        // The flag is set before the throw, so the responder owns the answer and
                        // only a report is written.
                        handed_over = true;
                        throw std::runtime_error("dispatch broke");
                    case Serve::throws_other: throw 5;
                }
            },
            [&](std::string reason) {
                ++answers;
                answer = std::move(reason);
            });
        const std::string written = ::testing::internal::GetCapturedStderr();
        EXPECT_EQ(answer, row.answer);
        // The failure answer runs exactly once when expected, and otherwise never.
        EXPECT_EQ(answers, row.answer ? 1 : 0);
        EXPECT_EQ(written.find("serving a test call failed: ") != std::string::npos, row.reported)
            << written;
    }
}

// Both failures must be reported on their own lines. The failure answer's own throw must be
// caught, since the test keeps running.
TEST(ServeAnswered, AFailingFailureAnswerIsReportedAndGoesNoFurther) {
    ::testing::internal::CaptureStderr();
    serve_answered(
        "serving a test call", [](bool&) { throw std::runtime_error("first"); },
        [](const std::string&) { throw std::runtime_error("second"); });
    const std::string written = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(written.find("serving a test call failed: first"), std::string::npos) << written;
    EXPECT_NE(written.find("serving a test call failed: second"), std::string::npos) << written;
}

}  // namespace
}  // namespace pelorin::bridge

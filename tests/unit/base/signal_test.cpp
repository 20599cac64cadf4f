/*
 * Tests `connect`, which attaches a C++ callable to a GObject signal, by emitting signals on a
 * small GObject type defined here. "ask" returns a boolean and takes an int, and "ping" returns
 * nothing. Handlers run inside GLib's real emission, so the tests see what GLib passes and
 * receives. The callable's lifetime is watched through a `weak_ptr` to a value it captured. It
 * must end on disconnect or when the instance is finalised. A handler that throws is reported once
 * with the place it was connected and answers FALSE, and later emissions and handlers still work.
 */
#include <gtest/gtest.h>

#include <memory>
#include <source_location>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/signal.h"

// A GObject type of the test's own with two signals, so the handlers run inside GLib's
// real signal emission: "ask" (gboolean (Emitter*, int)) and "ping" (void (Emitter*)).
struct PelorinTestEmitter {
    GObject parent;
};
struct PelorinTestEmitterClass {
    GObjectClass parent_class;
};

// Registers the type and declares the `class_init` and `init` functions that follow. The signals
// are created once, when the class is first used.
G_DEFINE_TYPE(PelorinTestEmitter, pelorin_test_emitter, G_TYPE_OBJECT)

static void pelorin_test_emitter_class_init(PelorinTestEmitterClass* klass) {
    g_signal_new("ask", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                 G_TYPE_BOOLEAN, 1, G_TYPE_INT);
    g_signal_new("ping", G_TYPE_FROM_CLASS(klass), G_SIGNAL_RUN_LAST, 0, nullptr, nullptr, nullptr,
                 G_TYPE_NONE, 0);
}

static void pelorin_test_emitter_init(PelorinTestEmitter*) {}

namespace pelorin {
namespace {

using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

using AskSignature = gboolean(PelorinTestEmitter*, int);

class SignalTest : public testing::Test {
protected:
    gboolean ask(int value) {
        // Starting at TRUE means a FALSE result can only come from a handler's answer.
        gboolean answer = TRUE;  // a handler that ran must overwrite it
        g_signal_emit_by_name(m_emitter.get(), "ask", value, &answer);
        return answer;
    }

    void ping() { g_signal_emit_by_name(m_emitter.get(), "ping"); }

    struct Unref {
        void operator()(gpointer object) const { g_object_unref(object); }
    };
    // Holds the one reference from `g_object_new`. Resetting it finalises the emitter, which the
    // instance-death test relies on.
    std::unique_ptr<PelorinTestEmitter, Unref> m_emitter{
        static_cast<PelorinTestEmitter*>(g_object_new(pelorin_test_emitter_get_type(), nullptr))};
};

TEST_F(SignalTest, HandlerGetsTheInstanceAndArgumentsAndAnswers) {
    PelorinTestEmitter* seen = nullptr;
    int received = 0;
    connect<AskSignature>(m_emitter.get(), "ask", [&](PelorinTestEmitter* emitter, int value) {
        seen = emitter;
        received = value;
        return value > 10 ? TRUE : FALSE;
    });
    EXPECT_TRUE(ask(11));
    EXPECT_EQ(received, 11);
    EXPECT_EQ(seen, m_emitter.get());
    EXPECT_FALSE(ask(3));
}

TEST_F(SignalTest, ThrowingHandlerIsReportedOnceAndTheEmissionGoesOn) {
    int later_calls = 0;
    // The `connect` call is on the next line, and its location is what the report names.
    const auto connected_at = std::source_location::current().line() + 1;
    connect<AskSignature>(m_emitter.get(), "ask", [](PelorinTestEmitter*, int) -> gboolean {
        throw std::runtime_error("handler broke");
    });
    CaptureStderr();
    // Alone, the failed handler answers "not handled".
    EXPECT_FALSE(ask(1));
    const std::string written = GetCapturedStderr();
    EXPECT_NE(
        written.find("handler of signal \"ask\" connected at tests/unit/base/signal_test.cpp:" +
                     std::to_string(connected_at) + " failed: handler broke\n"),
        std::string::npos)
        << written;
    // The only newline is the last character, so exactly one line was written.
    EXPECT_EQ(written.find('\n'), written.size() - 1) << "one line: " << written;

    // Handlers connected after it still run, and the emitter keeps working.
    connect<AskSignature>(m_emitter.get(), "ask", [&](PelorinTestEmitter*, int) {
        ++later_calls;
        return TRUE;
    });
    CaptureStderr();
    // The throwing handler runs first and is reported again, so its output is captured and
    // dropped. The later handler's TRUE is the answer.
    EXPECT_TRUE(ask(2));
    GetCapturedStderr();
    EXPECT_EQ(later_calls, 1);
}

TEST_F(SignalTest, DisconnectStopsTheHandlerAndFreesItsCallable) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    const gulong id = connect<void(PelorinTestEmitter*)>(
        m_emitter.get(), "ping", [alive](PelorinTestEmitter*) { ++*alive; });
    // After this reset the lambda's copy is the only owner, so `watch` expires exactly when the
    // callable is destroyed.
    alive.reset();
    ping();
    ASSERT_FALSE(watch.expired());
    EXPECT_EQ(*watch.lock(), 1);

    g_signal_handler_disconnect(m_emitter.get(), id);
    // Disconnecting must destroy the callable right away, not at the emitter's end.
    EXPECT_TRUE(watch.expired());
    ping();  // nothing left to call
}

TEST_F(SignalTest, InstanceDeathFreesTheCallable) {
    auto alive = std::make_shared<int>(0);
    std::weak_ptr<int> watch = alive;
    connect<void(PelorinTestEmitter*)>(m_emitter.get(), "ping",
                                       [alive](PelorinTestEmitter*) { ++*alive; });
    alive.reset();
    ASSERT_FALSE(watch.expired());
    m_emitter.reset();
    // Finalising the emitter released the callable without a disconnect.
    EXPECT_TRUE(watch.expired());
}

}  // namespace
}  // namespace pelorin

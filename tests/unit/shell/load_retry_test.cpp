/*
 * Checks the retry policy for page loads: which error domain and code pairs count as network
 * failures worth trying again, and how long to wait before each retry. Both helpers are called
 * directly with their arguments, so each test only walks a table or a range of attempt counts.
 */
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <webkit2/webkit2.h>

#include <array>

#include "shell/load_retry.h"

namespace pelorin {
namespace {

// A pair matches on domain and code together, since GLib code numbers repeat across domains. TLS
// errors that only mean the connection broke are retried. Certificate and handshake rejections,
// cancellations, policy outcomes, unknown protocols, permission errors and download errors are
// not.
TEST(LoadRetry, OnlyTheNetworksFailuresAreTriedAgain) {
    struct Row {
        const char* name;
        GQuark domain;
        int code;
        bool network;
    };
    const std::array rows{
        // What the engine reports, as measured against a server that is down or unknown.
        Row{"refused", G_IO_ERROR, G_IO_ERROR_CONNECTION_REFUSED, true},
        Row{"name not resolved", G_RESOLVER_ERROR, G_RESOLVER_ERROR_TEMPORARY_FAILURE, true},
        Row{"name unknown", G_RESOLVER_ERROR, G_RESOLVER_ERROR_NOT_FOUND, true},
        Row{"no route", G_IO_ERROR, G_IO_ERROR_NETWORK_UNREACHABLE, true},
        Row{"host unreachable", G_IO_ERROR, G_IO_ERROR_HOST_UNREACHABLE, true},
        Row{"host not found", G_IO_ERROR, G_IO_ERROR_HOST_NOT_FOUND, true},
        Row{"timed out", G_IO_ERROR, G_IO_ERROR_TIMED_OUT, true},
        Row{"connection lost", G_IO_ERROR, G_IO_ERROR_CONNECTION_CLOSED, true},
        Row{"broken pipe", G_IO_ERROR, G_IO_ERROR_BROKEN_PIPE, true},
        Row{"answer cut off", G_IO_ERROR, G_IO_ERROR_PARTIAL_INPUT, true},
        Row{"reset in the handshake", G_TLS_ERROR, G_TLS_ERROR_NOT_TLS, true},
        Row{"closed without notice", G_TLS_ERROR, G_TLS_ERROR_EOF, true},
        // Not the network's.
        Row{"certificate", G_TLS_ERROR, G_TLS_ERROR_BAD_CERTIFICATE, false},
        Row{"handshake refused", G_TLS_ERROR, G_TLS_ERROR_HANDSHAKE, false},
        Row{"certificate required", G_TLS_ERROR, G_TLS_ERROR_CERTIFICATE_REQUIRED, false},
        Row{"policy: download", WEBKIT_POLICY_ERROR,
            WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE, false},
        Row{"policy: refused", WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_CANNOT_SHOW_URI, false},
        Row{"cancelled", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED, false},
        Row{"io cancelled", G_IO_ERROR, G_IO_ERROR_CANCELLED, false},
        Row{"unknown protocol", WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_UNKNOWN_PROTOCOL, false},
        Row{"permission", G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED, false},
        Row{"download", WEBKIT_DOWNLOAD_ERROR, WEBKIT_DOWNLOAD_ERROR_NETWORK, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(is_network_failure(row.domain, row.code), row.network);
    }
}

// The delay doubles from one second with each attempt and stops at ten: 1, 2, 4, 8, then 16 is
// held to 10. A count of 1000 still gives 10, and -1 gives the same as 0.
TEST(LoadRetry, SoonAtFirstThenEveryTenSeconds) {
    const std::array<int, 8> expected_seconds{1, 2, 4, 8, 10, 10, 10, 10};
    for (int attempts = 0; attempts < static_cast<int>(expected_seconds.size()); ++attempts) {
        SCOPED_TRACE(attempts);
        EXPECT_EQ(retry_delay(attempts), std::chrono::seconds(expected_seconds[attempts]));
    }
    EXPECT_EQ(retry_delay(1000), std::chrono::seconds(10));
    EXPECT_EQ(retry_delay(-1), std::chrono::seconds(1));
}

}  // namespace
}  // namespace pelorin

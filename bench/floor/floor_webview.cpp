// The floor of showing a page: a GtkWindow holding one WebKitWebView on the given
// address, nothing else. Programs that show a web page are measured against it.
//
//   pelorin-floor-webview URL [--exit-on-load]
//
// Prints "load-finished ms=<milliseconds since exec> uri=<address>" when the first
// load finishes, then keeps running (so that its memory can be measured) unless
// --exit-on-load is given. A failed load prints "load-failed uri=<address>
// error=<message>" and ends with status 1; so does a TLS error ("tls-error ...").
// Main thread only, like everything GTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/signal.h"
#include "exec_clock.h"

namespace {

struct Options {
    std::string url;
    bool exit_on_load = false;
};

bool parse_options(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--exit-on-load") == 0) {
            options.exit_on_load = true;
        } else if (options.url.empty()) {
            options.url = argv[i];
        } else {
            return false;
        }
    }
    return !options.url.empty();
}

// Ends at once: running exit handlers while the web engine's threads still work
// can crash, and a floor program has nothing to save.
[[noreturn]] void finish(int status) {
    std::fflush(stdout);
    std::fflush(stderr);
    std::_Exit(status);
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("cannot initialise GTK (no display?)\n", stderr);
        return 1;
    }
    if (!parse_options(argc, argv, options)) {
        std::fputs("usage: pelorin-floor-webview URL [--exit-on-load]\n", stderr);
        return 2;
    }

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 1280, 860);
    GtkWidget* view = webkit_web_view_new();
    gtk_container_add(GTK_CONTAINER(window), view);

    pelorin::connect<void(GtkWidget*)>(window, "destroy", [](GtkWidget*) { finish(0); });
    pelorin::connect<gboolean(WebKitWebView*, char*, GTlsCertificate*, GTlsCertificateFlags)>(
        view, "load-failed-with-tls-errors",
        [](WebKitWebView*, char* uri, GTlsCertificate*, GTlsCertificateFlags errors) -> gboolean {
            std::printf("tls-error uri=%s flags=0x%x\n", uri, static_cast<unsigned>(errors));
            finish(1);
        });
    pelorin::connect<gboolean(WebKitWebView*, WebKitLoadEvent, char*, GError*)>(
        view, "load-failed",
        [](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error) -> gboolean {
            std::printf("load-failed uri=%s error=%s\n", uri, error->message);
            finish(1);
        });
    bool exit_on_load = options.exit_on_load;
    pelorin::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        view, "load-changed",
        [reported = false, exit_on_load](WebKitWebView* web_view, WebKitLoadEvent event) mutable {
            if (event != WEBKIT_LOAD_FINISHED || reported) {
                return;
            }
            reported = true;
            std::printf("load-finished ms=%.3f uri=%s\n", pelorin::floor::ms_since_exec(),
                        webkit_web_view_get_uri(web_view));
            std::fflush(stdout);
            if (exit_on_load) {
                finish(0);
            }
        });

    webkit_web_view_load_uri(WEBKIT_WEB_VIEW(view), options.url.c_str());
    gtk_widget_show_all(window);
    gtk_main();
    return 0;
}

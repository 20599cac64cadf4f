// How long the page API scripts take to run in a page: a web view whose pages get a
// time mark, the five scripts and a second mark, all at document start, loads the
// given address several times and prints the time between the marks.
//
//   pelorin-page-api-script-time URL [LOADS] [--empty]
//
// --empty leaves the scripts out: what the two marks alone measure.
// Prints "first-load ms=<the first page's figure>" (a fresh web process: nothing
// parsed or compiled yet, as in the program's first page) and "later-loads ms=<median>
// min=<minimum> mean=<mean> n=<count>". Main thread only, like everything GTK.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "base/signal.h"
#include "config/page_api_scripts.h"

namespace {

void add_script(WebKitUserContentManager* manager, const std::string& source) {
    WebKitUserScript* script =
        webkit_user_script_new(source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(manager, script);
    webkit_user_script_unref(script);
}

struct Run {
    std::string url;
    int loads = 0;
    int started = 0;
    std::vector<double> figures;
    WebKitWebView* view = nullptr;
};

void next_load(Run& run) {
    run.started += 1;
    std::string url = run.url + (run.url.find('?') == std::string::npos ? "?" : "&") +
                      "script-time=" + std::to_string(run.started);
    webkit_web_view_load_uri(run.view, url.c_str());
}

void on_figure(GObject* source, GAsyncResult* result, gpointer data) {
    auto* run = static_cast<Run*>(data);
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
    if (value == nullptr) {
        std::fprintf(stderr, "no figure: %s\n", error != nullptr ? error->message : "?");
        std::exit(1);
    }
    run->figures.push_back(jsc_value_to_double(value));
    g_object_unref(value);
    if (run->started < run->loads) {
        next_load(*run);
    } else {
        gtk_main_quit();
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (!gtk_init_check(&argc, &argv)) {
        std::fputs("cannot initialise GTK (no display?)\n", stderr);
        return 1;
    }
    if (argc < 2) {
        std::fputs("usage: pelorin-page-api-script-time URL [LOADS]\n", stderr);
        return 2;
    }
    Run run;
    run.url = argv[1];
    run.loads = argc > 2 ? std::max(2, std::atoi(argv[2])) : 21;
    const bool empty = argc > 3 && std::string_view(argv[3]) == "--empty";

    WebKitUserContentManager* manager = webkit_user_content_manager_new();
    add_script(manager, "window.__pageApiStart = performance.now();");
    for (std::string_view script : pelorin::page_api_scripts().scripts) {
        if (!empty) {
            add_script(manager, std::string(script));
        }
    }
    add_script(manager, "window.__pageApiEnd = performance.now();");

    GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    run.view = WEBKIT_WEB_VIEW(webkit_web_view_new_with_user_content_manager(manager));
    g_object_unref(manager);
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(run.view));
    gtk_widget_show_all(window);

    pelorin::connect<gboolean(WebKitWebView*, WebKitLoadEvent, char*, GError*)>(
        run.view, "load-failed",
        [](WebKitWebView*, WebKitLoadEvent, char* uri, GError* error) -> gboolean {
            std::fprintf(stderr, "load-failed uri=%s error=%s\n", uri, error->message);
            std::exit(1);
        });
    Run* shared = &run;
    pelorin::connect<void(WebKitWebView*, WebKitLoadEvent)>(
        run.view, "load-changed", [shared](WebKitWebView* view, WebKitLoadEvent event) {
            if (event != WEBKIT_LOAD_FINISHED) {
                return;
            }
            static const char figure[] = "window.__pageApiEnd - window.__pageApiStart";
            webkit_web_view_evaluate_javascript(view, figure, -1, nullptr, nullptr, nullptr,
                                                &on_figure, shared);
        });
    next_load(run);
    gtk_main();

    std::vector<double> later(run.figures.begin() + 1, run.figures.end());
    std::sort(later.begin(), later.end());
    std::printf("first-load ms=%.3f\n", run.figures.front());
    // The page's clock counts whole milliseconds: the mean of many loads sees between
    // its steps where the median cannot.
    double sum = 0;
    for (double figure : later) {
        sum += figure;
    }
    std::printf("later-loads ms=%.3f min=%.3f mean=%.3f n=%zu\n", later[later.size() / 2],
                later.front(), sum / static_cast<double>(later.size()), later.size());
    std::fflush(stdout);
    std::_Exit(0);
}

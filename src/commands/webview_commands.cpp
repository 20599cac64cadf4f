#include "commands/webview_commands.h"

#include "command_args/args.h"
#include "command_args/geometry_json.h"

namespace pelorin::commands {
namespace {

// The web view a command asks about: the caller's when `label` is absent, null or
// empty, else the one with exactly that label.
Result<WebKitWebView*> target_webview(Application& app, const Invocation& call) {
    CommandArgs args(call);
    std::optional<std::string> label = PELORIN_TRY(args.optional<std::string>("label"));
    const std::string& wanted = label && !label->empty() ? *label : call.caller.webview_label;
    for (const auto& window : app.windows()) {
        if (window->webview() != nullptr && window->webview_label() == wanted) {
            return window->webview();
        }
    }
    return fail("webview not found");
}

Result<Reply> webview_position(Application& app, const Invocation& call) {
    WebKitWebView* webview = PELORIN_TRY(target_webview(app, call));
    GtkWidget* widget = GTK_WIDGET(webview);
    int x = 0, y = 0;
    // Relative to the window's client area: a menu bar above the web view moves it down.
    if (!gtk_widget_translate_coordinates(widget, gtk_widget_get_toplevel(widget), 0, 0, &x, &y)) {
        x = y = 0;  // not placed in its window yet
    }
    return JsonText{to_json(physical_position(x, y, gtk_widget_get_scale_factor(widget)))};
}

Result<Reply> webview_size(Application& app, const Invocation& call) {
    WebKitWebView* webview = PELORIN_TRY(target_webview(app, call));
    GtkWidget* widget = GTK_WIDGET(webview);
    GtkAllocation allocation{};
    gtk_widget_get_allocation(widget, &allocation);
    return JsonText{to_json(
        physical_size(allocation.width, allocation.height, gtk_widget_get_scale_factor(widget)))};
}

Result<Reply> get_all_webviews(Application& app, const Invocation&) {
    std::string list = "[";
    for (const auto& window : app.windows()) {
        if (window->webview() == nullptr) {
            continue;
        }
        if (list.size() > 1) {
            list += ',';
        }
        list += R"({"windowLabel":)" + json_string(window->label()) + R"(,"label":)" +
                json_string(window->webview_label()) + "}";
    }
    return JsonText{list + "]"};
}

}  // namespace

CommandTable make_webview_commands() {
    return CommandTable({
        on_bridge("get_all_webviews", &get_all_webviews),
        on_bridge("webview_position", &webview_position),
        on_bridge("webview_size", &webview_size),
    });
}

Plugin make_webview_command_set() { return table_command_set("webview", make_webview_commands()); }

}  // namespace pelorin::commands

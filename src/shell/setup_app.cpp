#include "shell/setup_app.h"

namespace pelorin {

Status setup_app(Application&) {
    // Link registration, the main window, the link relay, close-to-tray and the tray
    // come here in that order.
    return {};
}

}  // namespace pelorin

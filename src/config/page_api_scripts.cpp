/*
 * Builds the page API script list with the core script first, since each of the four plug-in
 * scripts needs the core to have run.
 */
#include "config/page_api_scripts.h"

#include "page_api_autostart_js.h"
#include "page_api_core_js.h"
#include "page_api_deep_link_js.h"
#include "page_api_notification_js.h"
#include "page_api_opener_js.h"

namespace pelorin {

PageApiScripts page_api_scripts() {
    return PageApiScripts{.scripts = {page_api_core_js, page_api_autostart_js,
                                      page_api_deep_link_js, page_api_notification_js,
                                      page_api_opener_js}};
}

}  // namespace pelorin

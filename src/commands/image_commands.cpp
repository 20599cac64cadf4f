/*
 * Serves the image commands against the calling web view's resource table. "new" builds an image
 * from the call's rgba, width and height arguments, enters it in that table and answers its rid.
 * "rgba" and "size" find the image through image_of and answer its bytes or its size. "from_bytes"
 * and "from_path" read no arguments and answer a fixed error.
 */
#include "commands/image_commands.h"

#include <memory>

#include "command_args/args.h"
#include "command_args/geometry_json.h"
#include "commands/caller.h"
#include "commands/image_value.h"

namespace pelorin::commands {
namespace {

// The image under the call's rid in the calling web view's table.
Result<std::shared_ptr<ImageResource>> image_of(Application& app, const Invocation& call) {
    // A missing or unreadable rid answers first, before the calling web view's table is looked up.
    auto rid = PELORIN_TRY(CommandArgs(call).required<ResourceId>("rid"));
    auto resources = PELORIN_TRY(calling_webview_resources(app, call));
    // A null result means the table gives no image for this rid, and that turns into the
    // invalid-id error below.
    auto image = resources.table.get<ImageResource>(rid);
    if (!image) {
        return std::unexpected(invalid_resource_id(rid));
    }
    return image;
}

}  // namespace

CommandTable make_image_commands() {
    return CommandTable({
        on_bridge("new",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      // The three arguments are read in order (rgba, width, height), and the first
                      // that fails answers the call. The image is entered only after all three
                      // have been read, so a failed call leaves the table as it was.
                      CommandArgs args(call);
                      auto image = std::make_shared<ImageResource>();
                      image->rgba = PELORIN_TRY(args.required<std::vector<std::uint8_t>>("rgba"));
                      image->width = PELORIN_TRY(args.required<std::uint32_t>("width"));
                      image->height = PELORIN_TRY(args.required<std::uint32_t>("height"));
                      auto resources = PELORIN_TRY(calling_webview_resources(app, call));
                      // The reply is the new rid alone. The page uses it later as the "rid"
                      // argument of rgba, size and the icon arguments.
                      return nlohmann::json(resources.table.add(std::move(image)));
                  }),
        on_bridge("from_bytes",
                  [](Application&, const Invocation&) -> Result<Reply> {
                      return std::unexpected(Error{std::string(image_from_bytes_unsupported)});
                  }),
        on_bridge("from_path",
                  [](Application&, const Invocation&) -> Result<Reply> {
                      return std::unexpected(Error{std::string(image_from_path_unsupported)});
                  }),
        on_bridge("rgba",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto image = PELORIN_TRY(image_of(app, call));
                      // The stored RGBA bytes go back as a byte reply, not as JSON.
                      return ByteReply{image->rgba};
                  }),
        on_bridge("size",
                  [](Application& app, const Invocation& call) -> Result<Reply> {
                      auto image = PELORIN_TRY(image_of(app, call));
                      // Written by hand: the page reads width before height.
                      return JsonText{to_json(PhysicalSize{image->width, image->height})};
                  }),
    });
}

Plugin make_image_command_set() { return table_command_set("image", make_image_commands()); }

}  // namespace pelorin::commands

// The ";"-separated lists of desktop files: an entry's MimeType, the lines of
// mimeapps.list and mimeinfo.cache. Read leniently, since hands and other tools write
// them: empty items (a doubled or trailing ";") are no items. Plain text functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelorin::desktop {

// Trims Unicode White_Space from both ends. Bytes that are not UTF-8 are never white
// space, so the text need not be valid.
std::string_view trim_white_space(std::string_view text);

// The non-empty items, in order, each without the white space around it: a value's own
// white space is trimmed as a whole, so an item next to the end must compare the same
// wherever it stands.
std::vector<std::string_view> entry_list_items(std::string_view list);

// The non-empty pieces between the ";", in order, exactly as written (white space
// included): the link-handler entry's own MIME list is compared and written back so.
std::vector<std::string_view> entry_list_pieces(std::string_view list);

bool entry_list_holds(std::string_view list, std::string_view item);

// The items that stay when `item` is taken out, or nullopt when the list does not hold
// it (so that an untouched file is not rewritten).
std::optional<std::vector<std::string_view>> entry_list_without(std::string_view list,
                                                                std::string_view item);

// A desktop entry's own lists end with a ";" after the last item (the Desktop Entry
// Specification's form); mimeapps.list lines are written as its tools write them,
// without one.
enum class ListEnd { semicolon, bare };

// The items joined with ";". No items give empty text, whatever the end.
std::string entry_list_text(const std::vector<std::string_view>& items, ListEnd end);

}  // namespace pelorin::desktop

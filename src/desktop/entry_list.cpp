#include "desktop/entry_list.h"

#include <algorithm>

namespace pelorin::desktop {

std::vector<std::string_view> entry_list_items(std::string_view list) {
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const auto at = list.find(';');
        const std::string_view item = list.substr(0, at);
        if (!item.empty()) {
            items.push_back(item);
        }
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    return items;
}

bool entry_list_holds(std::string_view list, std::string_view item) {
    const auto items = entry_list_items(list);
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<std::vector<std::string_view>> entry_list_without(std::string_view list,
                                                                std::string_view item) {
    auto items = entry_list_items(list);
    const auto removed = std::erase(items, item);
    if (removed == 0) {
        return std::nullopt;
    }
    return items;
}

std::string entry_list_text(const std::vector<std::string_view>& items, ListEnd end) {
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (i != 0) {
            text += ';';
        }
        text += items[i];
    }
    if (end == ListEnd::semicolon && !items.empty()) {
        text += ';';
    }
    return text;
}

}  // namespace pelorin::desktop

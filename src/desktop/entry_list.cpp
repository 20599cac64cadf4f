/*
 * Splits ";"-separated desktop lists into items, tests for or removes an item, and joins items
 * back into text. The returned items are views into the caller's text, so that text must outlive
 * the vectors and anything built from them before entry_list_text copies them.
 */
#include "desktop/entry_list.h"

#include <glib.h>

#include <algorithm>

namespace pelorin::desktop {
namespace {

// Unicode's White_Space property: GLib's space test covers the separators and the
// ASCII controls; NEXT LINE is the one other member.
bool is_white_space(gunichar c) { return g_unichar_isspace(c) || c == 0x85; }

}  // namespace

std::string_view trim_white_space(std::string_view text) {
    while (!text.empty()) {
        // One character is decoded at a time; an invalid or incomplete sequence stops the trim
        // just like a character that is not white space.
        const gunichar c = g_utf8_get_char_validated(text.data(), static_cast<gssize>(text.size()));
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ||
            !is_white_space(c)) {
            break;
        }
        // The byte count is taken from the decoded character, which for valid UTF-8 equals the
        // bytes just read.
        text.remove_prefix(static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr)));
    }
    while (!text.empty()) {
        // Step back to the start of the last character.
        std::size_t start = text.size() - 1;
        // Walks back over at most three continuation bytes, the longest tail a UTF-8 character can
        // have.
        while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80 &&
               text.size() - start < 4) {
            --start;
        }
        const std::string_view last = text.substr(start);
        const gunichar c = g_utf8_get_char_validated(last.data(), static_cast<gssize>(last.size()));
        // The decoded length must equal the bytes from start to the end; if not, the tail is stray
        // bytes and the trim stops. A trailing U+3000 (three bytes) is removed as one character.
        if (c == static_cast<gunichar>(-1) || c == static_cast<gunichar>(-2) ||
            static_cast<std::size_t>(g_unichar_to_utf8(c, nullptr)) != last.size() ||
            !is_white_space(c)) {
            break;
        }
        text.remove_suffix(last.size());
    }
    return text;
}

std::vector<std::string_view> entry_list_items(std::string_view list) {
    std::vector<std::string_view> items;
    while (!list.empty()) {
        const auto at = list.find(';');
        // Example: " a; ;b;" gives a and b; the blank piece trims to nothing and is dropped.
        const std::string_view item = trim_white_space(list.substr(0, at));
        if (!item.empty()) {
            items.push_back(item);
        }
        // Without a further ";" the rest is taken, so the last item needs no terminator.
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    return items;
}

std::vector<std::string_view> entry_list_pieces(std::string_view list) {
    std::vector<std::string_view> pieces;
    while (!list.empty()) {
        const auto at = list.find(';');
        const std::string_view piece = list.substr(0, at);
        // Unlike entry_list_items, " a" stays " a", and a piece of blanks alone is kept.
        if (!piece.empty()) {
            pieces.push_back(piece);
        }
        list.remove_prefix(at == std::string_view::npos ? list.size() : at + 1);
    }
    return pieces;
}

bool entry_list_holds(std::string_view list, std::string_view item) {
    const auto items = entry_list_items(list);
    // Items compare exactly after trimming, case included.
    return std::find(items.begin(), items.end(), item) != items.end();
}

std::optional<std::vector<std::string_view>> entry_list_without(std::string_view list,
                                                                std::string_view item) {
    auto items = entry_list_items(list);
    // Every copy of the item goes, so a repeated item is cleared in one call.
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
    // Example: {a, b} gives "a;b;" with semicolon and "a;b" bare.
    if (end == ListEnd::semicolon && !items.empty()) {
        text += ';';
    }
    return text;
}

}  // namespace pelorin::desktop

// What pages send to the menu and tray commands: accelerator texts, labels with their
// mnemonic marks, and the JSON of menu descriptions (items, standard items, icons,
// positions, tray options), read as the bridge hands them over (nesting already
// bounded). Besides not crashing: an accelerator reads the same in any letter case and
// holds only the four modifiers and a key; a label's text survives its mnemonic marks;
// every refusal has its reason.
#include <fuzzer/FuzzedDataProvider.h>

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/menu/menu.h"
#include "commands/menu_commands.h"
#include "commands/tray_commands.h"
#include "fuzz_check.h"
#include "protocol/json_text.h"

namespace {

using namespace pelorin;
using namespace pelorin::commands;
using nlohmann::json;

std::string with_case(std::string_view text, int (*change)(int)) {
    std::string out(text);
    for (char& c : out) {
        c = static_cast<char>(change(static_cast<unsigned char>(c)));
    }
    return out;
}

void fuzz_accelerator(std::string_view text) {
    const auto accelerator = parse_accelerator(text);
    FUZZ_CHECK(parse_accelerator(with_case(text, std::toupper)) == accelerator);
    FUZZ_CHECK(parse_accelerator(with_case(text, std::tolower)) == accelerator);
    if (!accelerator) {
        return;
    }
    constexpr auto kModifiers = GDK_SHIFT_MASK | GDK_CONTROL_MASK | GDK_MOD1_MASK | GDK_SUPER_MASK;
    FUZZ_CHECK(accelerator->key != 0 && accelerator->key != GDK_KEY_VoidSymbol);
    FUZZ_CHECK((accelerator->modifiers & ~kModifiers) == 0);
}

// A label as shown, without its marks: a doubled mark stands for itself, a single one
// marks the next letter ("_" for GTK's mnemonic text, "&" for the page's label).
std::string visible_text(std::string_view label, char mark) {
    std::string out;
    for (std::size_t i = 0; i < label.size(); ++i) {
        if (label[i] == mark) {
            if (i + 1 < label.size() && label[i + 1] == mark) {
                out += mark;
                ++i;
            }
            continue;
        }
        out += label[i];
    }
    return out;
}

void fuzz_label(std::string_view text) {
    FUZZ_CHECK(visible_text(gtk_mnemonic_label(text), '_') == visible_text(text, '&'));
    if (auto kind = menu_item_kind_from_name(text)) {
        FUZZ_CHECK(menu_item_kind_name(*kind) == text);
    }
    if (auto item = predefined_menu_item_from_name(text)) {
        FUZZ_CHECK(predefined_menu_item_name(*item) == text);
        (void)predefined_label(*item);
    }
}

template <class T>
void decode_as(const json& value) {
    auto decoded = ArgDecoder<T>::decode(value);
    if (!decoded) {
        FUZZ_CHECK(!decoded.error().empty());
    }
}

void fuzz_descriptions(std::string_view text) {
    // The bridge refuses deeper nesting before any command reads its arguments.
    if (!pelorin::bridge::check_json_nesting(text)) {
        return;
    }
    const json value = json::parse(text, nullptr, false);
    if (value.is_discarded()) {
        return;
    }
    decode_as<NewMenuOptions>(value);
    decode_as<MenuItemSpec>(value);
    decode_as<std::vector<MenuItemSpec>>(value);
    decode_as<PredefinedSpec>(value);
    decode_as<IconValue>(value);
    decode_as<ExistingEntry>(value);
    decode_as<MenuItemKind>(value);
    decode_as<MenuPosition>(value);
    decode_as<TrayOptionsArg>(value);
    if (value.is_object()) {
        for (const auto& [key, member] : value.items()) {
            decode_as<MenuItemSpec>(member);
            decode_as<std::vector<MenuItemSpec>>(member);
            decode_as<TrayOptionsArg>(member);
        }
    }
    // Every accelerator in the description goes through the accelerator reader.
    if (auto options = ArgDecoder<NewMenuOptions>::decode(value); options && options->accelerator) {
        fuzz_accelerator(*options->accelerator);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(bytes), size);
    fuzz_descriptions(text);
    if (size <= 256) {
        fuzz_accelerator(text);
        fuzz_label(text);
    }
    return 0;
}

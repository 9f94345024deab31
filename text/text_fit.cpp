/*
 * Estimates whether a text fits its control: DrawnWidth walks the UTF-8 and sums CharacterWidth
 * for each code point, and FitOf pairs that width with the room the main dialog's control offers,
 * or gives nullopt when the key names no control there.
 */
#include "text/text_fit.h"

#include <string>

#include "resources/dialog_template.h"
#include "support/utf8_text.h"
#include "text/character_widths.h"

namespace tarnwick {
namespace {

// The code point of the well-formed sequence of `length` bytes (2 to 4).
char32_t CodePointOf(std::string_view sequence, std::size_t length) {
    const auto lead = static_cast<unsigned char>(sequence[0]);
    // The lead byte keeps 7 - length bits: for "é" (C3 A9), 0xC3 & 0x1F = 3, then 3 << 6 | 0x29 =
    // 0xE9.
    char32_t codePoint = lead & (0x7F >> length);
    for (std::size_t i = 1; i < length; ++i) {
        codePoint = codePoint << 6 | (static_cast<unsigned char>(sequence[i]) & 0x3F);
    }
    return codePoint;
}

}  // namespace

int DrawnWidth(std::string_view utf8) {
    int width = 0;
    while (!utf8.empty()) {
        const auto lead = static_cast<unsigned char>(utf8.front());
        const std::size_t length = lead < 0x80 ? 1 : Utf8SequenceLength(utf8);
        // A malformed byte counts as the widest character and is skipped alone, so the loop always
        // advances.
        if (length == 0) {
            width += kWidestCharacter;
            utf8.remove_prefix(1);
            continue;
        }
        width += CharacterWidth(length == 1 ? char32_t{lead} : CodePointOf(utf8, length));
        utf8.remove_prefix(length);
    }
    return width;
}

std::optional<TextFit> FitOf(const TextKey& key, std::string_view text) {
    const res::ControlTemplate* control =
        key.control == 0 ? nullptr : res::FindControl(res::MainDialogTemplate(), key.control);
    if (control == nullptr) {
        return std::nullopt;
    }
    const bool button = control->kind == res::ControlKind::PushButton ||
                        control->kind == res::ControlKind::DefaultPushButton;
    // Buttons lose their frame and padding from the room, and the text is measured with followedBy
    // appended.
    const int frame = button ? kButtonFrameWidth : 0;
    return TextFit{control->id, DrawnWidth(std::string(text) + std::string(key.followedBy)),
                   control->width * kWidthPerDialogUnit - frame};
}

}  // namespace tarnwick

#pragma once
// Whether a text fits the control the window shows it in, told without a
// window: each character's width in the dialog's font, in dialog units,
// comes from a table measured once on the systems the window runs on.

#include <optional>
#include <string_view>

#include "text/text_keys.h"

namespace tarnwick {

// Widths are counted in hundredths of a dialog unit.
inline constexpr int kWidthPerDialogUnit = 100;

// How wide `utf8` is drawn: the sum of its characters' widths. A wide
// character (Hangul, CJK) takes a full-width advance; a character the table
// does not hold, and a byte that is not UTF-8, the widest there is.
int DrawnWidth(std::string_view utf8);

struct TextFit {
    int control;  // the control's id
    int width;    // the text's, with what follows it, as drawn
    int room;     // what the control has for its text
    bool Fits() const { return width <= room; }
};

// nullopt for a key that is shown in no control of a fixed width.
std::optional<TextFit> FitOf(const TextKey& key, std::string_view text);

}  // namespace tarnwick

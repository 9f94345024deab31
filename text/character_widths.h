#pragma once
// The width of each character as the window draws it, in hundredths of a
// dialog unit of the dialog's font (see text/character_widths.cpp for how
// the table was measured).

namespace tarnwick {

// One character's width. A wide character (Hangul, CJK, full-width forms)
// has a full-width advance; one the table does not hold, the widest.
int CharacterWidth(char32_t character);

// The widest width of the table, for what is not a character at all.
extern const int kWidestCharacter;

// What a push button needs around its caption: its frame and padding.
extern const int kButtonFrameWidth;

}  // namespace tarnwick

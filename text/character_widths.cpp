// How wide the window draws each character, in hundredths of a dialog unit
// of the font the dialog is laid out with: a text's width in dialog units
// does not change with the font's size or the screen's DPI, only with the
// font's shape (and a little with rounding to whole pixels).
//
// Measured by scripts/measure-text-widths, with its probe in
// scripts/text-width-probe: on the GTK window under Xvfb, the desktop's
// "Sans" 10 pt (DejaVu Sans, Hangul from NanumGothic); on the Windows build
// under Wine, the window's own font (Tahoma 8.25 pt, the message font) and
// the dialog template's ("System" 12 pt, Hangul character set); each at its
// size for 96 and for 192 DPI. Every row is the widest of those, rounded
// up, so that a text the table passes fits wherever it was measured. After
// a change of fonts, run the script again and paste its rows here: the
// ASCII rows, the Latin rows, "wide" and "button".

#include "text/character_widths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tarnwick {
namespace {

// U+0020 to U+007E.
constexpr std::array<std::uint16_t, 95> kAsciiWidths = {
    234, 312, 334, 567, 425, 800, 623, 223, 312, 312, 467, 600,
    234, 400, 223, 312, 425, 425, 425, 425, 425, 425, 425, 425,
    425, 425, 267, 267, 550, 550, 550, 489, 756, 467, 467, 475,
    534, 445, 400, 525, 534, 267, 334, 467, 400, 623, 534, 534,
    434, 534, 475, 434, 467, 500, 467, 667, 450, 467, 467, 312,
    667, 312, 550, 400, 400, 467, 425, 400, 467, 467, 267, 467,
    467, 200, 234, 400, 200, 650, 467, 434, 425, 467, 275, 367,
    300, 467, 400, 578, 400, 400, 400, 425, 334, 425, 600,
};

// The Latin letters beyond ASCII of German, French and Spanish.
constexpr std::array<std::pair<char32_t, std::uint16_t>, 20> kLatinWidths = {{
    {0xC4, 467}, {0xD6, 534}, {0xDC, 500}, {0xE4, 467}, {0xF6, 434},
    {0xFC, 467}, {0xDF, 623}, {0xE0, 467}, {0xE2, 467}, {0xE7, 400},
    {0xE8, 467}, {0xE9, 467}, {0xEA, 467}, {0xEB, 467}, {0xEE, 200},
    {0xEF, 200}, {0xF1, 467}, {0xF4, 434}, {0xFB, 467}, {0xC9, 434},
}};

// One full-width advance: the widest of Hangul syllables, CJK ideographs,
// kana and full-width Latin.
constexpr int kFullWidth = 734;

constexpr int kButtonFrame = 1700;

constexpr int Widest() {
    int widest = kFullWidth;
    for (const std::uint16_t width : kAsciiWidths) {
        widest = std::max<int>(widest, width);
    }
    for (const auto& [character, width] : kLatinWidths) {
        widest = std::max<int>(widest, width);
    }
    return widest;
}

// East Asian Wide and Fullwidth characters: drawn one full width wide.
bool IsWide(char32_t c) {
    return (c >= 0x1100 && c <= 0x115F) || (c >= 0x2E80 && c <= 0x303E) || (c >= 0x3041 && c <= 0x33FF) ||
           (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0xA000 && c <= 0xA4CF) ||
           (c >= 0xA960 && c <= 0xA97F) || (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0xF900 && c <= 0xFAFF) ||
           (c >= 0xFE30 && c <= 0xFE4F) || (c >= 0xFF00 && c <= 0xFF60) || (c >= 0xFFE0 && c <= 0xFFE6) ||
           (c >= 0x20000 && c <= 0x3FFFD);
}

}  // namespace

const int kWidestCharacter = Widest();
const int kButtonFrameWidth = kButtonFrame;

int CharacterWidth(char32_t character) {
    if (character >= 0x20 && character < 0x7F) {
        return kAsciiWidths[character - 0x20];
    }
    const auto latin = std::ranges::find(kLatinWidths, character, &std::pair<char32_t, std::uint16_t>::first);
    if (latin != kLatinWidths.end()) {
        return latin->second;
    }
    return IsWide(character) ? kFullWidth : kWidestCharacter;
}

}  // namespace tarnwick

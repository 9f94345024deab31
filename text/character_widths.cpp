// How wide the window draws each character, in hundredths of a dialog unit
// of the font the dialog is laid out with: a text's width in dialog units
// does not change with the font's size or the screen's DPI, only with the
// font's shape.
//
// Measured by scripts/measure-text-widths (its probe is in
// scripts/text-width-probe): the window's font on the GTK build under Xvfb
// ("Sans" 10 pt, DejaVu Sans, Hangul from Nanum Gothic), and on the Windows
// build under Wine both the window's font (the message font, Tahoma 8 pt)
// and the dialog template's own ("System" 12 pt, Hangul character set),
// each at its size for 96 and for 192 DPI. Each row is the widest of those
// measurements, rounded up, so that a text the table passes fits on every
// one of them. Run the script again after a change of fonts, and paste its
// rows here.

#include "text/character_widths.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <utility>

namespace tarnwick {
namespace {

// U+0020 to U+007E.
constexpr std::array<std::uint16_t, 95> kAsciiWidths = {
    200, 275, 300, 550, 425, 650, 525, 200, 250, 250, 350, 550,
    200, 250, 200, 225, 425, 425, 425, 425, 425, 425, 425, 425,
    425, 425, 225, 225, 550, 550, 550, 350, 675, 450, 450, 475,
    525, 425, 400, 525, 500, 200, 200, 450, 375, 600, 500, 525,
    400, 525, 475, 425, 400, 500, 450, 650, 450, 400, 450, 250,
    225, 250, 550, 350, 350, 400, 425, 375, 425, 400, 250, 425,
    425, 200, 200, 400, 200, 650, 425, 400, 425, 425, 275, 350,
    250, 425, 400, 550, 400, 400, 350, 425, 225, 425, 550,
};

// The Latin letters beyond ASCII of German, French and Spanish.
constexpr std::array<std::pair<char32_t, std::uint16_t>, 20> kLatinWidths = {{
    {0xC4, 450}, {0xD6, 525}, {0xDC, 500}, {0xE4, 400}, {0xF6, 400},
    {0xFC, 425}, {0xDF, 425}, {0xE0, 400}, {0xE2, 400}, {0xE7, 375},
    {0xE8, 400}, {0xE9, 400}, {0xEA, 400}, {0xEB, 400}, {0xEE, 200},
    {0xEF, 200}, {0xF1, 425}, {0xF4, 400}, {0xFB, 425}, {0xC9, 425},
}};

// One full-width advance: the widest of Hangul syllables, CJK ideographs,
// kana and full-width Latin.
constexpr int kFullWidth = 650;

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

// Measures, in dialog units of the font the window is laid out with, how
// wide each character of the texts' width table is drawn, and prints the
// table's rows. Built against wxGTK and run on a virtual display, and built
// against wxMSW and run under Wine, by scripts/measure-text-widths, which
// keeps the wider value of every row.
//
// A width in dialog units is the drawn width in pixels times 4 over the
// font's average letter width, as ConvertDialogToPixels counts it. Each
// font is measured at its normal size and at twice that (96 and 192 DPI),
// since glyphs are rounded to whole pixels differently at each size.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/dcclient.h>
#include <wx/dialog.h>
#include <wx/settings.h>

namespace {

// The characters the table holds, besides the wide ones (one full-width
// advance, the widest of these samples).
const wchar_t kLatinExtras[] = L"\u00c4\u00d6\u00dc\u00e4\u00f6\u00fc\u00df\u00e0\u00e2\u00e7\u00e8\u00e9\u00ea\u00eb"
                               L"\u00ee\u00ef\u00f1\u00f4\u00fb\u00c9";
const wchar_t kWideSamples[] = L"\uac00\ud55c\ubdc1\ubaa8\uc7a5\u6f22\u5b57\u3042\uff21";

// Dialog units per pixel for `font`, at the scale `scale`: the average
// width of the 52 ASCII letters, rounded as the framework rounds it.
struct FontScale {
    wxFont font;
    double dluPerPixel;
};

FontScale ScaleFor(wxWindow& window, wxFont font, double scale) {
    font.SetFractionalPointSize(font.GetFractionalPointSize() * scale);
    wxClientDC dc(&window);
    dc.SetFont(font);
    const wxCoord letters = dc.GetTextExtent("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ").x;
    const int base = (letters / 26 + 1) / 2;
    return {font, 4.0 / base};
}

double Dlu(wxWindow& window, const FontScale& scale, const wxString& text) {
    wxClientDC dc(&window);
    dc.SetFont(scale.font);
    return dc.GetTextExtent(text).x * scale.dluPerPixel;
}

}  // namespace

class Probe : public wxApp {
public:
    bool OnInit() override {
        wxDialog dialog(nullptr, wxID_ANY, "probe");
        std::vector<wxFont> fonts{dialog.GetFont()};
#ifdef __WXMSW__
        // The dialog template's own font, which Windows would use for a
        // dialog made from the template itself.
        fonts.push_back(wxFont(wxFontInfo(12).FaceName("System").Encoding(wxFONTENCODING_CP949)));
#endif
        std::vector<FontScale> scales;
        for (const wxFont& font : fonts) {
            for (const double scale : {1.0, 2.0}) {
                scales.push_back(ScaleFor(dialog, font, scale));
                std::printf("# font %s, %.1f pt: %.4f dialog units per pixel\n",
                            scales.back().font.GetFaceName().utf8_str().data(),
                            scales.back().font.GetFractionalPointSize(), scales.back().dluPerPixel);
            }
        }
        auto widest = [&](const wxString& text) {
            double most = 0;
            for (const FontScale& scale : scales) {
                most = std::max(most, Dlu(dialog, scale, text));
            }
            return most;
        };
        std::vector<wxString> characters;
        for (wchar_t c = 0x20; c < 0x7f; ++c) {
            characters.emplace_back(c);
        }
        for (const wchar_t* c = kLatinExtras; *c != 0; ++c) {
            characters.emplace_back(*c);
        }
        for (const wxString& character : characters) {
            std::printf("%u %.3f\n", static_cast<unsigned>(character[0].GetValue()), widest(character));
        }
        double wide = 0;
        for (const wchar_t* c = kWideSamples; *c != 0; ++c) {
            wide = std::max(wide, widest(wxString(*c)));
        }
        std::printf("wide %.3f\n", wide);
        // What a button needs around its caption: its frame and padding
        // (the caption long enough that no minimum width hides them).
        const wxString caption = "Send the image to the device right now...";
        const wxButton* button = new wxButton(&dialog, wxID_ANY, caption);
        std::printf("button %.3f\n", (button->GetBestSize().x - dialog.GetTextExtent(caption).x) * scales[0].dluPerPixel);
        // Whole texts named on the command line, to hold the table's sums
        // against.
        for (int i = 1; i < argc; ++i) {
            std::printf("text %.3f %s\n", widest(wxString::FromUTF8(argv[i].utf8_str())), argv[i].utf8_str().data());
        }
        return true;
    }
    // Everything is done in OnInit: no event loop to run.
    int OnRun() override { return 0; }
};

wxIMPLEMENT_APP(Probe);

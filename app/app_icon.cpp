#include "app/app_icon.h"

#include <wx/bitmap.h>
#include <wx/image.h>

#include "resources/tarnwick_icon.xpm"

namespace tarnwick {

wxIcon AppIcon() { return wxIcon(tarnwick_icon_xpm); }

wxIcon AppIconFor(const wxWindow& window) {
    wxImage art(tarnwick_icon_xpm);
    const wxSize side = window.FromDIP(art.GetSize());
    if (side != art.GetSize()) {
        // Transparency as alpha, so the resampled edge blends instead of
        // taking colours near the mask's. Whole multiples keep the pixel
        // art's hard edges.
        art.InitAlpha();
        const bool wholeMultiple = side.x % art.GetWidth() == 0 && side.y % art.GetHeight() == 0;
        art.Rescale(side.x, side.y, wholeMultiple ? wxIMAGE_QUALITY_NEAREST : wxIMAGE_QUALITY_HIGH);
    }
    wxIcon icon;
    icon.CopyFromBitmap(wxBitmap(art));
    return icon;
}

}  // namespace tarnwick

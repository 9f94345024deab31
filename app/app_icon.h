#pragma once
// Icon 5, the program's only icon, built from the art in resources/.

#include <wx/icon.h>
#include <wx/window.h>

namespace tarnwick {

wxIcon AppIcon();

// The icon at the size its art has at 96 DPI, scaled to `window`'s DPI. An
// icon has one resolution only, so it is made for the DPI that shows it.
wxIcon AppIconFor(const wxWindow& window);

}  // namespace tarnwick

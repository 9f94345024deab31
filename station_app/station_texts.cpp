/*
 * Looks each key up through the TextLookup on every call, with no cache, and converts it to a
 * wxString; the call operator fixes the section to kStationSection.
 */
#include "station_app/station_texts.h"

#include "text/text_keys.h"
#include "ui/wx_text.h"

namespace tarnwick {

wxString StationTexts::operator()(std::string_view key) const { return In(kStationSection, key); }

wxString StationTexts::In(std::string_view section, std::string_view key) const {
    return ToWxText(lookup_.Lookup(section, key));
}

}  // namespace tarnwick

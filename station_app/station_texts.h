#pragma once
// The station window's texts: section "station" of lang.ini beside the
// program, read afresh at each lookup, as wx strings. Never a format
// string: texts are joined with what follows them.

#include <string_view>

#include <wx/string.h>

#include "text/text_lookup.h"

namespace tarnwick {

class StationTexts {
public:
    explicit StationTexts(const TextLookup& lookup) : lookup_(lookup) {}
    wxString operator()(std::string_view key) const;
    // A text of another section, such as a refusal's "message" box text.
    wxString In(std::string_view section, std::string_view key) const;
    const TextLookup& lookup() const { return lookup_; }

private:
    const TextLookup& lookup_;
};

}  // namespace tarnwick

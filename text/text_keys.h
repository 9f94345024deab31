/*
 * Holds the fixed table of every translatable text: where in lang.ini it lives, how translators
 * are told where it appears, and, for a text drawn on one line of the main dialog, which control
 * it must fit and the widest text the window appends after it there. FitOf in text_fit.h takes one
 * of these entries and measures the text together with its followedBy against that control's room.
 * TextLookup reads a text by a section and key from this file, such as kMessageSection and "1033".
 */
#pragma once
// Every text the tool reads from lang.ini, with where it is shown. The texts
// command lists them for translators, and the window reads them by these
// names.

#include <array>
#include <string_view>

#include "resources/resource_ids.h"

namespace tarnwick {

// A plain aggregate, so a table entry may give only its first three or four fields and leave
// control at 0 and followedBy empty, as the message-box, chooser and station entries do.
struct TextKey {
    // One of the section names below; together with key it names one lang.ini entry.
    std::string_view section;
    // Digits kept as text, since lang.ini keys are text; each one appears only once within its
    // section in the table.
    std::string_view key;
    // Where a translator will see the text, written in the table itself and not looked up in
    // lang.ini.
    std::string_view shownAs;
    // The main dialog's control that shows the text on one line (a
    // resources/resource_ids.h id), or 0 where it has no width to fit (a
    // message box, the caption).
    int control = 0;
    // What the window writes after the text in that control, at its widest.
    std::string_view followedBy = {};
};

// Holds only the main window's caption, key "100", which has no control to fit.
inline constexpr std::string_view kTitleSection = "title";
// Holds the captions of the main dialog's two buttons, each measured against its own button.
inline constexpr std::string_view kControlSection = "control";
// Holds the main dialog's status, image and end lines, its message boxes and the device chooser's
// texts; TextLookup::MessageBoxKey looks here for a box's longer wording, such as 1033 for 1032.
inline constexpr std::string_view kMessageSection = "message";
// The station window's own texts; none is measured against the main dialog.
inline constexpr std::string_view kStationSection = "station";

// Sized to exactly its 63 entries: adding an entry needs the count raised, or compilation fails,
// and a count above the entries leaves trailing TextKeys with an empty section and key. Eight
// status-line entries share kDeviceStatusId, so each must fit that one control together with its
// own followedBy; for example, 1040 is measured as its text followed by " 1-4.2 (1234:5678).", and
// 1029 as its text followed by " 12/31/2025".
inline constexpr std::array<TextKey, 63> kTextKeys = {{
    {kTitleSection, "100", "window caption"},
    {kControlSection, "1003", "caption of the image button", res::kSystemDataButtonId},
    {kControlSection, "1001", "caption of the close button", res::kCancelId},
    {kMessageSection, "1025", "status line: no device connected", res::kDeviceStatusId},
    {kMessageSection, "1024", "status line: device connected", res::kDeviceStatusId},
    {kMessageSection, "1020", "message box: the image file cannot be opened or read"},
    {kMessageSection, "1023", "message box: the file is shorter than 1028 bytes"},
    {kMessageSection, "1022", "message box: not an image that can be sent (no signature, UART, too large)"},
    {kMessageSection, "1021", "message box: no device connected"},
    {kMessageSection, "1031", "message box: the device library cannot be loaded"},
    {kMessageSection, "1027", "image line: e-flash image", res::kImageKindId},
    {kMessageSection, "1028", "image line: serial flash image without date", res::kImageKindId},
    {kMessageSection, "1029", "image line: dated serial flash image, followed by a blank and the date",
     res::kImageKindId, " 12/31/2025"},
    {kMessageSection, "1030", "end line: the image was sent completely", res::kTransferEndId},
    {kMessageSection, "1032", "end line: sending the image failed (and the message box's text where 1033 is missing)",
     res::kTransferEndId},
    {kMessageSection, "1033", "message box: sending the image failed, and what that means for the device"},
    {kMessageSection, "1040", "status line on USB: device connected, followed by its port and IDs",
     res::kDeviceStatusId, " 1-4.2 (1234:5678)."},
    {kMessageSection, "1041", "status line on USB: no device connected, followed by the port named and the IDs",
     res::kDeviceStatusId, " 1-4.2 (1234:5678)."},
    {kMessageSection, "1042", "status line on USB: the device found is not one to send to, followed by its port",
     res::kDeviceStatusId, " 1-4.2."},
    {kMessageSection, "1043", "status line on USB: the device found may not be opened, followed by its port",
     res::kDeviceStatusId, " 1-4.2."},
    {kMessageSection, "1044", "status line on USB: several devices found and no port named, followed by the IDs",
     res::kDeviceStatusId, " (1234:5678)."},
    {kMessageSection, "1045", "status line: $TARNWICK_USB or the USB settings file names no usable device",
     res::kDeviceStatusId},
    // The device chooser (Linux) sizes itself to its texts: none is cut.
    {kMessageSection, "1050", "context menu item that opens the device chooser (Linux)"},
    {kMessageSection, "1051", "device chooser: caption"},
    {kMessageSection, "1052", "device chooser: the row of the maker's device library"},
    {kMessageSection, "1053", "device chooser: after a USB device that is not one to send to, in parentheses"},
    {kMessageSection, "1054", "device chooser: after a USB device this user may not open, in parentheses"},
    {kMessageSection, "1055", "device chooser: the line above the udev rule that lets this user open the device"},
    {kMessageSection, "1056", "device chooser: caption of the button that copies the udev rule"},
    {kMessageSection, "1057", "device chooser: $TARNWICK_USB is set and comes before the choice made there"},
    {kMessageSection, "1058", "message box: the device chosen could not be kept in the settings file"},
    {kMessageSection, "1059", "device chooser: caption of the button that uses the device selected"},
    {kStationSection, "2000", "window caption of the station window"},
    {kStationSection, "2001", "station window: button that picks the image"},
    {kStationSection, "2002", "station window: button that arms the station"},
    {kStationSection, "2003", "station window: button that stops new units, then the transfers"},
    {kStationSection, "2004", "station window: check box for the sound at each unit's end"},
    {kStationSection, "2005", "station window: image line before an image is chosen"},
    {kStationSection, "2006", "station window: image line, the unit after the size"},
    {kStationSection, "2007", "station window: row state, waiting for a device"},
    {kStationSection, "2008", "station window: row state, sending, followed by the rate"},
    {kStationSection, "2009", "station window: row state, the unit is complete"},
    {kStationSection, "2010", "station window: row state, the unit failed, followed by the reason"},
    {kStationSection, "2011", "station window: row, before the unit number"},
    {kStationSection, "2012", "station window: tallies, followed by a count"},
    {kStationSection, "2013", "station window: tallies, followed by a count"},
    {kStationSection, "2014", "station window: a port another program holds, followed by who"},
    {kStationSection, "2015", "station window: --ports named while the link is the maker's library"},
    {kStationSection, "2016", "station window: question before closing while units run"},
    {kStationSection, "2017", "station window: status after the first Stop"},
    {kStationSection, "2018", "station window: status after the second Stop"},
    {kStationSection, "2019", "station window: row state, the device or link cannot be used"},
    {kStationSection, "2020", "station window: status once the run has ended"},
    {kStationSection, "2021", "station window: status while armed"},
    {kStationSection, "2022", "station window: a wrong command line, followed by the argument"},
    {kStationSection, "2023", "station window: how it is started"},
    {kStationSection, "2024", "station window: rate unit after the sending state"},
    {kStationSection, "2025", "station window: failure reason, the transfer was stopped"},
    {kStationSection, "2026", "station window: failure reason, the device went away"},
    {kStationSection, "2027", "station window: failure reason, the device took nothing"},
    {kStationSection, "2028", "station window: failure reason, the device gave no pipe"},
    {kStationSection, "2029", "station window: failure reason, any other"},
    {kStationSection, "2030", "station window: the row of the one cradle the maker's library reaches"},
}};

}  // namespace tarnwick

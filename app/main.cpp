// The desktop tool's entry. Start-up runs the modal dialog and then returns
// false, which is the normal way to end here: no message loop follows, and
// the process ends with status 0. A window that cannot be opened at all (no
// display) is told apart from that: one line on stderr and status 1.

#include <wx/app.h>
#include <wx/init.h>

#include "app/tarnwick_app.h"
#include "ui/wx_entry.h"

wxIMPLEMENT_APP_NO_MAIN(tarnwick::CTarnwickApp);

int main(int argc, char** argv) {
    if (!tarnwick::StartWindowToolkit(argc, argv, "tarnwick")) {
        return 1;
    }
    wxTheApp->CallOnInit();
    wxEntryCleanup();
    return 0;
}

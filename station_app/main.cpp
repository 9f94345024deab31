// The station window's entry: reads the command line, opens the window
// and ends when it closes. A wrong command line is said on standard error
// (and in a message box on Windows, where a window program has none) and
// ends with status 64 before anything is touched; a window that cannot be
// opened at all (no display) ends with status 1.

#include <cstdio>
#include <string>
#include <variant>
#include <vector>

#include <wx/app.h>
#include <wx/init.h>
#include <wx/msgdlg.h>

#include "platform/system.h"
#include "station_app/station_options.h"
#include "station_app/station_texts.h"
#include "station_app/station_window.h"
#include "ui/wx_entry.h"
#include "ui/wx_text.h"

namespace tarnwick {
namespace {

constexpr int kExitUsage = 64;

class StationApp final : public wxApp {
public:
    // The window is run from main, modally, with no message loop of the
    // application's own.
    bool OnInit() override { return true; }
};

int SayWrongArgument(const std::string& argument) {
    TextLookup lookup(os::RealSystem().process, os::RealSystem().profiles);
    const StationTexts texts(lookup);
    const wxString text = texts("2022") + " " + ToWxText(argument) + "\n" + texts("2023");
    std::fputs(("tarnwick-station: " + std::string(text.utf8_str()) + "\n").c_str(), stderr);
#ifdef __WXMSW__
    wxMessageBox(text, wxTheApp->GetAppName(), wxOK | wxICON_EXCLAMATION);
#endif
    return kExitUsage;
}

int Run() {
    std::vector<std::string> arguments;
    for (int index = 1; index < wxTheApp->argc; ++index) {
        arguments.push_back(ToFileSystemPath(wxTheApp->argv[index]));
    }
    const auto parsed = ParseStationOptions(arguments);
    if (const auto* wrong = std::get_if<WrongArgument>(&parsed)) {
        return SayWrongArgument(wrong->argument);
    }
    StationWindow window(os::RealSystem(), std::get<StationWindowOptions>(parsed));
    wxTheApp->SetTopWindow(&window);
    window.ShowModal();
    wxTheApp->SetTopWindow(nullptr);
    return 0;
}

}  // namespace
}  // namespace tarnwick

wxIMPLEMENT_APP_NO_MAIN(tarnwick::StationApp);

int main(int argc, char** argv) {
    if (!tarnwick::StartWindowToolkit(argc, argv, "tarnwick-station")) {
        return 1;
    }
    wxTheApp->CallOnInit();
    const int status = tarnwick::Run();
    wxEntryCleanup();
    return status;
}

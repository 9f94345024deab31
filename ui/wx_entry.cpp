#include "ui/wx_entry.h"

#include <cstdio>

#include <wx/init.h>
#include <wx/log.h>
#include <wx/utils.h>

namespace tarnwick {

bool StartWindowToolkit(int& argc, char** argv, const char* program) {
#ifdef __WXGTK__
    // The windows draw nothing with OpenGL, but GDK probes it on start-up
    // to choose visuals, which costs about 100 ms with a software renderer.
    // A user's own setting is left alone.
    if (!wxGetEnv("GDK_GL", nullptr)) {
        wxSetEnv("GDK_GL", "disable");
    }
#endif
    bool started = false;
    {
        // The toolkit's own complaint would be a second, vaguer line.
        wxLogNull quiet;
        started = wxEntryStart(argc, argv);
    }
    if (!started) {
        std::fprintf(stderr, "%s: cannot open the window: no display could be opened (is DISPLAY set?)\n", program);
    }
    return started;
}

}  // namespace tarnwick

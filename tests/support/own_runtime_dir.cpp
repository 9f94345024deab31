// Every test program runs as a user of its own would: its $XDG_RUNTIME_DIR
// is a folder of its own, so that the claims the tool takes on a device
// there keep apart the tests that run side by side, each with a simulated
// device of its own; and its $XDG_CONFIG_HOME is empty, so that a choice of
// device link made on this machine (`tarnwick-cli usb use`, TARNWICK_USB)
// never reaches a test. The programs a test starts inherit both, so the
// claims of two programs in one test still meet.

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace tarnwick::test {
namespace {

struct OwnUserFolders {
    OwnUserFolders() {
        if (!folder.path().empty()) {
            setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
            setenv("XDG_CONFIG_HOME", folder.File("config").c_str(), 1);
        }
        unsetenv("TARNWICK_USB");
    }
    TempDir folder;
};

const OwnUserFolders ownUserFolders;

}  // namespace
}  // namespace tarnwick::test

// Every test program runs as a user of its own would: its $XDG_RUNTIME_DIR
// is a folder of its own, so that the claims the tool takes on a device
// there keep apart the tests that run side by side, each with a simulated
// device of its own. The programs a test starts inherit it, so the claims
// of two programs in one test still meet.

#include <cstdlib>

#include "tests/support/temp_dir.h"

namespace tarnwick::test {
namespace {

struct OwnRuntimeDir {
    OwnRuntimeDir() {
        if (!folder.path().empty()) {
            setenv("XDG_RUNTIME_DIR", folder.path().c_str(), 1);
        }
    }
    TempDir folder;
};

const OwnRuntimeDir ownRuntimeDir;

}  // namespace
}  // namespace tarnwick::test

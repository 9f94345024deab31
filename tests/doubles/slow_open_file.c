/* "open_file" takes 15 s before it gives a harmless handle: a maker's
 * library that is slow to open its pipe, or hangs there. */
#include "double_entries.h"

DOUBLE_ENTRY intptr_t open_dev(void) { return OpenSink(); }

DOUBLE_ENTRY intptr_t open_file(const char* pipeName) {
    (void)pipeName;
    sleep(15);
    return OpenSink();
}

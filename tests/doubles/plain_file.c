/* "open_file" gives a plain file, named by TARNWICK_DOUBLE_FILE, that
 * stands for a device taking every byte. */
#include "double_entries.h"

#define DOUBLE_FILE_VARIABLE "TARNWICK_DOUBLE_FILE"

DOUBLE_ENTRY intptr_t open_dev(void) { return OpenSink(); }

DOUBLE_ENTRY intptr_t open_file(const char* pipeName) {
    (void)pipeName;
#ifdef _WIN32
    return (intptr_t)OpenNamedFile(DOUBLE_FILE_VARIABLE);
#else
    const char* path = getenv(DOUBLE_FILE_VARIABLE);
    return path == NULL ? -1 : open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
#endif
}

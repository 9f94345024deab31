/* "open_file" gives the write end of a pipe whose bytes a thread of the
 * double passes on to a plain file named by TARNWICK_DOUBLE_FILE: a device
 * taking every byte, which a test can hold in the middle. Once 1 MiB has
 * passed, the thread takes no more while the file that TARNWICK_DOUBLE_HOLD
 * names exists, so a test sees the transfer under way for as long as it
 * looks, however fast the machine. (Windows only.) */
#include "double_entries.h"

#define DOUBLE_FILE_VARIABLE "TARNWICK_DOUBLE_FILE"
#define DOUBLE_HOLD_VARIABLE "TARNWICK_DOUBLE_HOLD"

enum { kHoldAfter = 1 << 20, kPiece = 64 * 1024 };

struct Drain {
    HANDLE from;
    HANDLE to;
    HMODULE self; /* keeps the library loaded until the thread is done */
    char hold[MAX_PATH];
};

static int Held(const struct Drain* drain) {
    return drain->hold[0] != '\0' && GetFileAttributesA(drain->hold) != INVALID_FILE_ATTRIBUTES;
}

static void FreeDrain(struct Drain* drain) {
    if (drain->from != NULL) {
        CloseHandle(drain->from);
    }
    if (drain->to != INVALID_HANDLE_VALUE) {
        CloseHandle(drain->to);
    }
    free(drain);
}

/* Ends when the program closes its end (or the file takes no more, which
 * the program then meets as a broken pipe). */
static DWORD WINAPI PassOn(void* argument) {
    struct Drain* drain = argument;
    char piece[kPiece];
    unsigned long long passed = 0;
    DWORD read = 0;
    DWORD written = 0;
    for (;;) {
        while (passed >= kHoldAfter && Held(drain)) {
            Sleep(10);
        }
        if (!ReadFile(drain->from, piece, sizeof piece, &read, NULL) || read == 0 ||
            !WriteFile(drain->to, piece, read, &written, NULL) || written != read) {
            break;
        }
        passed += read;
    }
    const HMODULE self = drain->self;
    FreeDrain(drain);
    FreeLibraryAndExitThread(self, 0);
    return 0;
}

DOUBLE_ENTRY intptr_t open_dev(void) { return OpenSink(); }

DOUBLE_ENTRY intptr_t open_file(const char* pipeName) {
    (void)pipeName;
    struct Drain* drain = calloc(1, sizeof *drain);
    if (drain == NULL) {
        return -1;
    }
    if (GetEnvironmentVariableA(DOUBLE_HOLD_VARIABLE, drain->hold, sizeof drain->hold) >= sizeof drain->hold) {
        drain->hold[0] = '\0';
    }
    HANDLE write = NULL;
    drain->to = OpenNamedFile(DOUBLE_FILE_VARIABLE);
    if (drain->to == INVALID_HANDLE_VALUE || !CreatePipe(&drain->from, &write, NULL, kPiece)) {
        FreeDrain(drain);
        return -1;
    }
    if (!GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS, (LPCSTR)(void*)&PassOn, &drain->self)) {
        CloseHandle(write);
        FreeDrain(drain);
        return -1;
    }
    HANDLE thread = CreateThread(NULL, 0, PassOn, drain, 0, NULL);
    if (thread == NULL) {
        FreeLibrary(drain->self);
        CloseHandle(write);
        FreeDrain(drain);
        return -1;
    }
    CloseHandle(thread);
    return (intptr_t)write;
}

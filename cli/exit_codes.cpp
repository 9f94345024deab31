/*
 * Maps the outcomes a command can end in onto the shared exit codes. Each reason a file or device
 * was refused becomes one code, and each kind of stop request becomes a code of 128 plus its
 * signal number.
 */
#include "cli/exit_codes.h"

namespace tarnwick::cli {

// CannotStart, and any value not listed, falls out of the switch to kExitTransferFailed.
int ExitCodeFor(Refusal refusal) {
    switch (refusal) {
        case Refusal::CannotOpen:
        case Refusal::CannotLoad:
            return kExitCannotRead;
        case Refusal::TooShort:
        case Refusal::NoSignature:
        case Refusal::UartImage:
        case Refusal::TooLarge:
        case Refusal::DigestMismatch:
        case Refusal::CutShort:
            return kExitNotAnImage;
        case Refusal::NoDevice:
        case Refusal::LibraryUnusable:
        case Refusal::DeviceUnreachable:
        case Refusal::DeviceBusy:
        case Refusal::NoPermission:
            return kExitNoDevice;
        case Refusal::SeveralDevices:
            return kExitUsage;
        case Refusal::CannotStart:
            break;
    }
    return kExitTransferFailed;
}

// Having no end request means the run was stopped by Ctrl-C. HangUp, and any unlisted request,
// falls through to kExitHungUp.
int ExitCodeForStop(std::optional<os::EndRequest> ending) {
    if (!ending) {
        return kExitInterrupted;
    }
    switch (*ending) {
        case os::EndRequest::Terminate:
            return kExitTerminated;
        case os::EndRequest::Quit:
            return kExitQuit;
        case os::EndRequest::HangUp:
            break;
    }
    return kExitHungUp;
}

}  // namespace tarnwick::cli

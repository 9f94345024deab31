/*
 * Decides a row's look by checking, in a fixed order: held by another process, sending, last unit
 * not complete, unusable, removing after a unit, and otherwise waiting. The first check that holds
 * gives the state key, colour, detail and bar position. ReasonKey picks the text key for why a
 * unit did not complete.
 */
#include "station_app/row_look.h"

#include <cstdio>

namespace tarnwick {
namespace {

constexpr Colour kWaiting = MakeColour(0x60, 0x60, 0x60);
constexpr Colour kSending = MakeColour(0x00, 0x40, 0xC0);
constexpr Colour kComplete = MakeColour(0x00, 0x80, 0x00);
constexpr Colour kFailed = MakeColour(0xC0, 0x00, 0x00);

// A stopped transfer gets its own key before the failure is looked at; Stalled and WriteStuck
// share one key, and any failure not listed falls to a common key.
std::string_view ReasonKey(const TransferOutcome& outcome) {
    if (outcome.result == TransferResult::Stopped) {
        return "2025";
    }
    switch (outcome.failure) {
        case TransferFailure::PipeBroken:
            return "2026";
        case TransferFailure::Stalled:
        case TransferFailure::WriteStuck:
            return "2027";
        case TransferFailure::PipeNotOpened:
            return "2028";
        default:
            return "2029";
    }
}

}  // namespace

// The order matters: a failure outranks unusable, so a port later found unusable still says why
// its unit failed. Removing shows complete only with a last outcome, and by then that outcome is
// complete, because any other result returned earlier.
RowLook LookOf(const PortView& view, const RowFacts& facts) {
    if (facts.heldByAnother) {
        return {"2014", kFailed, RowLook::Detail::Holder, {}, 0};
    }
    if (view.state == PortView::State::Sending) {
        return {"2008", kSending, RowLook::Detail::Rate, {}, ProgressPosition(view.sent, view.payload)};
    }
    // A failure stays on its row until the port's next unit sends, even
    // when its device is gone: that is when someone has to look at it.
    if (facts.lastOutcome && facts.lastOutcome->result != TransferResult::Complete) {
        const TransferOutcome& outcome = *facts.lastOutcome;
        return {"2010", kFailed, RowLook::Detail::Reason, ReasonKey(outcome),
                ProgressPosition(outcome.sent, outcome.payload)};
    }
    if (facts.unusable) {
        return {"2019", kFailed, RowLook::Detail::None, {}, 0};
    }
    if (view.state == PortView::State::Removing && facts.lastOutcome) {
        return {"2009", kComplete, RowLook::Detail::None, {}, 100};
    }
    return {"2007", kWaiting, RowLook::Detail::None, {}, 0};
}

std::string MegabytesPerSecond(double bytesPerSecond) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", bytesPerSecond / 1e6);
    return text;
}

}  // namespace tarnwick

/*
 * Turns one probe into a presence decision and applies it. DecidePresence is pure: a foreign timer
 * or an uncallable library keeps the prior presence and sets no status or period, and an invalid
 * handle means absent. Any other handle is to be closed and counts as present unless unfit.
 * OnTimer probes, closes the handle, stores the presence and keeps the period.
 */
#include "device/presence_monitor.h"

namespace tarnwick {

namespace {

// None has no key of its own and falls to the several-devices key; DecidePresence only asks for a
// key when unfit is not None.
std::string_view UnfitKey(DeviceUnfit unfit) {
    switch (unfit) {
        case DeviceUnfit::NotBulkOut:
            return kNotBulkOutKey;
        case DeviceUnfit::NoPermission:
            return kNoPermissionKey;
        case DeviceUnfit::SeveralDevices:
        case DeviceUnfit::None:
            break;
    }
    return kSeveralDevicesKey;
}

}  // namespace

PresenceDecision DecidePresence(unsigned timerId, const DeviceCall& probe, bool devicePresent, DeviceUnfit unfit) {
    PresenceDecision decision;
    decision.devicePresent = devicePresent;
    if (timerId != kDeviceTimerId || probe.status != LibraryStatus::Called) {
        return decision;
    }
    if (probe.handle == os::kInvalidHandle) {
        decision.devicePresent = false;
        decision.statusKey = kNoDeviceKey;
        decision.nextPeriod = kAbsentPeriod;
        return decision;
    }
    decision.closeHandle = true;
    if (unfit != DeviceUnfit::None) {
        decision.devicePresent = false;
        decision.statusKey = UnfitKey(unfit);
        decision.nextPeriod = kAbsentPeriod;
        return decision;
    }
    decision.devicePresent = true;
    decision.statusKey = kDeviceFoundKey;
    decision.nextPeriod = kPresentPeriod;
    return decision;
}

PresenceMonitor::PresenceMonitor(DeviceLink& link, PresenceRule rule) : link_(link), rule_(rule) {}

PresenceMonitor::Tick PresenceMonitor::OnTimer(unsigned timerId) {
    Tick tick;
    if (timerId != kDeviceTimerId) {
        // A foreign timer skips the probe; the default DeviceCall it passes leaves the stored
        // presence unchanged, with no status and no period.
        tick.decision = DecidePresence(timerId, tick.probe, devicePresent_);
        return tick;
    }
    tick.probe = link_.Probe();
    tick.finding = link_.LastFinding();
    // Under the Attached rule fitness is ignored, so a device that is found but cannot be sent to
    // still counts as present.
    const DeviceUnfit unfit = rule_ == PresenceRule::Usable ? tick.finding.unfit : DeviceUnfit::None;
    tick.decision = DecidePresence(timerId, tick.probe, devicePresent_, unfit);
    if (tick.decision.closeHandle) {
        link_.CloseProbe(tick.probe.handle);
    }
    // Stored after the handle is closed, so the next tick starts from this answer.
    devicePresent_ = tick.decision.devicePresent;
    if (tick.decision.nextPeriod) {
        period_ = *tick.decision.nextPeriod;
    }
    return tick;
}

}  // namespace tarnwick

/*
 * Polls the presence monitor once per pass until the device is as waited for, the link fails, the
 * pause says stop, or the limit runs out. An arrival counts on the first probe that finds the
 * device; a removal counts only once probes have said absent without a break for kRemovalProof.
 */
#include "device/device_wait.h"

namespace tarnwick {

WaitEnd WaitForDevice(PresenceMonitor& monitor, os::Clock& clock, const DeviceWait& wait) {
    // Without a limit this deadline is never read, because the timeout test looks at wait.limit
    // first.
    const auto giveUpAt = clock.Now() + wait.limit.value_or(std::chrono::seconds{0});
    // Since when every probe has said the device is gone.
    bool absent = false;
    std::chrono::steady_clock::time_point absentSince{};
    for (bool announced = false;;) {
        const PresenceMonitor::Tick tick = monitor.OnTimer(kDeviceTimerId);
        if (tick.probe.status != LibraryStatus::Called) {
            return WaitEnd::LinkUnusable;
        }
        const bool present = tick.decision.devicePresent;
        const auto now = clock.Now();
        if (present == wait.attached) {
            if (wait.attached) {
                return WaitEnd::Reached;
            }
            if (!absent) {
                absent = true;
                absentSince = now;
            }
            if (now - absentSince >= kRemovalProof) {
                return WaitEnd::Reached;
            }
        } else {
            // Any probe that finds the device again restarts the removal proof from zero.
            absent = false;
            if (!announced) {
                announced = true;
                wait.announce();
            }
        }
        if (wait.limit && now >= giveUpAt) {
            return WaitEnd::TimedOut;
        }
        if (!wait.pause(monitor.period())) {
            return WaitEnd::Stopped;
        }
    }
}

}  // namespace tarnwick

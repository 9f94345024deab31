#pragma once
// Holds this process, and every thread and child it starts from now on, on
// the core it runs on. The emulated USB devices answer each transfer from
// another process, crossing between processes several times a transfer; on
// a virtual machine a wake on the other core costs more than a piece takes
// on the wire, so on two cores a bench would measure the machine's
// interrupts rather than the link.

#include <sched.h>

#include <algorithm>

namespace tarnwick::bench {

inline bool HoldOnOneCore() {
    cpu_set_t oneCore;
    CPU_ZERO(&oneCore);
    CPU_SET(std::max(sched_getcpu(), 0), &oneCore);
    return sched_setaffinity(0, sizeof oneCore, &oneCore) == 0;
}

}  // namespace tarnwick::bench

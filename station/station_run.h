#pragma once
// One station over the cradles of a hub, for any front end: the image,
// checked, loaded and hashed once by the front end, is sent from that one
// block to every port. Each port runs a station's unit cycle on a thread of
// its own (station/port_cycle.h): wait for a device, send to it, wait for
// it to go. The run claims its ports for its whole length, takes in ports
// on which a matching device appears (with `all`), and reports what
// happens as data (station/station_report.h) that the front end takes when
// it likes, told by its observer when there is something new.
//
// The front end keeps what is its own: the options, asking the person,
// the words, the exit status. It calls, in this order: ClaimPorts, then
// (when it goes on) Start; then StopArming or StopTransfers as the person
// asks, TakeEvents and Views as often as it shows them, until Over; then
// Wait. Every call but the first three may come from any thread.

#include <atomic>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "device/usb_link.h"
#include "platform/system.h"
#include "platform/usb.h"
#include "station/hub_run.h"
#include "station/port_cycle.h"
#include "station/station_report.h"
#include "transfer/upgrade_command.h"

namespace tarnwick {

struct StationSetup {
    // The maker's library: the one cradle it reaches, whose port is empty.
    // The USB link's fields below then play no part.
    bool library = false;
    os::UsbBus* bus = nullptr;  // the USB link the cradles are on; null where there is none
    UsbId id;                   // the devices sent to
    std::vector<std::string> ports;  // empty: every port with a matching device, now or later
    std::uint64_t count = 0;         // complete units in all that end the run; 0: only a stop does
    unsigned maxParallel = 0;        // transfers at once; 0: every port
    bool stopOnFailure = false;      // no unit begins after one failed
    bool keepHistory = true;         // each transfer is recorded
    std::string frontEnd = "station";  // the records' "front_end"
};

// How claiming the ports ended.
struct StationClaim {
    enum class End {
        Claimed,       // every port is the run's
        PortHeld,      // `port` is held by `holder`, another process; nothing was sent
        LinkUnusable,  // the USB link cannot be used (the named ports were claimed first)
    };
    End end = End::Claimed;
    std::string port;
    std::string holder;
};

// A named port that cannot be there now: the hub or bus it hangs from
// (`parent`, as PortParent gives it) is not attached. It is waited for all
// the same, since the hub may come later.
struct MissingPort {
    std::string port;
    std::string parent;
};

// The link to the cradle at `port`, as `setup` names it.
std::unique_ptr<DeviceLink> MakeCradleLink(const StationSetup& setup, os::System& system, const std::string& port);

class StationRun {
public:
    StationRun(os::System& system, StationSetup setup, StationObserver* observer = nullptr);
    // Stops every transfer after its current piece, and waits for them.
    ~StationRun();
    StationRun(const StationRun&) = delete;
    StationRun& operator=(const StationRun&) = delete;

    // Claims the ports for the whole run, under the name a flash to a port
    // takes. Named ports are claimed before the link is started, so that a
    // station refused for them never touches the bus another one drives;
    // with `all`, the ports where a matching device is now. The library's
    // cradle is claimed as a flash through the library claims it.
    StationClaim ClaimPorts();
    // After ClaimPorts: the named ports that cannot be there now.
    std::vector<MissingPort> MissingPorts();
    // After ClaimPorts: sends `image` to each port, each on a thread of its
    // own. With `all`, a port on which a matching device first appears
    // joins while units may begin; one that another process holds is left
    // out.
    void Start(PreparedImage image);

    // No port begins another unit, and those waiting for one end; the
    // transfers under way end by themselves.
    void StopArming();
    // The transfers under way are stopped too, after their current piece.
    void StopTransfers();
    bool stoppingTransfers() { return run_.stoppingTransfers(); }

    // What happened since the last call, oldest first.
    std::vector<StationEvent> TakeEvents() { return run_.TakeEvents(); }
    // Every port that joined, by name.
    std::map<std::string, PortView> Views() { return run_.Views(); }
    HubTally tally() { return run_.tally(); }
    // Every port has ended, and none can join any more.
    bool Over() const;
    // Once Over, or after a stop: waits for every thread of the run. What
    // is then taken and viewed is final.
    void Wait();

private:
    std::optional<StationClaim> ClaimAll(const std::vector<std::string>& ports);
    bool Claim(const std::string& port);
    void StartCycle(const std::string& port);
    void TakeInNewPorts();

    os::System& system_;
    const StationSetup setup_;
    HubRun run_;
    std::vector<std::string> ports_;
    std::optional<PreparedImage> image_;
    std::map<std::string, std::unique_ptr<os::DeviceClaim>> claims_;
    std::set<std::string> leftOut_;
    std::string holder_;
    std::list<PortCycle> cycles_;
    std::atomic<int> running_{0};
    std::atomic<bool> searching_{false};
    // Last: joined first, while everything the cycles use still exists.
    std::thread searcher_;
    std::vector<std::thread> threads_;
};

}  // namespace tarnwick

/*
 * Runs a station. It claims each port's cradle against other processes and starts one PortCycle on
 * its own thread for each claimed port. With no ports named, it also searches the bus every second
 * for new ones. All cycles share one HubRun, which keeps their events and views and tells the
 * observer. Start runs a cycle on each port that ClaimPorts filled in, and the destructor stops
 * transfers and joins every thread.
 */
#include "station/station_run.h"

#include <utility>

#include "device/library_link.h"

namespace tarnwick {
namespace {

// How often ports are looked for, with `all`.
constexpr std::chrono::seconds kPortSearch{1};

}  // namespace

std::unique_ptr<DeviceLink> MakeCradleLink(const StationSetup& setup, os::System& system, const std::string& port) {
    if (setup.library) {
        return std::make_unique<LibraryLink>(system.libraries, system.handles);
    }
    return std::make_unique<UsbLink>(setup.bus, setup.id, port);
}

StationRun::StationRun(os::System& system, StationSetup setup, StationObserver* observer)
    : system_(system),
      setup_(std::move(setup)),
      run_(setup_.count, setup_.maxParallel, setup_.stopOnFailure, observer) {}

StationRun::~StationRun() {
    // Transfers are stopped before joining, so that no cycle or search stays waiting on arming.
    run_.StopTransfers();
    Wait();
}

StationClaim StationRun::ClaimPorts() {
    if (setup_.library) {
        // The library link has one cradle, named by the empty port.
        ports_ = {std::string()};
        return ClaimAll(ports_).value_or(StationClaim{});
    }
    if (std::optional<StationClaim> held = ClaimAll(setup_.ports)) {
        return *held;
    }
    // A missing bus, or one reporting no version, ends with LinkUnusable before any search.
    if (setup_.bus == nullptr || setup_.bus->Version().empty()) {
        return {StationClaim::End::LinkUnusable, {}, {}};
    }
    ports_ = setup_.ports;
    // With no ports named, every attached device with the setup's vendor and product IDs is taken,
    // and each of them must be claimed.
    if (ports_.empty()) {
        for (const os::UsbDevice& device : setup_.bus->Find(setup_.id.vendor, setup_.id.product)) {
            ports_.push_back(device.port);
        }
        if (std::optional<StationClaim> held = ClaimAll(ports_)) {
            return *held;
        }
    }
    return {};
}

std::vector<MissingPort> StationRun::MissingPorts() {
    std::vector<MissingPort> missing;
    if (setup_.bus == nullptr) {
        return missing;
    }
    for (const std::string& port : setup_.ports) {
        // A named port is missing when its parent, as PortParent gives it, is not attached.
        if (std::string parent = PortParent(port); !setup_.bus->Attached(parent)) {
            missing.push_back({port, std::move(parent)});
        }
    }
    return missing;
}

void StationRun::Start(PreparedImage image) {
    image_ = std::move(image);
    for (const std::string& port : ports_) {
        StartCycle(port);
    }
    // The search runs only with no ports named and a bus link. Its loop ends once Pause reports
    // that arming has stopped.
    if (setup_.ports.empty() && !setup_.library) {
        searching_ = true;
        searcher_ = std::thread([this] {
            while (run_.Pause(kPortSearch)) {
                TakeInNewPorts();
            }
            searching_ = false;
            run_.Changed();
        });
    }
}

void StationRun::StopArming() { run_.StopArming(); }

void StationRun::StopTransfers() { run_.StopTransfers(); }

// Over once the search has ended and every cycle thread has left Run.
bool StationRun::Over() const { return !searching_ && running_ == 0; }

void StationRun::Wait() {
    if (searcher_.joinable()) {
        searcher_.join();
    }
    for (std::thread& thread : threads_) {
        thread.join();
    }
    threads_.clear();
}

std::optional<StationClaim> StationRun::ClaimAll(const std::vector<std::string>& ports) {
    for (const std::string& port : ports) {
        if (!Claim(port)) {
            return StationClaim{StationClaim::End::PortHeld, port, holder_};
        }
    }
    return std::nullopt;
}

bool StationRun::Claim(const std::string& port) {
    os::ClaimAttempt attempt = system_.claims.Claim(MakeCradleLink(setup_, system_, port)->ClaimName());
    if (!attempt.claim) {
        holder_ = attempt.holder.empty() ? std::string("another process") : attempt.holder;
        return false;
    }
    claims_[port] = std::move(attempt.claim);
    return true;
}

void StationRun::StartCycle(const std::string& port) {
    cycles_.emplace_back(run_, *image_, setup_, system_, port);
    PortCycle& cycle = cycles_.back();
    ++running_;
    StationEvent joined;
    joined.kind = StationEvent::Kind::PortJoined;
    joined.port = port;
    run_.Report(std::move(joined));
    // The thread keeps a reference to the cycle, so cycles_ must not move its elements while
    // threads run.
    threads_.emplace_back([this, &cycle] {
        cycle.Run();
        --running_;
        run_.Changed();
    });
}

void StationRun::TakeInNewPorts() {
    for (const os::UsbDevice& device : setup_.bus->Find(setup_.id.vendor, setup_.id.product)) {
        // Ports already claimed or left out are skipped, so each port found is tried once and
        // reported once.
        if (claims_.count(device.port) != 0 || leftOut_.count(device.port) != 0) {
            continue;
        }
        if (Claim(device.port)) {
            StartCycle(device.port);
        } else {
            leftOut_.insert(device.port);
            StationEvent leftOut;
            leftOut.kind = StationEvent::Kind::PortLeftOut;
            leftOut.port = device.port;
            leftOut.holder = holder_;
            run_.Report(std::move(leftOut));
        }
    }
}

}  // namespace tarnwick

#include "cli/hub_station.h"

#include <atomic>
#include <cstdio>
#include <list>
#include <map>
#include <memory>
#include <set>
#include <thread>

#include "cli/exit_codes.h"
#include "cli/hub_board.h"
#include "cli/json_events.h"
#include "cli/port_cycle.h"
#include "image/upgrade_command.h"
#include "platform/console.h"
#include "platform/usb.h"

namespace tarnwick::cli {
namespace {

// How often ports are looked for, with `all`.
constexpr std::chrono::seconds kPortSearch{1};

class HubStation {
public:
    HubStation(const SendOptions& send, const HubOptions& hub, os::System& system)
        : send_(send),
          hub_(hub),
          system_(system),
          frontEnd_(send, system, "station"),
          command_(system.files, frontEnd_.link(), &system.history),
          bus_(os::TheUsbBus()),
          run_(hub.count, hub.maxParallel),
          abilities_(os::OutputTerminalAbilities()),
          terminal_(!send.json && os::IsTerminal(os::StandardStream::Output) && abilities_.redraws),
          board_(abilities_.colours) {}

    ~HubStation() {
        run_.StopTransfers();
        for (std::thread& thread : threads_) {
            thread.join();
        }
    }

    int Run() {
        if (!send_.link.usb) {
            std::fprintf(stderr, "tarnwick-cli station: --ports picks USB ports: name the devices' IDs with --usb "
                                 "VID:PID (or TARNWICK_USB)\n");
            return kExitUsage;
        }
        id_ = *send_.link.usb;
        // Named ports are claimed before the bus is started, so that a
        // station refused for them never touches the bus another one drives.
        if (const std::optional<int> refused = ClaimAll(hub_.ports)) {
            return *refused;
        }
        if (bus_ == nullptr || bus_->Version().empty()) {
            return Refused(UnusableLinkText(send_.link, system_));
        }
        WarnOfMissingPorts();
        std::vector<std::string> ports = hub_.ports;
        if (ports.empty()) {
            for (const os::UsbDevice& device : bus_->Find(id_.vendor, id_.product)) {
                ports.push_back(device.port);
            }
            if (const std::optional<int> refused = ClaimAll(ports)) {
                return *refused;
            }
        }
        image_ = command_.Prepare(frontEnd_);
        if (!image_) {
            frontEnd_.EmitRefusal();
            return frontEnd_.refusalExitCode();
        }
        frontEnd_.ShowImage(image_->facts);
        if (!send_.yes && os::IsTerminal(os::StandardStream::Input) &&
            !AnswerIsYes("Send it to every device " + PortsText() +
                         " from now on? Once started, stopping part-way may leave a device unusable.")) {
            frontEnd_.Say("Nothing was sent.");
            return kExitDeclined;
        }
        frontEnd_.CountStopRequests();
        for (const std::string& port : ports) {
            StartCycle(port);
        }
        return Follow();
    }

private:
    // A port named on a hub or bus that is not attached is waited for all
    // the same, since the hub may come later; but a typing error would
    // otherwise look like a station waiting for its first unit.
    void WarnOfMissingPorts() {
        for (const std::string& port : hub_.ports) {
            if (const std::string parent = PortParent(port); !bus_->Attached(parent)) {
                const std::string missing = parent.starts_with("usb") ? "there is no USB bus " + parent.substr(3)
                                                                      : "no hub is attached at " + parent;
                std::fprintf(stderr, "tarnwick-cli station: port %s does not exist now (%s); it is waited for all "
                                     "the same\n",
                             port.c_str(), missing.c_str());
            }
        }
    }

    std::optional<int> ClaimAll(const std::vector<std::string>& ports) {
        for (const std::string& port : ports) {
            if (!Claim(port)) {
                return Refused("port " + port + " is in use by " + holder_ + "; nothing was sent");
            }
        }
        return std::nullopt;
    }

    // The ports the question names: those given, or with `all` how they
    // are found.
    std::string PortsText() const {
        if (hub_.ports.empty()) {
            return "on every port where a " + UsbIdText(id_) + " appears";
        }
        std::string text = hub_.ports.size() == 1 ? "on port " : "on ports ";
        for (const std::string& port : hub_.ports) {
            text += (&port == &hub_.ports.front() ? "" : ", ") + port;
        }
        return text;
    }

    int Refused(const std::string& text) {
        std::fprintf(stderr, "tarnwick-cli station: %s\n", text.c_str());
        frontEnd_.Emit(ErrorEvent(kExitNoDevice, std::nullopt, text));
        return kExitNoDevice;
    }

    // Claimed for the whole run, under the name a flash to the port takes.
    bool Claim(const std::string& port) {
        os::ClaimAttempt attempt = system_.claims.Claim(UsbLink(bus_, id_, port).ClaimName());
        if (!attempt.claim) {
            holder_ = attempt.holder.empty() ? std::string("another process") : attempt.holder;
            return false;
        }
        claims_[port] = std::move(attempt.claim);
        return true;
    }

    void StartCycle(const std::string& port) {
        cycles_.emplace_back(run_, *image_, !send_.noHistory, system_, bus_, id_, port);
        PortCycle& cycle = cycles_.back();
        ++running_;
        threads_.emplace_back([this, &cycle] {
            cycle.Run();
            --running_;
        });
    }

    // With `all`: a port on which a matching device first appears joins
    // the run; one another station holds is left out, and said once.
    void TakeInNewPorts() {
        for (const os::UsbDevice& device : bus_->Find(id_.vendor, id_.product)) {
            if (claims_.count(device.port) != 0 || leftOut_.count(device.port) != 0) {
                continue;
            }
            if (Claim(device.port)) {
                StartCycle(device.port);
            } else {
                leftOut_.insert(device.port);
                Print("port " + device.port + " is in use by " + holder_ + "; it is left out");
            }
        }
    }

    int Follow() {
        auto lastSearch = system_.clock.Now();
        bool warned = false;
        for (;;) {
            AnswerStops(warned);
            if (hub_.ports.empty() && system_.clock.Now() - lastSearch >= kPortSearch && run_.Pause({})) {
                lastSearch = system_.clock.Now();
                TakeInNewPorts();
            }
            Show();
            if (hub_.stopOnFailure && run_.tally().failed > 0) {
                run_.StopArming();
            }
            // With `all` the run waits for ports to come, until it is over.
            if (running_ == 0 && (!hub_.ports.empty() || !run_.Pause({}))) {
                break;
            }
            frontEnd_.stops()->WaitBeyond(frontEnd_.stops()->Count(), kRedrawInterval);
        }
        for (std::thread& thread : threads_) {
            thread.join();
        }
        threads_.clear();
        Show();
        const HubTally tally = run_.tally();
        const std::string line = "tally: " + TallyText(tally);
        if (!terminal_) {
            frontEnd_.Say(line);
        }
        frontEnd_.Emit(TallyEvent(tally.complete, tally.failed));
        return Status(tally);
    }

    // Ctrl-C first only stops arming: the transfers under way end by
    // themselves. A second one, or a request to end, stops them after
    // their current piece.
    void AnswerStops(bool& warned) {
        os::StopRequests& stops = *frontEnd_.stops();
        if (stops.Ending() || stops.Interrupts() >= 2) {
            if (!run_.stoppingTransfers()) {
                run_.StopTransfers();
                Print("stopping every transfer after its current piece.");
            }
            return;
        }
        if (stops.Interrupts() == 1 && !warned) {
            warned = true;
            run_.StopArming();
            Print("No further units. Stopping a transfer now may leave its device unusable until an image is sent "
                  "completely: press Ctrl-C again to stop them after their current piece.");
        }
    }

    void Show() {
        for (const PortSaid& said : run_.TakeSaid()) {
            if (!said.event.empty()) {
                frontEnd_.Emit(said.event);
            }
            if (!said.line.empty() && (said.notable || !terminal_)) {
                Print(said.line);
            }
            if (hub_.bell && said.unitComplete) {
                std::fputs(*said.unitComplete ? "\a" : "\a\a\a", stderr);
                std::fflush(stderr);
            }
        }
        if (terminal_ && !send_.quiet) {
            board_.Draw(run_.Views(), run_.tally(), system_.clock.Now());
        }
    }

    // A line for people: above the board on a terminal, else as station
    // lines go (standard error under --json).
    void Print(const std::string& line) {
        if (terminal_) {
            board_.Print(line);
        } else {
            frontEnd_.Say(line);
        }
    }

    int Status(const HubTally& tally) {
        if (frontEnd_.stops()->Count() > 0) {
            return ExitCodeForStop(frontEnd_.stops()->Ending());
        }
        if (tally.failed > 0) {
            return kExitTransferFailed;
        }
        return tally.complete > 0 ? kExitOk : kExitNoDevice;
    }

    const SendOptions& send_;
    const HubOptions& hub_;
    os::System& system_;
    SendFrontEnd frontEnd_;
    UpgradeCommand command_;
    os::UsbBus* const bus_;
    UsbId id_;
    std::optional<PreparedImage> image_;
    HubRun run_;
    std::map<std::string, std::unique_ptr<os::DeviceClaim>> claims_;
    std::set<std::string> leftOut_;
    std::string holder_;
    // A terminal that cannot move its cursor gets lines, as a file does.
    const os::OutputTerminal abilities_;
    const bool terminal_;
    HubBoard board_;
    std::list<PortCycle> cycles_;
    std::atomic<int> running_{0};
    // Last: joined first, while everything the cycles use still exists.
    std::vector<std::thread> threads_;
};

}  // namespace

int RunHubStation(const SendOptions& send, const HubOptions& hub, os::System& system) {
    return HubStation(send, hub, system).Run();
}

}  // namespace tarnwick::cli

// One station over many cradles on a hub, in one run, against devices
// emulated with umockdev, each taking bytes no faster than USB full speed
// (1.2 MB/s):
//  1. four devices, each fed by its own `tarnwick-cli flash --usb
//     --usb-port` child at once: each child's rate against the device's,
//     and the share of a core it used, which says whether the emulated rate
//     holds for four at once without the children spinning;
//  2. `station --ports all --count 4` over the four against `station
//     --count 1` over one of them: the aggregate throughput as a multiple
//     of one device's (target >= 3.9), the median of paired rounds whose
//     order alternates;
//  3. that station's peak resident size against the image's size
//     (target <= 1.1 x the image + 8 MiB), from the kernel's account.
// Every figure is of whole processes, from their start to their exit, so
// the station's start and its waiting for devices count against it. The
// bench and every child run on one core (bench/one_core.h).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_image.h"
#include "bench/median.h"
#include "bench/one_core.h"
#include "tests/support/bin_dir.h"
#include "tests/support/emulated_usb.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace tarnwick;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kBytesPerSecond = 1'200'000;
constexpr std::uint64_t kPayload = 12 << 20;
constexpr std::uint64_t kHeaderPacket = 20;
constexpr std::size_t kPorts = 4;
constexpr int kRounds = 3;
constexpr double kMiB = 1 << 20;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "usb hub bench: %s\n", what.c_str());
    std::exit(1);
}

struct ChildRun {
    int exitCode = -1;
    double seconds = 0;
    double cpuSeconds = 0;
    double peakResidentBytes = 0;
    std::string output;
};

// A tarnwick-cli child, its output in a file, its figures from wait4.
class TimedChild {
public:
    TimedChild(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
               std::string logPath)
        : logPath_(std::move(logPath)), start_(SteadyClock::now()) {
        std::vector<std::string> argv{test::BinPath("tarnwick-cli")};
        argv.insert(argv.end(), arguments.begin(), arguments.end());
        std::vector<std::string> envp = environment;
        for (char** entry = environ; *entry != nullptr; ++entry) {
            const std::string current(*entry);
            const auto named = [&](const std::string& wanted) {
                return wanted.substr(0, wanted.find('=')) == current.substr(0, current.find('='));
            };
            if (std::none_of(environment.begin(), environment.end(), named)) {
                envp.push_back(current);
            }
        }
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, logPath_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        if (posix_spawn(&pid_, argv.front().c_str(), &actions, nullptr, Pointers(argv).data(),
                        Pointers(envp).data()) != 0) {
            Fail("cannot start " + argv.front());
        }
        posix_spawn_file_actions_destroy(&actions);
    }
    TimedChild(const TimedChild&) = delete;
    TimedChild& operator=(const TimedChild&) = delete;

    // The peak resident size is the child's high-water mark, read while it
    // runs: what wait4 reports counts the memory of this process, which the
    // child shared until it ran tarnwick-cli, and here that holds every
    // byte the devices took.
    ChildRun Wait() {
        ChildRun run;
        int status = 0;
        rusage usage{};
        for (pid_t ended = 0; ended == 0;) {
            run.peakResidentBytes = std::max(run.peakResidentBytes, HighWaterMark());
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            ended = wait4(pid_, &status, WNOHANG, &usage);
            if (ended < 0) {
                Fail("lost a child");
            }
        }
        run.seconds = std::chrono::duration<double>(SteadyClock::now() - start_).count();
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.cpuSeconds = Seconds(usage.ru_utime) + Seconds(usage.ru_stime);
        std::ifstream log(logPath_);
        run.output.assign(std::istreambuf_iterator<char>(log), {});
        return run;
    }

private:
    double HighWaterMark() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        for (std::string line; std::getline(status, line);) {
            if (line.rfind("VmHWM:", 0) == 0) {
                return std::stod(line.substr(6)) * 1024;
            }
        }
        return 0;
    }
    static double Seconds(const timeval& time) { return static_cast<double>(time.tv_sec) + time.tv_usec / 1e6; }
    static std::vector<char*> Pointers(std::vector<std::string>& strings) {
        std::vector<char*> pointers;
        for (std::string& text : strings) {
            pointers.push_back(text.data());
        }
        pointers.push_back(nullptr);
        return pointers;
    }

    std::string logPath_;
    SteadyClock::time_point start_;
    pid_t pid_ = -1;
};

ChildRun Checked(ChildRun run, const std::string& mustSay) {
    if (run.exitCode != 0 || run.output.find(mustSay) == std::string::npos) {
        Fail("a run did not end as it must (exit " + std::to_string(run.exitCode) + "):\n" + run.output);
    }
    return run;
}

class HubBench {
public:
    HubBench() : usb_(Devices()) {
        if (!usb_.ready()) {
            Fail("no emulated bus: " + usb_.error());
        }
        bench::WriteBenchImage(image_, kPayload);
        environment_ = usb_.Environment();
        environment_.push_back("TARNWICK_HISTORY=" + dir_.File("history.jsonl"));
    }

    void FourFlashChildren() {
        PlugFresh(kPorts);
        std::vector<std::unique_ptr<TimedChild>> children;
        for (std::size_t port = 0; port < kPorts; ++port) {
            children.push_back(std::make_unique<TimedChild>(
                std::vector<std::string>{"flash", image_, "--yes", "--quiet", "--usb", "1234:5678", "--usb-port",
                                         PortName(port)},
                environment_, dir_.File("flash" + std::to_string(port) + ".log")));
            // Children that start at the same moment may be given the same
            // udev monitor by umockdev's preload, and one of them fails to
            // start libusb; on a real bus they would not meet.
            if (!usb_.WaitForBytes(port, 1, std::chrono::seconds(30))) {
                Fail("device " + PortName(port) + " got nothing");
            }
        }
        std::printf("four devices at %.1f MB/s, each fed by its own flash --usb --usb-port child at once, "
                    "%.0f MiB payload:\n",
                    kBytesPerSecond / 1e6, kPayload / kMiB);
        for (std::size_t port = 0; port < kPorts; ++port) {
            const ChildRun run = Checked(children[port]->Wait(), "complete:");
            std::printf("  %s  %5.3f MB/s, %4.2f of the device's rate, %4.1f %% of a core\n", PortName(port).c_str(),
                        kPayload / run.seconds / 1e6, kPayload / run.seconds / kBytesPerSecond,
                        100 * run.cpuSeconds / run.seconds);
        }
        CheckTraffic(kPorts);
    }

    void StationOverFourAgainstOne() {
        std::vector<double> oneSeconds, fourSeconds, multiples;
        double peakResident = 0;
        for (int round = 0; round < kRounds; ++round) {
            for (int turn = 0; turn < 2; ++turn) {
                const bool oneFirst = round % 2 == 0;
                if ((turn == 0) == oneFirst) {
                    oneSeconds.push_back(Station(1, {"--count", "1"}).seconds);
                } else {
                    const ChildRun run = Station(kPorts, {"--ports", "all", "--count", std::to_string(kPorts)});
                    fourSeconds.push_back(run.seconds);
                    peakResident = std::max(peakResident, run.peakResidentBytes);
                }
            }
            multiples.push_back(kPorts * oneSeconds.back() / fourSeconds.back());
        }
        using bench::Median;
        const double imageBytes = 1024 + kPayload;
        std::printf("station, %.0f MiB payload to each device at %.1f MB/s, median of %d paired rounds:\n",
                    kPayload / kMiB, kBytesPerSecond / 1e6, kRounds);
        std::printf("  station --count 1, one device                 %7.3f s   %5.3f MB/s\n", Median(oneSeconds),
                    kPayload / Median(oneSeconds) / 1e6);
        std::printf("  station --ports all --count 4, four devices   %7.3f s   %5.3f MB/s in all\n",
                    Median(fourSeconds), kPorts * kPayload / Median(fourSeconds) / 1e6);
        std::printf("  aggregate throughput, multiple of one device  %7.2f   (target >= 3.9)\n", Median(multiples));
        std::printf("  peak resident size, four devices              %7.1f MiB for a %.1f MiB image: %.2f x the image + "
                    "%.1f MiB   (target <= %.1f MiB)\n",
                    peakResident / kMiB, imageBytes / kMiB, peakResident / imageBytes,
                    (peakResident - imageBytes) / kMiB, (1.1 * imageBytes) / kMiB + 8);
    }

private:
    static std::string PortName(std::size_t port) { return "1-4." + std::to_string(port + 1); }

    static std::vector<test::EmulatedUsbDevice> Devices() {
        std::vector<test::EmulatedUsbDevice> devices(kPorts);
        for (std::size_t port = 0; port < kPorts; ++port) {
            devices[port].port = PortName(port);
            devices[port].serial = "EMU-000" + std::to_string(port + 1);
            devices[port].bytesPerSecond = kBytesPerSecond;
            devices[port].plugged = false;
        }
        return devices;
    }

    // The first `count` devices arrive afresh, so that what they take is
    // this run's; the others are away.
    void PlugFresh(std::size_t count) {
        for (std::size_t port = 0; port < kPorts; ++port) {
            usb_.Unplug(port);
            if (port < count) {
                usb_.Plug(port);
            }
        }
    }

    void CheckTraffic(std::size_t count) const {
        for (std::size_t port = 0; port < count; ++port) {
            if (usb_.Traffic(port).bytes.size() != kHeaderPacket + kPayload) {
                Fail("device " + PortName(port) + " did not get the whole stream");
            }
        }
    }

    ChildRun Station(std::size_t devices, const std::vector<std::string>& more) {
        PlugFresh(devices);
        std::vector<std::string> arguments = {"station", image_, "--yes", "--usb", "1234:5678"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        const ChildRun run = Checked(TimedChild(arguments, environment_, dir_.File("station.log")).Wait(),
                                     "tally: " + std::to_string(devices) + " complete, 0 failed");
        CheckTraffic(devices);
        return run;
    }

    test::EmulatedUsb usb_;
    test::TempDir dir_;
    const std::string image_ = dir_.File("image.rad");
    std::vector<std::string> environment_;
};

}  // namespace

int main() {
    if (!tarnwick::bench::HoldOnOneCore()) {
        Fail("cannot hold the bench on one core");
    }
    HubBench bench;
    bench.FourFlashChildren();
    bench.StationOverFourAgainstOne();
    return 0;
}

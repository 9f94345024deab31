// The real tarnwick-station on an X display, over four cradles emulated
// with umockdev, each taking bytes no faster than USB full speed (1.2 MB/s):
//  1. its start: from spawn until its window is mapped and viewable, the
//     median of several starts (printed, no target);
//  2. the window's share of a core while all four cradles send: the CPU
//     time of the program's main thread, which runs the window and nothing
//     else, over a few seconds of wall time (target < 5 %), beside the whole
//     process's share, transfer threads included (for the record).
// The run counts only when every cradle got the whole stream and the
// history holds four completed units.
// Needs an X display:
//   xvfb-run -a -s "-screen 0 1024x768x24" bench_station_window

#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_image.h"
#include "bench/median.h"
#include "tests/gui/x11_windows.h"
#include "tests/support/bin_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/emulated_usb.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tarnwick;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr const char* kTitle = "Tarnwick Station";
constexpr std::size_t kPorts = 4;
constexpr std::uint64_t kBytesPerSecond = 1'200'000;
// Seven seconds a cradle: the measured span fits while all four send.
constexpr std::uint64_t kPayload = 8 << 20;
constexpr std::uint64_t kHeaderPacket = 20;
constexpr std::uint64_t kUnderWay = 256 << 10;
constexpr auto kSpan = 4s;
constexpr int kStarts = 5;
constexpr double kTargetPercent = 5;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "station window bench: %s\n", what.c_str());
    std::exit(1);
}

std::string PortName(std::size_t port) { return "1-4." + std::to_string(port + 1); }

std::string ReadAll(const std::string& path) {
    std::ifstream file(path);
    return {std::istreambuf_iterator<char>(file), {}};
}

// User and system time a /proc stat file accounts for: fields 14 and 15,
// counted after the command name, which may hold blanks.
double CpuSeconds(const std::string& statPath) {
    const std::string text = ReadAll(statPath);
    std::istringstream fields(text.substr(text.rfind(')') + 1));
    std::string skipped;
    for (int field = 3; field < 14; ++field) {
        fields >> skipped;
    }
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system)) {
        Fail("cannot read " + statPath);
    }
    return static_cast<double>(user + system) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Return, pressed through the XTEST extension as a keyboard would, where
// the focus is: on Start, the default button.
bool PressReturn() {
    const std::unique_ptr<Display, int (*)(Display*)> display(XOpenDisplay(nullptr), XCloseDisplay);
    if (!display) {
        return false;
    }
    const KeyCode key = XKeysymToKeycode(display.get(), XK_Return);
    XTestFakeKeyEvent(display.get(), key, True, CurrentTime);
    XTestFakeKeyEvent(display.get(), key, False, CurrentTime);
    XSync(display.get(), False);
    return true;
}

class StationBench {
public:
    StationBench() : usb_(Cradles()) {
        if (!usb_.ready()) {
            Fail("no emulated bus: " + usb_.error());
        }
        const std::vector<std::uint8_t> file = bench::WriteBenchImage(image_, kPayload);
        stream_.assign(file.begin(), file.begin() + kHeaderPacket);
        stream_.insert(stream_.end(), file.begin() + 1024, file.end());
        environment_ = usb_.Environment();
        for (const std::string& entry : test::LibraryBesideProgram(test::BinDir())) {
            environment_.push_back(entry);
        }
        environment_.push_back("TARNWICK_HISTORY=" + folder_.File("history.jsonl"));
    }

    // Milliseconds from spawn until the window is on screen. The virtual
    // display now and then refuses a new client; the program then exits 1
    // at once and is started again.
    double Start() {
        for (int attempt = 0; attempt < 3; ++attempt) {
            const auto spawned = Clock::now();
            station_.emplace(test::BinPath("tarnwick-station"),
                             std::vector<std::string>{image_, "--usb", "1234:5678", "--ports", "all", "--count", "4"},
                             environment_, folder_.File("output.log"));
            if (gui_test::WaitForWindowTitled(kTitle, 10s)) {
                return std::chrono::duration<double, std::milli>(Clock::now() - spawned).count();
            }
        }
        Fail("the window did not appear:\n" + ReadAll(folder_.File("output.log")));
    }

    // With nothing sending, the window closes without asking.
    void Close() {
        if (!gui_test::AskWindowTitledToClose(kTitle)) {
            Fail("no window to close");
        }
        const std::optional<int> status = station_->Wait(30s);
        if (status != 0) {
            Fail("the window did not close cleanly:\n" + ReadAll(folder_.File("output.log")));
        }
    }

    // The main thread's and the whole process's share of a core, in percent,
    // over a span in which all four cradles send.
    std::pair<double, double> SendToFour() {
        if (!gui_test::FocusWindowTitled(kTitle) || !PressReturn()) {
            Fail("cannot press Start");
        }
        for (std::size_t port = 0; port < kPorts; ++port) {
            if (!usb_.WaitForBytes(port, kUnderWay, 30s)) {
                Fail(PortName(port) + " got nothing:\n" + ReadAll(folder_.File("output.log")));
            }
        }
        const std::string pid = std::to_string(station_->pid());
        const std::string mainThread = "/proc/" + pid + "/task/" + pid + "/stat";
        const std::string process = "/proc/" + pid + "/stat";
        const double windowBefore = CpuSeconds(mainThread);
        const double processBefore = CpuSeconds(process);
        const auto start = Clock::now();
        std::this_thread::sleep_for(kSpan);
        const double windowCpu = CpuSeconds(mainThread) - windowBefore;
        const double processCpu = CpuSeconds(process) - processBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - start).count();
        for (std::size_t port = 0; port < kPorts; ++port) {
            if (usb_.WaitForBytes(port, stream_.size(), 0ms)) {
                Fail(PortName(port) + " was done before the span ended: it measured fewer than four sending");
            }
        }
        CheckWholeRun();
        return {100 * windowCpu / wall, 100 * processCpu / wall};
    }

private:
    static std::vector<test::EmulatedUsbDevice> Cradles() {
        std::vector<test::EmulatedUsbDevice> devices(kPorts);
        for (std::size_t port = 0; port < kPorts; ++port) {
            devices[port].port = PortName(port);
            devices[port].serial = "EMU-000" + std::to_string(port + 1);
            devices[port].bytesPerSecond = kBytesPerSecond;
        }
        return devices;
    }

    // Every cradle has the whole stream, byte for byte, and the window has
    // recorded four completed units, so that it may close without asking.
    void CheckWholeRun() const {
        for (std::size_t port = 0; port < kPorts; ++port) {
            if (!usb_.WaitForBytes(port, stream_.size(), 60s) || usb_.Traffic(port).bytes != stream_) {
                Fail(PortName(port) + " did not get the whole stream");
            }
        }
        for (const auto end = Clock::now() + 30s; CompletedUnits() < kPorts; std::this_thread::sleep_for(100ms)) {
            if (Clock::now() > end) {
                Fail("the history does not hold four completed units:\n" + ReadAll(folder_.File("history.jsonl")));
            }
        }
    }

    std::size_t CompletedUnits() const {
        std::istringstream lines(ReadAll(folder_.File("history.jsonl")));
        std::size_t completed = 0;
        for (std::string line; std::getline(lines, line);) {
            completed += line.find(R"("outcome": "complete")") != std::string::npos;
        }
        return completed;
    }

    test::EmulatedUsb usb_;
    test::TempDir folder_;
    const std::string image_ = folder_.File("image.rad");
    std::vector<std::uint8_t> stream_;
    std::vector<std::string> environment_;
    std::optional<test::ChildProcess> station_;
};

}  // namespace

int main() {
    StationBench bench;
    std::vector<double> starts;
    for (int run = 0; run < kStarts; ++run) {
        starts.push_back(bench.Start());
        if (run + 1 < kStarts) {
            bench.Close();
        }
    }
    const auto [windowPercent, processPercent] = bench.SendToFour();
    bench.Close();
    const bool met = windowPercent < kTargetPercent;
    std::printf("tarnwick-station over four emulated cradles at %.1f MB/s:\n", kBytesPerSecond / 1e6);
    std::printf("  window on screen after spawn   %6.1f ms   median of %d starts\n", bench::Median(starts), kStarts);
    std::printf("  while all four send %.0f MiB each, over %lld s:\n", kPayload / double(1 << 20),
                static_cast<long long>(kSpan.count()));
    std::printf("    window (main thread)         %6.1f %% of a core   (target < %.0f %%: %s)\n", windowPercent,
                kTargetPercent, met ? "met" : "MISSED");
    std::printf("    whole process                %6.1f %% of a core, transfer threads included\n", processPercent);
    return met ? 0 : 1;
}

// The direct USB link against devices emulated with umockdev, in one run:
//  1. the whole `tarnwick-cli flash --usb` process against a plain libusb
//     loop of 2048-byte synchronous bulk transfers from memory into the
//     same device, both child processes under umockdev's preload, the
//     device taking each transfer as soon as it comes (target >= 1.0);
//  2. the tool's send phase on a wire of a set rate, USB full speed (1.2
//     MB/s) and 4 MB/s, against the wire's own rate: with its transfers
//     queued as it sends them (targets >= 0.97 and >= 0.90), and beside
//     it, in the same rounds, the link that waits for each transfer before
//     it submits the next (TARNWICK_USB_QUEUE_DEPTH=1). The emulated wire
//     carries a transfer from when it is submitted or when the one before
//     it ended, whichever is later, and takes nothing ahead: the time it
//     waits for the host is lost, as on a real wire;
//  3. the presence probe through the link: os::TheUsbBus()->Find, as the
//     presence monitor asks it once a second, timed in a child under the
//     preload with one device attached (target under 1 ms).
// Every transfer goes through umockdev's socket, so the figures say how
// much the tool adds to what libusb itself costs, not what a cable gives.
// The bench and every child run on one core (bench/one_core.h).
// Rounds are paired and their order alternates, so that load from elsewhere
// falls on both alike; the figure is the median of the rounds' ratios.
//
// This program is also the children: with --plain-loop or --probe it runs
// as one of them.

#include <libusb.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "bench/bench_image.h"
#include "bench/median.h"
#include "bench/one_core.h"
#include "platform/system.h"
#include "platform/usb.h"
#include "tests/support/bin_dir.h"
#include "tests/support/child_process.h"
#include "tests/support/emulated_usb.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tarnwick;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint16_t kVendor = 0x1234;
constexpr std::uint16_t kProduct = 0x5678;
constexpr std::uint64_t kPayload = 8u << 20;
constexpr std::size_t kPiece = 2048;
constexpr int kRounds = 5;
constexpr int kProbes = 2000;

// The ports of the devices: one that takes every transfer at once, and one
// for each wire rate measured.
const std::vector<std::pair<std::string, std::uint64_t>> kDevices = {
    {"1-4", 0}, {"1-5", 1'200'000}, {"1-6", 4'000'000}};
// Enough payload for a few seconds on each wire.
constexpr std::uint64_t kWirePayload[] = {0, 4u << 20, 12u << 20};
constexpr double kWireTargets[] = {0, 0.97, 0.90};
constexpr int kWireRounds = 3;

[[noreturn]] void Fail(const std::string& what) {
    std::fprintf(stderr, "usb transfer bench: %s\n", what.c_str());
    std::exit(1);
}

// ---- The children -------------------------------------------------------------

// The header packet and the payload in 2048-byte bulk transfers, each
// waited for before the next, from the image loaded into memory.
int PlainLoop(const std::string& image) {
    std::ifstream file(image, std::ios::binary | std::ios::ate);
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(std::max<std::streamoff>(file.tellg(), 0)));
    file.seekg(0);
    file.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    libusb_context* context = nullptr;
    if (bytes.size() <= 1024 || libusb_init(&context) != LIBUSB_SUCCESS) {
        return 1;
    }
    libusb_device_handle* device = libusb_open_device_with_vid_pid(context, kVendor, kProduct);
    bool sent = device != nullptr && libusb_claim_interface(device, 0) == LIBUSB_SUCCESS;
    auto transfer = [&](const std::uint8_t* from, std::size_t length) {
        int taken = 0;
        sent = sent &&
               libusb_bulk_transfer(device, 0x01, const_cast<std::uint8_t*>(from), static_cast<int>(length), &taken,
                                    0) == LIBUSB_SUCCESS &&
               static_cast<std::size_t>(taken) == length;
    };
    transfer(bytes.data(), 20);
    for (std::size_t offset = 1024; offset < bytes.size(); offset += kPiece) {
        transfer(bytes.data() + offset, std::min(kPiece, bytes.size() - offset));
    }
    if (device != nullptr) {
        libusb_release_interface(device, 0);
        libusb_close(device);
    }
    libusb_exit(context);
    return sent ? 0 : 1;
}

// Prints the first Find (libusb starting) and the median of the rest, in
// microseconds.
int Probe() {
    os::UsbBus* bus = os::TheUsbBus();
    std::vector<double> micros;
    for (int probe = 0; probe <= kProbes; ++probe) {
        const auto start = SteadyClock::now();
        const std::size_t found = bus->Find(kVendor, kProduct).size();
        micros.push_back(std::chrono::duration<double, std::micro>(SteadyClock::now() - start).count());
        if (found != 1) {
            return 1;
        }
    }
    const double first = micros.front();
    micros.erase(micros.begin());
    std::printf("%.1f %.1f\n", first, bench::Median(micros));
    return 0;
}

// ---- The bench ------------------------------------------------------------------

std::string Self() { return os::RealSystem().process.ExecutablePath(); }

// A child run to its end, timed from its start to its reaping.
double TimedRun(const std::vector<std::string>& command, const std::vector<std::string>& environment,
                const std::string& mustSay = {}) {
    const auto start = SteadyClock::now();
    const auto result = test::RunProgram(command.front(), {command.begin() + 1, command.end()}, environment,
                                         std::chrono::minutes(5));
    const double seconds = std::chrono::duration<double>(SteadyClock::now() - start).count();
    if (!result || result->exitCode != 0 || result->output.find(mustSay) == std::string::npos) {
        Fail(command.front() + " failed:\n" + (result ? result->output : std::string("(timed out)")));
    }
    return seconds;
}

std::vector<std::string> FlashCommand(const std::string& image, const std::string& port) {
    return {test::BinPath("tarnwick-cli"), "flash", image, "--yes", "--usb", "1234:5678", "--usb-port", port};
}

// The loop opens the only device it finds: the others are unplugged.
bool MeasureTransfers(test::EmulatedUsb& usb, const std::string& image, const std::string& history) {
    for (std::size_t index = 1; index < kDevices.size(); ++index) {
        usb.Unplug(index);
    }
    std::vector<std::string> environment = usb.Environment();
    environment.push_back("TARNWICK_HISTORY=" + history);
    std::vector<std::string> tool = FlashCommand(image, kDevices[0].first);
    tool.push_back("--quiet");
    const std::vector<std::string> loop = {Self(), "--plain-loop", image};
    std::vector<double> toolSeconds, loopSeconds, ratios;
    for (int round = 0; round < kRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool toolsTurn = (turn == 0) == (round % 2 == 0);
            // A fresh device for each run, so that what it took is this run's.
            usb.Unplug(0);
            usb.Plug(0);
            const double seconds = toolsTurn ? TimedRun(tool, environment, "complete:") : TimedRun(loop, environment);
            if (usb.Traffic(0).bytes.size() != 20 + kPayload) {
                Fail("the device did not get the whole stream");
            }
            (toolsTurn ? toolSeconds : loopSeconds).push_back(seconds);
        }
        ratios.push_back(loopSeconds.back() / toolSeconds.back());
    }
    using bench::Median;
    std::printf("into an emulated USB device, %llu MiB payload, median of %d paired rounds:\n",
                static_cast<unsigned long long>(kPayload >> 20), kRounds);
    std::printf("  tarnwick-cli flash --usb, whole process      %7.3f s\n", Median(toolSeconds));
    std::printf("  plain libusb loop, 2048-byte bulk transfers  %7.3f s\n", Median(loopSeconds));
    const bool met = Median(ratios) >= 1.0;
    std::printf("  ratio (loop time / tool time)                %7.3f   (target >= 1.0: %s)\n", Median(ratios),
                met ? "met" : "MISSED");
    return met;
}

// The send phase as the tool reports it: "complete: sent ... in N s".
double SendSeconds(const std::vector<std::string>& command, const std::vector<std::string>& environment) {
    static const std::regex kComplete(R"(complete: sent \d+ of \d+ payload bytes \([^)]*\) in ([0-9.]+) s)");
    const auto result = test::RunProgram(command.front(), {command.begin() + 1, command.end()}, environment,
                                         std::chrono::minutes(5));
    std::smatch match;
    if (!result || result->exitCode != 0 || !std::regex_search(result->output, match, kComplete)) {
        Fail(command.front() + " failed:\n" + (result ? result->output : std::string("(timed out)")));
    }
    return std::stod(match[1].str());
}

// The device at `index`, on its wire: queued against one at a time.
bool MeasureWire(test::EmulatedUsb& usb, std::size_t index, const std::string& history) {
    const auto [port, rate] = kDevices[index];
    test::TempDir dir;
    const std::string image = dir.File("wire.rad");
    bench::WriteBenchImage(image, kWirePayload[index]);
    const double stream = static_cast<double>(20 + kWirePayload[index]);
    std::vector<std::string> environment = usb.Environment();
    environment.push_back("TARNWICK_HISTORY=" + history);
    std::vector<std::string> oneAtATime = environment;
    oneAtATime.push_back("TARNWICK_USB_QUEUE_DEPTH=1");
    std::vector<double> queued, single;
    for (int round = 0; round < kWireRounds; ++round) {
        for (int turn = 0; turn < 2; ++turn) {
            const bool queuedTurn = (turn == 0) == (round % 2 == 0);
            usb.Unplug(index);
            usb.Plug(index);
            const double seconds = SendSeconds(FlashCommand(image, port), queuedTurn ? environment : oneAtATime);
            if (usb.Traffic(index).bytes.size() != 20 + kWirePayload[index]) {
                Fail("the device at " + port + " did not get the whole stream");
            }
            (queuedTurn ? queued : single).push_back(stream / seconds / static_cast<double>(rate));
        }
    }
    using bench::Median;
    const bool met = Median(queued) >= kWireTargets[index];
    std::printf("on a %.1f MB/s wire, %llu MiB payload, send phase, median of %d paired rounds:\n",
                static_cast<double>(rate) / 1e6, static_cast<unsigned long long>(kWirePayload[index] >> 20),
                kWireRounds);
    std::printf("  queued, as it sends           %5.2f MB/s  %5.3f of the wire   (target >= %.2f: %s)\n",
                Median(queued) * static_cast<double>(rate) / 1e6, Median(queued), kWireTargets[index],
                met ? "met" : "MISSED");
    std::printf("  one transfer at a time        %5.2f MB/s  %5.3f of the wire\n",
                Median(single) * static_cast<double>(rate) / 1e6, Median(single));
    return met;
}

void MeasureProbe(const test::EmulatedUsb& usb) {
    const auto result = test::RunProgram(Self(), {"--probe"}, usb.Environment(), std::chrono::minutes(1));
    double first = 0;
    double median = 0;
    if (!result || result->exitCode != 0 || std::sscanf(result->output.c_str(), "%lf %lf", &first, &median) != 2) {
        Fail("the probe failed:\n" + (result ? result->output : std::string("(timed out)")));
    }
    std::printf("presence probe through the USB link (Find, one device attached), %d probes in one process:\n",
                kProbes);
    std::printf("  first probe, libusb starting                 %7.3f ms\n", first / 1000);
    std::printf("  median of the others                         %7.3f ms   (target < 1 ms)\n", median / 1000);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "--plain-loop" && argc > 2) {
        return PlainLoop(argv[2]);
    }
    if (mode == "--probe") {
        return Probe();
    }
    if (!bench::HoldOnOneCore()) {
        Fail("cannot hold the bench on one core");
    }
    std::vector<test::EmulatedUsbDevice> devices;
    for (const auto& [port, rate] : kDevices) {
        test::EmulatedUsbDevice device;
        device.port = port;
        device.bytesPerSecond = rate;
        devices.push_back(device);
    }
    test::EmulatedUsb usb(devices);
    if (!usb.ready()) {
        Fail("no emulated bus: " + usb.error());
    }
    test::TempDir dir;
    const std::string image = dir.File("large.rad");
    bench::WriteBenchImage(image, kPayload);
    bool met = MeasureTransfers(usb, image, dir.File("history.jsonl"));
    for (std::size_t index = 1; index < kDevices.size(); ++index) {
        met = MeasureWire(usb, index, dir.File("history.jsonl")) && met;
        // The probe counts on one device attached.
        usb.Unplug(index);
    }
    MeasureProbe(usb);
    return met ? 0 : 1;
}

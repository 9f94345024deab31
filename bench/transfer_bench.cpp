// Whole transfers, measured against the real simulator in one run:
//  1. tarnwick-cli flash against an unthrottled simulator, as a ratio to a
//     plain loop of 2048-byte write() calls into the same simulator
//     (target >= 0.95);
//  2. the share of a 40 MB/s throttled rate that tarnwick-cli reaches
//     (target >= 0.98);
//  3. the peak resident size of tarnwick-cli flashing a 256 MiB image, as a
//     ratio to the image size (target <= 1.1 plus a small constant).
//
// Throughput is what the device saw: payload bytes over the time from the
// first to the last byte the simulator received, the same clock for
// tarnwick-cli and the plain loop. Starting, loading the image and the
// digest tarnwick-cli takes after the last write are shown apart.
//
// The plain loop is timed in the order tarnwick-cli keeps (the image is
// loaded before the pipe is opened, so that a device never waits on a
// load) and, for reference, the other way round. On a two-core machine the
// simulator's threads are placed less well when its pipe has waited, which
// costs some percent; the loop in the same order meets the same conditions.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <regex>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "bench/median.h"
#include "device/device_library.h"
#include "platform/system.h"
#include "tests/support/bin_dir.h"
#include "tests/support/sim_process.h"
#include "tests/support/temp_dir.h"

namespace {

using namespace tarnwick;
using Seconds = std::chrono::duration<double>;
using SteadyClock = std::chrono::steady_clock;

constexpr std::uint64_t kThroughputPayload = 64u << 20;
constexpr std::uint64_t kMemoryPayload = 256u << 20;
constexpr std::uint64_t kHighSpeedRate = 40'000'000;
constexpr int kUnthrottledRounds = 15;
constexpr int kRounds = 9;

// An image of `payload` bytes after the 1024-byte header area, written in
// pieces so that the bench itself stays small.
bool WriteImage(const std::string& path, std::uint64_t payload) {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) {
        return false;
    }
    std::vector<std::uint8_t> chunk(1 << 20);
    for (std::size_t i = 0; i < chunk.size(); ++i) {
        chunk[i] = static_cast<std::uint8_t>(i * 131 + (i >> 10));
    }
    std::vector<std::uint8_t> header(1024, 0x11);
    header[0] = '$';
    header[1] = 1;
    header[2] = 1;
    for (int byte = 0; byte < 4; ++byte) {
        header[7 + byte] = static_cast<std::uint8_t>((1024 + payload) >> (8 * byte));  // the size it announces
    }
    bool ok = std::fwrite(header.data(), 1, header.size(), file) == header.size();
    for (std::uint64_t left = payload; ok && left > 0;) {
        const std::size_t now = static_cast<std::size_t>(std::min<std::uint64_t>(left, chunk.size()));
        ok = std::fwrite(chunk.data(), 1, now, file) == now;
        left -= now;
    }
    return std::fclose(file) == 0 && ok;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::vector<std::uint8_t> bytes;
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return bytes;
    }
    std::fseek(file, 0, SEEK_END);
    bytes.resize(static_cast<std::size_t>(std::ftell(file)));
    std::fseek(file, 0, SEEK_SET);
    const std::size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
    bytes.resize(got);
    std::fclose(file);
    return bytes;
}

struct CliRun {
    int exitCode = -1;
    std::string output;
    std::uint64_t peakResidentBytes = 0;
    Seconds wall{0};
};

// tarnwick-cli flash IMAGE --yes --quiet, with its output captured and its
// peak resident size taken from the kernel's account of the child.
CliRun RunCli(const std::string& image, const std::string& socketPath) {
    CliRun run;
    int output[2];
    if (pipe2(output, O_CLOEXEC) != 0) {
        return run;
    }
    const std::string program = test::BinPath("tarnwick-cli");
    const auto start = SteadyClock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(output[1], STDOUT_FILENO);
        dup2(output[1], STDERR_FILENO);
        setenv("VANTREL_SIM_SOCKET", socketPath.c_str(), 1);
        execl(program.c_str(), program.c_str(), "flash", image.c_str(), "--yes", "--quiet",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    close(output[1]);
    char buffer[4096];
    for (ssize_t got; (got = read(output[0], buffer, sizeof buffer)) != 0;) {
        if (got > 0) {
            run.output.append(buffer, static_cast<std::size_t>(got));
        } else if (errno != EINTR) {
            break;
        }
    }
    close(output[0]);
    int status = 0;
    rusage usage{};
    if (pid > 0 && wait4(pid, &status, 0, &usage) == pid) {
        run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        run.peakResidentBytes = static_cast<std::uint64_t>(usage.ru_maxrss) * 1024;
    }
    run.wall = SteadyClock::now() - start;
    return run;
}

// The transfer time from tarnwick-cli's end line ("... in 0.572 s ...").
std::optional<double> ReportedSeconds(const std::string& output) {
    static const std::regex kComplete(R"(complete: sent \d+ of \d+ payload bytes \([^)]*\) in ([0-9.]+) s)");
    std::smatch match;
    if (!std::regex_search(output, match, kComplete)) {
        return std::nullopt;
    }
    return std::stod(match[1].str());
}

// Until `count` transfers have ended and the pipe is free for the next.
bool WaitForFinished(const test::SimProcess& sim, unsigned count) {
    const auto deadline = SteadyClock::now() + std::chrono::seconds(60);
    while (SteadyClock::now() < deadline) {
        const auto status = sim.Status();
        if (status && status->finished >= count && !status->transferRunning) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
}

// In which order the plain loop takes its two steps before writing.
enum class LoopOrder {
    // The pipe first, then the image: the simulator's side of the pipe
    // waits while the image loads.
    OpenThenLoad,
    // As tarnwick-cli does: the image first, the pipe just before the first
    // write.
    LoadThenOpen,
};

// The plain loop: the same image loaded afresh (as tarnwick-cli loads it
// for every run; a buffer sent over and over is faster than a new one),
// then the header packet and the payload, 2048 bytes per write() on the
// pipe the stand-in library hands out, waiting for room whenever the socket
// is full.
bool PlainLoop(const std::string& path, LoopOrder order) {
    auto openPipe = [] {
        const DeviceCall call = DeviceLibrary(os::RealSystem().libraries).OpenFile("PIPE00");
        return call.status == LibraryStatus::Called ? static_cast<int>(call.handle) : -1;
    };
    int fd = order == LoopOrder::OpenThenLoad ? openPipe() : -1;
    const std::vector<std::uint8_t> image = ReadAll(path);
    if (order == LoopOrder::LoadThenOpen) {
        fd = openPipe();
    }
    if (fd < 0) {
        return false;
    }
    auto writeAll = [fd](const std::uint8_t* bytes, std::size_t size) {
        while (size > 0) {
            const ssize_t done = write(fd, bytes, size);
            if (done > 0) {
                bytes += done;
                size -= static_cast<std::size_t>(done);
            } else if (done < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
                pollfd wait{fd, POLLOUT, 0};
                poll(&wait, 1, 1000);
            } else if (done < 0 && errno != EINTR) {
                return false;
            }
        }
        return true;
    };
    bool ok = image.size() >= 1028 && writeAll(image.data(), 20);
    for (std::size_t offset = 1024; ok && offset < image.size(); offset += 2048) {
        ok = writeAll(image.data() + offset, std::min<std::size_t>(2048, image.size() - offset));
    }
    close(fd);
    return ok;
}

using bench::Median;

// Each round's own ratio, so that drift in the machine's speed between
// rounds cancels out.
double MedianRatio(const std::vector<double>& numerators, const std::vector<double>& denominators) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < numerators.size() && i < denominators.size(); ++i) {
        ratios.push_back(numerators[i] / denominators[i]);
    }
    return Median(ratios);
}

void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "transfer bench: %s\n%s\n", what, detail.c_str());
    std::exit(1);
}

struct Figures {
    double deviceSeconds = 0;  // first to last byte at the simulator
    double setupSeconds = 0;   // tarnwick-cli's run before its first write
};

// The last transfer as the simulator timed it, once it has ended whole.
double DeviceSeconds(const test::SimProcess& sim, unsigned transfers) {
    if (!WaitForFinished(sim, transfers)) {
        Fail("the simulator did not finish the transfer", sim.Log());
    }
    const std::vector<test::SimTransfer> all = sim.Transfers();
    if (all.size() < transfers || !all[transfers - 1].complete || all[transfers - 1].seconds <= 0) {
        Fail("the simulator did not get a complete transfer", sim.Log());
    }
    return all[transfers - 1].seconds;
}

// Runs tarnwick-cli once and checks that the device got everything.
Figures FlashOnce(const test::SimProcess& sim, const std::string& image, unsigned& transfers) {
    const CliRun run = RunCli(image, sim.socketPath());
    const std::optional<double> seconds = ReportedSeconds(run.output);
    if (run.exitCode != 0 || !seconds) {
        Fail("tarnwick-cli flash did not complete", run.output);
    }
    return {DeviceSeconds(sim, ++transfers), run.wall.count() - *seconds};
}

}  // namespace

int main() {
    test::TempDir dir;
    const std::string image = dir.File("throughput.rad");
    const std::string large = dir.File("large.rad");
    if (!WriteImage(image, kThroughputPayload) || !WriteImage(large, kMemoryPayload)) {
        Fail("cannot write the bench images");
    }
    const double payloadBytes = static_cast<double>(kThroughputPayload);

    // 1. Unthrottled: tarnwick-cli against the plain loop in both orders,
    //    rounds interleaved.
    std::vector<double> cliRates, loopRates, openFirstRates, setupSeconds;
    {
        test::SimProcess sim({.store = false});
        if (!sim.ready()) {
            Fail("the simulator did not start", sim.Log());
        }
        setenv("VANTREL_SIM_SOCKET", sim.socketPath().c_str(), 1);
        unsigned transfers = 0;
        auto loopRate = [&](LoopOrder order) {
            if (!PlainLoop(image, order)) {
                Fail("the plain loop could not write", sim.Log());
            }
            return payloadBytes / DeviceSeconds(sim, ++transfers);
        };
        for (int round = 0; round < kUnthrottledRounds; ++round) {
            const Figures cli = FlashOnce(sim, image, transfers);
            cliRates.push_back(payloadBytes / cli.deviceSeconds);
            setupSeconds.push_back(cli.setupSeconds);
            loopRates.push_back(loopRate(LoopOrder::LoadThenOpen));
            openFirstRates.push_back(loopRate(LoopOrder::OpenThenLoad));
        }
        unsetenv("VANTREL_SIM_SOCKET");
    }
    // The machine is shared, so single rounds scatter widely. The rounds are
    // interleaved so that load from elsewhere falls on all alike; the
    // median shows the typical rate and the best shows what each can do
    // when nothing else is running.
    auto best = [](const std::vector<double>& rates) { return *std::max_element(rates.begin(), rates.end()); };
    std::printf("transfer, unthrottled simulator, %llu MiB payload, %d interleaved rounds:\n",
                static_cast<unsigned long long>(kThroughputPayload >> 20), kUnthrottledRounds);
    std::printf("                                         median      best\n");
    std::printf("  tarnwick-cli flash                    %6.0f MB/s %6.0f MB/s\n", Median(cliRates) / 1e6,
                best(cliRates) / 1e6);
    std::printf("  plain 2048-byte loop, image then pipe %6.0f MB/s %6.0f MB/s\n", Median(loopRates) / 1e6,
                best(loopRates) / 1e6);
    std::printf("  ratio                                 %6.3f      %6.3f      (target >= 0.95)\n",
                Median(cliRates) / Median(loopRates), best(cliRates) / best(loopRates));
    std::printf("  median of the ratios within a round   %6.3f\n", MedianRatio(cliRates, loopRates));
    std::printf("  plain loop, pipe then image           %6.0f MB/s %6.0f MB/s\n", Median(openFirstRates) / 1e6,
                best(openFirstRates) / 1e6);
    std::printf("  ratio to that loop                    %6.3f      %6.3f\n",
                Median(cliRates) / Median(openFirstRates), best(cliRates) / best(openFirstRates));
    std::printf("  median of the ratios within a round   %6.3f\n", MedianRatio(cliRates, openFirstRates));
    std::printf("  tarnwick-cli outside the transfer (start, load, exit, digest): %.3f s\n", Median(setupSeconds));

    // 2. Throttled to USB high speed.
    std::vector<double> throttledRates, throttledLoopRates;
    {
        test::SimProcess sim({.rate = kHighSpeedRate, .store = false});
        if (!sim.ready()) {
            Fail("the throttled simulator did not start", sim.Log());
        }
        setenv("VANTREL_SIM_SOCKET", sim.socketPath().c_str(), 1);
        unsigned transfers = 0;
        for (int round = 0; round < kRounds; ++round) {
            throttledRates.push_back(payloadBytes / FlashOnce(sim, image, transfers).deviceSeconds);
            if (!PlainLoop(image, LoopOrder::LoadThenOpen)) {
                Fail("the plain loop could not write", sim.Log());
            }
            throttledLoopRates.push_back(payloadBytes / DeviceSeconds(sim, ++transfers));
        }
        unsetenv("VANTREL_SIM_SOCKET");
    }
    const double throttledRate = Median(throttledRates);
    std::printf("transfer, simulator throttled to %.0f MB/s, median of %d rounds:\n", kHighSpeedRate / 1e6, kRounds);
    std::printf("  tarnwick-cli flash     %8.2f MB/s\n", throttledRate / 1e6);
    std::printf("  plain 2048-byte loop   %8.2f MB/s   (for comparison)\n", Median(throttledLoopRates) / 1e6);
    std::printf("  share of the rate      %8.3f   (target >= 0.98)\n", throttledRate / kHighSpeedRate);

    // 3. Peak memory of one flash of a 256 MiB image.
    {
        test::SimProcess sim({.store = false});
        if (!sim.ready()) {
            Fail("the simulator did not start", sim.Log());
        }
        const CliRun run = RunCli(large, sim.socketPath());
        if (run.exitCode != 0) {
            Fail("tarnwick-cli flash of the large image failed", run.output);
        }
        const double imageSize = static_cast<double>(kMemoryPayload + 1024);
        const double peak = static_cast<double>(run.peakResidentBytes);
        std::printf("memory, flash of a %llu MiB image:\n", static_cast<unsigned long long>(kMemoryPayload >> 20));
        std::printf("  peak resident size     %8.1f MiB\n", peak / (1 << 20));
        std::printf("  ratio to image size    %8.3f   (target <= 1.1 + small constant)\n", peak / imageSize);
        std::printf("  beyond the image       %8.1f MiB\n", (peak - imageSize) / (1 << 20));
    }
    return 0;
}

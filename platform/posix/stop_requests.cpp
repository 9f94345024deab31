/*
 * Counts SIGINT, SIGTERM, SIGQUIT and SIGHUP in process-wide atomics while a StopRequests lives.
 * The handler raises a counter and writes one byte to a non-blocking self-pipe, and WaitBeyond
 * polls the pipe's read end and drains it. The constructor resets the counters, makes the pipe and
 * installs the handler only where a signal is not already ignored; the destructor restores the
 * saved actions. EndWithStatus turns 128 plus one of these signals into death by that signal.
 */
#include "platform/stop_requests.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <pthread.h>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/resource.h>
#include <unistd.h>

namespace tarnwick::os {
namespace {

// The handler may touch only lock-free atomics and write().
std::atomic<int> interrupts{0};
// Counts SIGTERM, SIGQUIT and SIGHUP together.
std::atomic<int> endings{0};
// 0 until the first SIGTERM or SIGHUP, then that signal's number.
std::atomic<int> firstEnding{0};
static_assert(std::atomic<int>::is_always_lock_free);
// Stays -1 when pipe2 fails. poll then ignores the descriptor, so waits run to their timeout, and
// the handler's write fails without effect.
int wakeRead = -1;
int wakeWrite = -1;

constexpr int kCountedSignals[] = {SIGINT, SIGTERM, SIGQUIT, SIGHUP};
// Both arrays are indexed in step with kCountedSignals.
struct sigaction previous[std::size(kCountedSignals)] {};
bool counted[std::size(kCountedSignals)] = {};

extern "C" void CountRequest(int signal) {
    // write may change errno, and the interrupted code may still be reading it.
    const int savedErrno = errno;
    if (signal == SIGINT) {
        interrupts.fetch_add(1, std::memory_order_relaxed);
    } else {
        int none = 0;
        // The exchange succeeds only while firstEnding is 0, so SIGHUP followed by SIGTERM leaves
        // SIGHUP.
        firstEnding.compare_exchange_strong(none, signal, std::memory_order_relaxed);
        endings.fetch_add(1, std::memory_order_relaxed);
    }
    const char byte = 1;
    // A full pipe already wakes the waiter; losing this byte is harmless.
    [[maybe_unused]] const ssize_t ignored = write(wakeWrite, &byte, 1);
    errno = savedErrno;
}

}  // namespace

std::string_view EndRequestName(EndRequest request) {
    switch (request) {
        case EndRequest::Terminate:
            return "SIGTERM";
        case EndRequest::Quit:
            return "SIGQUIT";
        case EndRequest::HangUp:
            break;
    }
    return "SIGHUP";
}

StopRequests::StopRequests() {
    interrupts.store(0);
    endings.store(0);
    firstEnding.store(0);
    int ends[2];
    if (pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead = ends[0];
        wakeWrite = ends[1];
    }
    struct sigaction action {};
    action.sa_handler = CountRequest;
    sigemptyset(&action.sa_mask);
    // Slow calls interrupted by the handler resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    for (std::size_t i = 0; i < std::size(kCountedSignals); ++i) {
        sigaction(kCountedSignals[i], nullptr, &previous[i]);
        // The current action is read first, so an inherited SIG_IGN is kept.
        counted[i] = previous[i].sa_handler != SIG_IGN;
        if (counted[i]) {
            sigaction(kCountedSignals[i], &action, nullptr);
        }
    }
}

StopRequests::~StopRequests() {
    for (std::size_t i = 0; i < std::size(kCountedSignals); ++i) {
        if (counted[i]) {
            sigaction(kCountedSignals[i], &previous[i], nullptr);
        }
    }
    close(wakeRead);
    close(wakeWrite);
    wakeRead = wakeWrite = -1;
}

int StopRequests::Count() const {
    return interrupts.load(std::memory_order_relaxed) + endings.load(std::memory_order_relaxed);
}

int StopRequests::Interrupts() const { return interrupts.load(std::memory_order_relaxed); }

std::optional<EndRequest> StopRequests::Ending() const {
    switch (firstEnding.load(std::memory_order_relaxed)) {
        case SIGTERM:
            return EndRequest::Terminate;
        case SIGQUIT:
            return EndRequest::Quit;
        case SIGHUP:
            return EndRequest::HangUp;
        default:
            return std::nullopt;
    }
}

int StopRequests::WaitBeyond(int seen, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // The deadline is fixed once, so a wake that brings no new request does not lengthen the total
    // wait.
    while (Count() <= seen) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            break;
        }
        pollfd wait{wakeRead, POLLIN, 0};
        if (poll(&wait, 1, static_cast<int>(left.count())) > 0) {
            char drained[64];
            // The pipe is emptied until the non-blocking read fails, so old bytes cannot make a
            // later poll return at once.
            while (read(wakeRead, drained, sizeof drained) > 0) {
            }
        }
    }
    return Count();
}

int EndWithStatus(int status) {
    constexpr int kSignalled = 128;
    // For example, 143 gives 15, SIGTERM.
    const int signal = status - kSignalled;
    if (signal != SIGHUP && signal != SIGINT && signal != SIGTERM && signal != SIGQUIT) {
        return status;
    }
    // Death by signal skips stdio's flushing at exit.
    std::fflush(nullptr);
    if (signal == SIGQUIT) {
        const rlimit noCore{0, 0};
        // A zero core limit keeps SIGQUIT's default action from writing a core file.
        setrlimit(RLIMIT_CORE, &noCore);
    }
    std::signal(signal, SIG_DFL);
    sigset_t only;
    sigemptyset(&only);
    sigaddset(&only, signal);
    // The signal may be blocked, and raise must deliver it now.
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signal);
    // Reached only if the process survives raise.
    return status;
}

}  // namespace tarnwick::os

// Termination requests (SIGTERM, SIGINT) of a program. A request closes the program as its close button does:
// the message pump posts WM_CLOSE to its window, and the program ends by its own way out, which gives the
// display mode back. A program that is not back in its pump within a short grace (stuck in the driver's
// screen set-up, say, or still starting with no window to close), or not gone a little later once it took
// the request, is ended by the request's signal itself, from a thread that waits for requests; the screen
// guardian then gives the mode back, as after any end the program's own code cannot see. The handler only stores the
// request and wakes that thread.
//
// SIGPIPE is ignored: a write to an X connection the server has closed (the window killed with xkill, say)
// must fail with EPIPE, so that Xlib reports the loss and the program ends by its lost-connection path (the
// mode given back, status 1), instead of the signal ending it from whichever thread wrote first. Children
// get the default back.

#include "platform/sdl/handles.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <system_error>
#include <thread>

#include <pthread.h>
#include <sys/eventfd.h>
#include <unistd.h>

namespace platform::detail {
namespace {

// From the request to the forced end while the pump has not taken it: at least the grace, and longer for a
// program whose frames are slower than that (a loaded machine, a slow driver), which is drawing, not stuck.
constexpr long long graceNs = 800LL * 1000 * 1000;
constexpr long long slowFrames = 3;  // pump intervals of the recent frames
// Whatever the program is doing, it ends this long after the request: a program whose frames are slower
// than that is ended by the signal too (the guardian gives the mode back).
constexpr long long endBoundNs = 900LL * 1000 * 1000;
constexpr long long pollNs = 20LL * 1000 * 1000;

std::atomic<int> requestSignal{0};         // the first request's signal, 0 before any
std::atomic<bool> closeWaiting{false};     // a request the pump has not turned into WM_CLOSE yet
std::atomic<bool> requestTaken{false};     // the pump turned one into WM_CLOSE
std::atomic<long long> lastPumpNs{0};      // when the pump last ran, 0 before it ever did
std::atomic<long long> pumpIntervalNs{0};  // the longest recent time between pumps
int wake = -1;                             // an eventfd: a request came

void onTerminationRequest(int number) { noteTerminationRequest(number); }

void defaultBrokenPipeInChild() { std::signal(SIGPIPE, SIG_DFL); }

long long nowNs() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec * 1000000000LL + now.tv_nsec;
}

void sleepFor(long long nanoseconds) {
    timespec left{static_cast<time_t>(nanoseconds / 1000000000LL), static_cast<long>(nanoseconds % 1000000000LL)};
    while (nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
}

// The waiting thread: a program whose pump has not taken the request, and has been silent for longer than the
// grace and than its recent frames took, is stuck. One that has taken it is on its way out (window, contexts
// and mode given back), which takes less than a frame or two; it gets as long again from the moment it took
// the request. Either way it ends within endBoundNs of the request, stuck or only slow.
[[noreturn]] void endStuckProgram() {
    uint64_t count = 0;
    while (read(wake, &count, sizeof(count)) < 0 && errno == EINTR) {
    }
    const long long requested = nowNs();
    long long takenAt = 0;
    for (;;) {
        sleepFor(pollNs);
        const long long now = nowNs();
        if (now - requested > endBoundNs) break;
        const long long allowed =
            graceNs > slowFrames * pumpIntervalNs.load() ? graceNs : slowFrames * pumpIntervalNs.load();
        if (requestTaken.load()) {
            if (takenAt == 0) takenAt = now;
            if (now - takenAt > allowed) break;
            continue;
        }
        const long long silentSince = lastPumpNs.load() > requested ? lastPumpNs.load() : requested;
        if (now - silentSince > allowed) break;
    }
    const int number = requestSignal.load();
    std::signal(number, SIG_DFL);
    sigset_t request;
    sigemptyset(&request);
    sigaddset(&request, number);
    pthread_sigmask(SIG_UNBLOCK, &request, nullptr);
    raise(number);
    _exit(128 + number);
}

}  // namespace

namespace {
void requestAndWake(int number) {
    int none = 0;
    requestSignal.compare_exchange_strong(none, number);
    const uint64_t one = 1;
    if (wake >= 0 && write(wake, &one, sizeof(one)) < 0) {
        // The eventfd cannot be full after a single request; nothing else to do in a handler.
    }
}
}  // namespace

void noteTerminationRequest(int number) {
    closeWaiting.store(true);
    requestAndWake(number);
}

void startTerminationGrace(int number) {
    requestTaken.store(true);  // the message box closes itself on the request
    requestAndWake(number);
}

void notePump() {
    const long long now = nowNs();
    const long long last = lastPumpNs.exchange(now);
    // The longest recent gap (a frame drawn between two pumps), fading as faster frames follow.
    const long long fading = pumpIntervalNs.load() - pumpIntervalNs.load() / 8;
    if (last != 0) pumpIntervalNs.store(now - last > fading ? now - last : fading);
}

bool takeTerminationRequest() {
    if (!closeWaiting.exchange(false)) return false;
    requestTaken.store(true);
    return true;
}

void handleTerminationRequests() {
    if (wake >= 0) return;
    wake = eventfd(0, EFD_CLOEXEC);
    if (wake < 0) return;  // SDL's own handling (a close request through the pump) stays
    try {
        std::thread(endStuckProgram).detach();
    } catch (const std::system_error&) {
        close(wake);
        wake = -1;
        return;
    }
    // SDL would turn the signals into its quit event, which only a pump sees; the pump reads ours instead.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    struct sigaction request = {};
    request.sa_handler = onTerminationRequest;
    sigemptyset(&request.sa_mask);
    request.sa_flags = SA_RESTART;
    sigaction(SIGTERM, &request, nullptr);
    sigaction(SIGINT, &request, nullptr);
    if (pthread_atfork(nullptr, nullptr, defaultBrokenPipeInChild) == 0) std::signal(SIGPIPE, SIG_IGN);
}

}  // namespace platform::detail

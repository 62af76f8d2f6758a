// Timing of the layer's context and P-buffer calls for the harness's measurements (test_hooks.h).

#include "platform/sdl/handles.h"

#include <ctime>

namespace platform {
namespace {

bool timing = false;
CallTime totals[static_cast<int>(TimedCall::Count)];

// The clock's reading in nanoseconds: 2 s and 5 ns become 2000000005.
unsigned long long now(clockid_t clock = CLOCK_MONOTONIC) {
    timespec time{};
    clock_gettime(clock, &time);
    return static_cast<unsigned long long>(time.tv_sec) * 1000000000ull + static_cast<unsigned long long>(time.tv_nsec);
}

}  // namespace

// Switching on starts the totals from zero; switching off keeps them, so that they can still be
// read afterwards.
void timeCalls(bool on) {
    if (on)
        for (CallTime& total : totals) total = CallTime{0, 0, 0};
    timing = on;
}

// Count is no valid argument: it is the array's length, one past the last total.
CallTime callTime(TimedCall call) { return totals[static_cast<int>(call)]; }

const char* timedCallName(TimedCall call) {
    switch (call) {
    case TimedCall::MakeCurrentPBuffer: return "wglMakeCurrent (P-buffer)";
    case TimedCall::MakeCurrentWindow: return "wglMakeCurrent (window)";
    case TimedCall::BindTexImage: return "wglBindTexImageARB";
    case TimedCall::ReleaseTexImage: return "wglReleaseTexImageARB";
    case TimedCall::SwapBuffers: return "SwapBuffers";
    case TimedCall::Count: break;
    }
    return "?";
}

namespace detail {

// A start of 0 marks a timer made while timing was off.
CallTimer::CallTimer(TimedCall call)
    : call_(call), start_(timing ? now() : 0), cpuStart_(timing ? now(CLOCK_THREAD_CPUTIME_ID) : 0) {}

CallTimer::~CallTimer() {
    // A call counts only if timing was on at both its start and its end.
    if (!timing || start_ == 0) return;
    CallTime& total = totals[static_cast<int>(call_)];
    ++total.calls;
    total.nanoseconds += now() - start_;
    // This clock runs per thread, so the timer must end on the thread that made it.
    total.cpuNanoseconds += now(CLOCK_THREAD_CPUTIME_ID) - cpuStart_;
}

}  // namespace detail
}  // namespace platform

// GetTickCount: milliseconds of a monotonic clock as an unsigned 32-bit count, wrapping after 49.7 days as
// the Win32 count does. Tests and the capture harness can hold it at a chosen value.

#include "platform/test_hooks.h"
#include "platform/win32.h"

#include <ctime>

namespace {
bool held = false;
DWORD heldTicks = 0;
}  // namespace

namespace platform {
void holdTickCount(DWORD ticks) {
    held = true;
    heldTicks = ticks;
}
void releaseTickCount() { held = false; }
}  // namespace platform

DWORD WINAPI GetTickCount(void) {
    if (held) return heldTicks;
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    const unsigned long long ms = static_cast<unsigned long long>(now.tv_sec) * 1000ull +
                                  static_cast<unsigned long long>(now.tv_nsec) / 1000000ull;
    return static_cast<DWORD>(ms);
}

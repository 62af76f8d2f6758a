// GetTickCount: the page's clock in milliseconds, or, in the test build, the tick count the page holds.

#include "platform/web/handles.h"

#include <emscripten.h>

// clang-format off
#ifdef VANTRY_WEB_TEST_HOOKS
// The test build's held clock (?ticks=): -1 when the clock runs.
EM_JS(double, pageHeldTicks, (), { return vantryPage.heldTicks(); });
#endif
EM_JS(double, pageNow, (), { return performance.now(); });
// clang-format on

DWORD WINAPI GetTickCount(void) {
#ifdef VANTRY_WEB_TEST_HOOKS
    const double held = pageHeldTicks();
    const double ticks = held >= 0 ? held : pageNow();
#else
    const double ticks = pageNow();
#endif
    return static_cast<DWORD>(static_cast<unsigned long long>(ticks));
}

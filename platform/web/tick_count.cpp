// GetTickCount: the page's clock in milliseconds, or the tick count the page holds for the tests.

#include "platform/web/handles.h"

#include <emscripten.h>

// clang-format off
EM_JS(double, pageHeldTicks, (), { return vantryPage.heldTicks(); });
EM_JS(double, pageNow, (), { return performance.now(); });
// clang-format on

DWORD WINAPI GetTickCount(void) {
    const double held = pageHeldTicks();
    const double ticks = held >= 0 ? held : pageNow();
    return static_cast<DWORD>(static_cast<unsigned long long>(ticks));
}

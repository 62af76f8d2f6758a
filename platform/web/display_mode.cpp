// Display-mode changes and the cursor. Full screen is the browser's full-screen API on the canvas's frame,
// with the canvas scaled to fill the screen; the program keeps drawing its 640 x 480 frame. The browser may
// refuse (no user gesture, a policy): that is a mode the display does not offer.

#include "platform/web/handles.h"

#include <emscripten.h>

// clang-format off
EM_ASYNC_JS(int, pageEnterFullscreen, (), { return await vantryPage.enterFullscreen(); });
EM_JS(void, pageLeaveFullscreen, (), { vantryPage.leaveFullscreen(); });
EM_JS(void, pageShowCursor, (int visible), { vantryPage.showCursor(visible != 0); });
// clang-format on

namespace {

bool fullscreenPending = false;
int cursorCount = 0;

}  // namespace

bool platform::web::takeFullscreenRequest() {
    const bool pending = fullscreenPending;
    fullscreenPending = false;
    return pending;
}

void platform::web::leaveFullscreen() { pageLeaveFullscreen(); }

LONG WINAPI ChangeDisplaySettingsA(DEVMODEA* mode, DWORD) {
    if (mode == nullptr) {
        pageLeaveFullscreen();
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!pageEnterFullscreen()) return DISP_CHANGE_FAILED;
    fullscreenPending = true;
    return DISP_CHANGE_SUCCESSFUL;
}

int WINAPI ShowCursor(BOOL show) {
    cursorCount += show ? 1 : -1;
    pageShowCursor(cursorCount >= 0);
    return cursorCount;
}

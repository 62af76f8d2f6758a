// The main loop that each program's WinMain runs once it has handed its effect to the host: open the window,
// then drain the message queue and draw a frame whenever it is empty; Esc ends the program, F8 reopens the
// window in the other display mode.
//
// Exit status: 0 for an end the user asked for (Esc, the close button, a termination request, No to the
// full-screen question), 1 when the window could not be opened. Fatal failures of the effect host end the
// process with 1 themselves.

#include "postfx/shell/main_loop.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"
#include "postfx/shell/program_window.h"

namespace {
int statusOfFailedOpen(AppWindowOpening opening) { return opening.outcome == AppWindowOpening::declined ? 0 : 1; }
}  // namespace

int runMainLoop() {
    MSG msg{};
    appWindow.fullscreen = FALSE;
    if (const AppWindowOpening opening = openProgramWindow(); !opening) return statusOfFailedOpen(opening);

    bool done = false;
    for (;;) {
        if (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) break;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
            continue;
        }
        if (appWindow.active) {
            if (appWindow.keys[VK_ESCAPE]) {
                done = true;
            } else {
                effectHooksInUse().renderFrame();
                SwapBuffers(appWindow.deviceContext);
            }
        }
        if (appWindow.keys[VK_F8]) {
            appWindow.keys[VK_F8] = 0;
            if (const AppWindowOpening opening = switchDisplayMode(); !opening) return statusOfFailedOpen(opening);
        }
        if (done) break;
        // Minimised there is nothing to draw until a message arrives (a restore, a close): sleep till then.
        if (!appWindow.active) WaitMessage();
    }
    closeAppWindow();
    // Esc is an end the user asked for like a close, whatever message the pump retrieved last.
    return done ? 0 : static_cast<int>(msg.wParam);
}

// Program entry and main loop: open the window, then drain the message queue and draw a frame whenever it is
// empty; Esc ends the program, F8 reopens the window in the other display mode.

#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"
#include "postfx/shell/program_window.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    MSG msg{};
    appWindow.fullscreen = FALSE;
    if (!openProgramWindow()) return 0;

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
                renderFrame();
                SwapBuffers(appWindow.deviceContext);
            }
        }
        if (appWindow.keys[VK_F8]) {
            appWindow.keys[VK_F8] = 0;
            if (!switchDisplayMode()) return 0;
        }
        if (done) break;
    }
    closeAppWindow();
    return static_cast<int>(msg.wParam);
}

// X protocol errors of SDL's GLX requests. Xlib's default error handler prints an error and ends the process.
// SDL sends GLX requests while it makes an OpenGL window (its probe of the driver's extensions) and a context,
// and a server that refuses them (one without indirect GLX, for a driver that renders indirectly) would end
// the program inside that call, before it could say what failed. While errors are collected they are only
// counted; the call's own result (no context) then takes the program's failure path with its own message.

#include "platform/sdl/handles.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>

#include <cstring>

namespace platform::detail {
namespace {

XErrorHandler previousHandler = nullptr;
bool collecting = false;
int collectedErrors = 0;

int collectError(Display*, XErrorEvent*) {
    ++collectedErrors;
    return 0;
}

bool onX11() {
    const char* driver = SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
    return driver != nullptr && std::strcmp(driver, "x11") == 0;
}

}  // namespace

void beginCollectingXErrors() {
    if (collecting || !onX11()) return;
    collecting = true;
    collectedErrors = 0;
    previousHandler = XSetErrorHandler(collectError);
}

int endCollectingXErrors(SDL_Window* window) {
    if (!collecting) return 0;
    // Errors arrive with the server's answers: wait for them on the window's connection before the
    // previous handler is back.
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window != nullptr && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        XSync(info.info.x11.display, False);
    XSetErrorHandler(previousHandler);
    collecting = false;
    return collectedErrors;
}

}  // namespace platform::detail

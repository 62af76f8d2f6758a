// The module handle, the icon and cursor resources, and the start of SDL's video subsystem.

#include "platform/platform_state.h"

namespace {

// The one module of a program. Its address is the handle; nothing reads through it.
struct ModuleRecord {
    int unused;
} programModule;

// Icon resources are ids into the program's own table (program_icon.cpp); the handle carries the id.
struct IconRecord {
    int resourceId;
} programIcon{101};

struct CursorRecord {
    int unused;
} arrowCursor;

}  // namespace

namespace platform::detail {

bool ensureVideo() {
    static bool started = false;
    if (started) return true;
    // A closed last window must not end the program by itself: the window procedure decides, as on Win32.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Keep the desktop's compositor and screen saver alone, as a Win32 program does.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // Without a Wayland session SDL's Wayland probe only complains on standard error; go straight to X11,
    // or to the off-screen driver when there is no display at all. SDL_VIDEODRIVER still decides if set.
    if (SDL_getenv("WAYLAND_DISPLAY") == nullptr && SDL_getenv("WAYLAND_SOCKET") == nullptr)
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11,offscreen");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    started = true;
    return true;
}

}  // namespace platform::detail

HMODULE WINAPI GetModuleHandleA(LPCSTR moduleName) {
    if (moduleName != nullptr) return nullptr;  // only the program's own module exists here
    return reinterpret_cast<HMODULE>(&programModule);
}

HICON WINAPI LoadIconA(HINSTANCE instance, LPCSTR iconName) {
    if (instance == nullptr || !IS_INTRESOURCE(iconName)) return nullptr;
    if (reinterpret_cast<uintptr_t>(iconName) != static_cast<uintptr_t>(programIcon.resourceId)) return nullptr;
    return reinterpret_cast<HICON>(&programIcon);
}

HCURSOR WINAPI LoadCursorA(HINSTANCE instance, LPCSTR cursorName) {
    if (instance != nullptr || cursorName != IDC_ARROW) return nullptr;
    return reinterpret_cast<HCURSOR>(&arrowCursor);
}

// The module handle, the icon and cursor resources, and the start of SDL's video subsystem.

#include "platform/sdl/handles.h"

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

namespace {
bool isSet(const char* name) {
    const char* value = SDL_getenv(name);
    return value != nullptr && value[0] != '\0';
}
}  // namespace

bool ensureVideo() {
    static bool started = false;
    if (started) return true;
    // A closed last window must not end the program by itself: the window procedure decides, as on Win32.
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    // Keep the desktop's compositor and screen saver alone, as a Win32 program does.
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    // SDL's libdecor decorations crash in their callback during the event pump once a window has been
    // destroyed and another one created, which is what every F8 does. Without them a Wayland window has no
    // frame where the compositor draws none, but it keeps its title.
    SDL_SetHint(SDL_HINT_VIDEO_WAYLAND_ALLOW_LIBDECOR, "0");
    // The driver follows the display the user has; SDL_VIDEODRIVER still decides if set. On a Wayland desktop
    // that also runs XWayland (both variables set, as GNOME's default session has them) X11 comes first: there
    // the window gets the compositor's frame with title and close button from its X window manager, and
    // full screen gets the 640 x 480 mode that XWayland emulates for the program (scaled to the output), as a
    // Win32 program gets its display mode. Native Wayland has neither a mode change nor, without libdecor, a
    // frame; it serves where there is no X server. Without any display the program refuses to start rather
    // than fall back to SDL's off-screen driver, where it would run invisibly until killed; off-screen
    // rendering (the capture harness) is asked for by name.
    const char* requested = SDL_getenv("SDL_VIDEODRIVER");
    if (requested == nullptr || requested[0] == '\0') {
        const bool x11 = isSet("DISPLAY");
        const bool wayland = isSet("WAYLAND_DISPLAY") || isSet("WAYLAND_SOCKET");
        if (!x11 && !wayland) return false;
        SDL_SetHint(SDL_HINT_VIDEODRIVER, x11 ? (wayland ? "x11,wayland" : "x11") : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    handleLostConnection();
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

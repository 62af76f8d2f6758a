// A lost Wayland connection. SDL's Wayland driver meets it in its event pump and turns it into a quit event,
// the same event a session's end sends; taken as a close, a program whose compositor died would end with
// status 0, as if the user had closed it. The connection's own error tells the two apart: a program that lost
// its display ends with status 1, as it does when its X connection is lost. libwayland-client is the one SDL
// has loaded; it is looked up, not linked, so that a program built here runs where SDL has no Wayland.
//
// SDL also waits for the compositor inside some of its calls (showing a window waits for the window's first
// configure) without looking at the connection's error, so a compositor lost then would leave the program in
// that wait for ever. A watching thread, started with the first Wayland window, looks at the error a few times
// a second and ends the program the same way wherever its main thread is.

#include "platform/sdl/handles.h"

#include <SDL_syswm.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <system_error>
#include <thread>

#include <dlfcn.h>
#include <pthread.h>
#include <unistd.h>

namespace platform::detail {
namespace {

using DisplayError = int (*)(struct wl_display*);

constexpr auto watchInterval = std::chrono::milliseconds(250);

DisplayError displayErrorFunction() {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto function = reinterpret_cast<DisplayError>(dlsym(library, "wl_display_get_error"));
    dlclose(library);  // SDL's own reference keeps it loaded
    return function;
}

// The Wayland display behind an SDL window, or null where the window is not a Wayland one.
struct wl_display* waylandDisplayOf(SDL_Window* sdl) {
    if (sdl == nullptr) return nullptr;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return nullptr;
    return info.info.wl.display;
}

// Ends the process for a lost connection; the thread that comes second only ends it too.
[[noreturn]] void endForLostConnection() {
    static std::atomic<bool> said{false};
    if (!said.exchange(true)) {
        std::fprintf(stderr, "The connection to the Wayland compositor was lost.\n");
        std::fflush(stdout);
    }
    _exit(1);
}

void watchConnection(struct wl_display* display, DisplayError displayError) {
    pthread_setname_np(pthread_self(), "wayland-watch");
    for (;;) {
        std::this_thread::sleep_for(watchInterval);
        if (displayError(display) != 0) endForLostConnection();
    }
}

}  // namespace

void endIfWaylandConnectionLost() {
    Window* window = firstWindow();
    struct wl_display* display = waylandDisplayOf(window != nullptr ? window->sdl : nullptr);
    const DisplayError displayError = displayErrorFunction();
    if (display == nullptr || displayError == nullptr || displayError(display) == 0) return;
    endForLostConnection();
}

void watchWaylandConnection(SDL_Window* sdl) {
    static bool watching = false;
    if (watching) return;
    struct wl_display* display = waylandDisplayOf(sdl);
    const DisplayError displayError = displayErrorFunction();
    if (display == nullptr || displayError == nullptr) return;
    try {
        std::thread(watchConnection, display, displayError).detach();
        watching = true;
    } catch (const std::system_error&) {
        // Without the thread a loss is still found by the event pump, only not inside SDL's waits.
    }
}

}  // namespace platform::detail

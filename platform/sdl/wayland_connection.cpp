// A lost Wayland connection. SDL's Wayland driver meets it in its event pump and turns it into a quit event,
// the same event a session's end sends; taken as a close, a program whose compositor died would end with
// status 0, as if the user had closed it. The connection's own error tells the two apart: a program that lost
// its display ends with status 1, as it does when its X connection is lost. libwayland-client is the one SDL
// has loaded; it is looked up, not linked, so that a program built here runs where SDL has no Wayland.

#include "platform/sdl/handles.h"

#include <SDL_syswm.h>

#include <cstdio>

#include <dlfcn.h>
#include <unistd.h>

namespace platform::detail {
namespace {

using DisplayError = int (*)(struct wl_display*);

DisplayError displayErrorFunction() {
    void* library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (library == nullptr) return nullptr;
    auto function = reinterpret_cast<DisplayError>(dlsym(library, "wl_display_get_error"));
    dlclose(library);  // SDL's own reference keeps it loaded
    return function;
}

}  // namespace

void endIfWaylandConnectionLost() {
    Window* window = firstWindow();
    if (window == nullptr || window->sdl == nullptr) return;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdl, &info) || info.subsystem != SDL_SYSWM_WAYLAND) return;
    const DisplayError displayError = displayErrorFunction();
    if (displayError == nullptr || info.info.wl.display == nullptr || displayError(info.info.wl.display) == 0) return;
    std::fprintf(stderr, "The connection to the Wayland compositor was lost.\n");
    std::fflush(stdout);
    _exit(1);
}

}  // namespace platform::detail

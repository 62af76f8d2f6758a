// The X screen's mode through RandR, on a connection of the layer's own: applied when a full-screen mode is
// granted, and given back on every way out of the process, as Win32 undoes a CDS_FULLSCREEN change when its
// process ends, however it ends. The program gives it back itself on a restore, at exit() (a fatal failure of
// the effect host, or a return from WinMain) and when its X connection is lost (this connection is a second
// client, so it outlives the program's own one, for example when the window is killed with xkill). For the
// ends no code of the program can see (a fatal signal, SIGKILL) the guardian process gives it back
// (screen_guardian.h). No signal handler is installed here: Xlib and malloc are not safe in one.
// Only this program's own change is given back: when the screen no longer shows the mode set here, another
// program or the user has set one since, and it stays.

#include "platform/platform_state.h"
#include "platform/screen_guardian.h"
#include "platform/screen_setting_x11.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <cstdlib>

namespace platform::detail {
namespace {

Display* connection = nullptr;
bool changed = false;
ScreenSetting original;  // the screen before the first change
ScreenSetting applied;   // what this program set
bool guardsInstalled = false;
bool restoring = false;
XIOErrorHandler previousIoErrorHandler = nullptr;

bool openConnection() {
    if (connection != nullptr) return true;
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return false;
    if (!screenHasRandr(connection)) {
        XCloseDisplay(connection);
        connection = nullptr;
        return false;
    }
    return true;
}

void restoreAtExit() { restoreScreenMode(); }

// The program's own connection is gone: Xlib ends the process from this handler. The mode goes back first.
int restoreOnLostConnection(Display* lost) {
    if (lost != connection) restoreScreenMode();
    if (previousIoErrorHandler != nullptr) return previousIoErrorHandler(lost);
    std::exit(1);
}

void installGuards() {
    if (guardsInstalled) return;
    guardsInstalled = true;
    std::atexit(restoreAtExit);
    previousIoErrorHandler = XSetIOErrorHandler(restoreOnLostConnection);
}

// The mode `width` × `height` on the output, or None.
RRMode findMode(XRRScreenResources* resources, RROutput output, int width, int height) {
    XRROutputInfo* info = XRRGetOutputInfo(connection, resources, output);
    RRMode mode = None;
    for (int i = 0; info != nullptr && i < info->nmode && mode == None; ++i)
        for (int j = 0; j < resources->nmode; ++j)
            if (resources->modes[j].id == info->modes[i] && static_cast<int>(resources->modes[j].width) == width &&
                static_cast<int>(resources->modes[j].height) == height)
                mode = info->modes[i];
    if (info != nullptr) XRRFreeOutputInfo(info);
    return mode;
}

ScreenModeResult changeTo(XRRScreenResources* resources, const ScreenSetting& current, RRMode mode, int width,
                          int height) {
    ScreenSetting wanted = current;
    wanted.mode = mode;
    wanted.x = 0;
    wanted.y = 0;
    wanted.width = width;
    wanted.height = height;
    // The physical size stays in proportion, so that the resolution the screen reports stays alike.
    wanted.widthMm = current.width > 0 ? current.widthMm * width / current.width : current.widthMm;
    wanted.heightMm = current.height > 0 ? current.heightMm * height / current.height : current.heightMm;
    if (screenShowsSetting(connection, wanted)) return ScreenModeResult::Applied;  // nothing to change, or own

    // The guardian learns of the change before it is made, so that no moment is left in which the program
    // could end with the mode changed and nobody to give it back.
    const ScreenSetting before = changed ? original : current;
    if (!startScreenGuardian() || !armScreenGuardian(before, wanted)) return ScreenModeResult::Failed;
    installGuards();
    original = before;
    applied = wanted;
    changed = true;
    if (applyScreenSetting(connection, resources, wanted)) return ScreenModeResult::Applied;
    // Refused half-way: back to the screen as it was, whatever of the change the server took.
    if (XRRScreenResources* now = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection))) {
        applyScreenSetting(connection, now, original);
        XRRFreeScreenResources(now);
    }
    changed = false;
    disarmScreenGuardian();
    return ScreenModeResult::Failed;
}

}  // namespace

ScreenModeResult applyScreenMode(int width, int height) {
    if (!openConnection()) return ScreenModeResult::Unavailable;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    if (resources == nullptr) return ScreenModeResult::Failed;
    ScreenSetting current;
    RROutput output = None;
    ScreenModeResult result = ScreenModeResult::Failed;
    if (readScreenSetting(connection, resources, &current, &output)) {
        const RRMode mode = findMode(resources, output, width, height);
        result = mode == None ? ScreenModeResult::NoSuchMode : changeTo(resources, current, mode, width, height);
    }
    XRRFreeScreenResources(resources);
    return result;
}

void restoreScreenMode() {
    if (!changed || connection == nullptr || restoring) return;
    restoring = true;
    restoreScreenSetting(connection, applied, original);
    changed = false;
    disarmScreenGuardian();
    restoring = false;
}

bool screenModeChanged() { return changed; }

void markFullScreenWindow(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Display* display = info.info.x11.display;
    Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    Atom fullScreen = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    XChangeProperty(display, info.info.x11.window, state, XA_ATOM, 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&fullScreen), 1);
    XFlush(display);
}

}  // namespace platform::detail

namespace platform {
bool screenSize(int* width, int* height) {
    if (!detail::openConnection()) return false;
    ::Window root = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(detail::connection, DefaultRootWindow(detail::connection), &root, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
    return true;
}
}  // namespace platform

// The X screen's mode through RandR, on a connection of the layer's own: applied when a full-screen mode is
// granted, and given back on every way out of the process, as Win32 undoes a CDS_FULLSCREEN change when its
// process ends, however it ends. The program gives it back itself on a restore, at exit() (a fatal failure of
// the effect host, or a return from WinMain) and when its X connection is lost (this connection is a second
// client, so it outlives the program's own one, for example when the window is killed with xkill). For the
// ends no code of the program can see (a fatal signal, SIGKILL) the guardian process gives it back
// (screen_guardian.h). No signal handler is installed here: Xlib and malloc are not safe in one.
// Only this program's own change is given back: RandR records the time of every CRTC change, and when the
// screen's last change is not one made here, another program or the user has set a mode since, and it stays,
// even one equal to this program's.

#include "platform/sdl/handles.h"
#include "platform/sdl/x11/screen_guardian.h"
#include "platform/sdl/x11/screen_setting.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <unistd.h>

namespace platform::detail {
namespace {

Display* connection = nullptr;
::Window clockWindow = None;  // tells the server's time (screen_setting.h)
bool changed = false;
ScreenSetting original;  // the screen before the first change
// This program's own changes of the screen: the state it found, its change, its restore. The guardian knows
// each before it reaches the screen.
ChangeMark own[maxOwnChanges];
int ownCount = 0;
bool guardsInstalled = false;
bool restoring = false;

bool openConnection() {
    if (connection != nullptr) return true;
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return false;
    if (!screenHasRandr(connection)) {
        XCloseDisplay(connection);
        connection = nullptr;
        return false;
    }
    clockWindow = createClockWindow(connection);
    return true;
}

void restoreAtExit() { restoreScreenMode(); }

// The program's own connection is gone: the process ends from this handler, with status 1, the mode given
// back first. Every thread that uses the connection (the main one, the presenting thread in its swap) meets
// the loss and comes here: only the first goes on, the others wait for the end. The end is _exit: exit()
// would run the static destructors and the atexit handlers while those other threads still draw, swap and
// free (a double free after a lost connection in full screen came from that), and a second thread's exit()
// would run them twice.
int restoreOnLostConnection(Display* lost) {
    static std::atomic_flag ending = ATOMIC_FLAG_INIT;
    if (ending.test_and_set()) {
        for (;;) pause();
    }
    if (lost != connection) restoreScreenMode();
    std::fprintf(stderr, "The connection to the X server %s was lost.\n", DisplayString(lost));
    std::fflush(stdout);
    _exit(1);
}

void installGuards() {
    if (guardsInstalled) return;
    guardsInstalled = true;
    std::atexit(restoreAtExit);
    handleLostConnection();
}

// One more change of this program's: the guardian learns of it before it is applied, so that no moment is
// left in which the program could end with its change on the screen and nobody to give it back. The first
// entry (the state found) is kept when the list is full.
bool announceOwnChange(const ChangeMark& mark) {
    if (ownCount == maxOwnChanges) {
        for (int i = 1; i + 1 < maxOwnChanges; ++i) own[i] = own[i + 1];
        --ownCount;
    }
    own[ownCount++] = mark;
    if (armScreenGuardian(original, own, ownCount)) return true;
    --ownCount;
    return false;
}

void announceRestore(const ChangeMark& mark) { announceOwnChange(mark); }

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

// The screen's setting with the CRTC switched to `width` × `height`; true when the screen must change for it.
// Otherwise `settled` holds the answer: NoSuchMode, Failed, or Applied when the screen shows that setting
// already (set by this program or another one: nothing to change).
bool wantedSetting(int width, int height, ScreenSetting* current, ScreenSetting* wanted, ScreenModeResult* settled) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    *settled = ScreenModeResult::Failed;
    if (resources == nullptr) return false;
    RROutput output = None;
    bool needed = false;
    if (readScreenSetting(connection, resources, current, &output)) {
        const RRMode mode = findMode(resources, output, width, height);
        if (mode == None) *settled = ScreenModeResult::NoSuchMode;
        needed = mode != None;
        *wanted = *current;
        wanted->mode = mode;
        wanted->x = 0;
        wanted->y = 0;
        wanted->width = width;
        wanted->height = height;
        // The physical size stays in proportion, so that the resolution the screen reports stays alike.
        wanted->widthMm = current->width > 0 ? current->widthMm * width / current->width : current->widthMm;
        wanted->heightMm = current->height > 0 ? current->heightMm * height / current->height : current->heightMm;
    }
    XRRFreeScreenResources(resources);
    if (needed && screenShowsSetting(connection, *wanted)) {
        *settled = ScreenModeResult::Applied;
        needed = false;
    }
    return needed;
}

// The change itself, while this connection holds the server: nobody else's change can come between what is
// read here and what is set, and the change carries a time that is this program's alone.
// `guardianLost`: the guardian was gone when it was to learn of the change, so nothing was changed.
ScreenModeResult changeHoldingTheServer(int width, int height, bool* guardianLost) {
    ScreenSetting current, wanted;
    ScreenModeResult settled = ScreenModeResult::Failed;
    if (!wantedSetting(width, height, &current, &wanted, &settled)) return settled;
    ChangeMark last;
    if (!readChangeMark(connection, current.crtc, &last)) return ScreenModeResult::Failed;
    const Time stamp = serverTimeAfter(connection, clockWindow, last.timestamp);
    XRRScreenResources* resources =
        stamp != 0 ? XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection)) : nullptr;
    if (resources == nullptr) return ScreenModeResult::Failed;
    if (!changed) {
        original = current;
        own[0] = changeMark(current, last.timestamp);
        ownCount = 1;
    }
    ScreenModeResult result = ScreenModeResult::Failed;
    if (announceOwnChange(changeMark(wanted, stamp))) {
        installGuards();
        changed = true;
        if (applyScreenSetting(connection, resources, wanted, stamp)) {
            result = ScreenModeResult::Applied;
        } else {
            // Refused half-way: back to the screen as it was, whatever of the change the server took.
            const Time back = serverTimeAfter(connection, clockWindow, stamp);
            XRRScreenResources* now = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
            if (back != 0 && now != nullptr) {
                announceOwnChange(changeMark(original, back));
                applyScreenSetting(connection, now, original, back);
            }
            if (now != nullptr) XRRFreeScreenResources(now);
            changed = false;
            ownCount = 0;
            disarmScreenGuardian();
        }
        // Nobody's later change may carry this change's time.
        serverTimeAfter(connection, clockWindow, stamp);
    } else {
        *guardianLost = true;
    }
    XRRFreeScreenResources(resources);
    return result;
}

}  // namespace

void handleLostConnection() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    XSetIOErrorHandler(restoreOnLostConnection);
}

ScreenModeResult applyScreenMode(int width, int height) {
    if (!openConnection()) return ScreenModeResult::Unavailable;
    // A first look without holding the server: a mode the screen lacks or shows already needs no guardian.
    ScreenSetting current, wanted;
    ScreenModeResult settled = ScreenModeResult::Failed;
    if (!wantedSetting(width, height, &current, &wanted, &settled)) return settled;
    // The guardian is started before the server is held: it opens a connection of its own. One gone in the
    // moment between is started anew.
    ScreenModeResult result = ScreenModeResult::Failed;
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!startScreenGuardian()) return ScreenModeResult::Failed;
        bool guardianLost = false;
        XGrabServer(connection);
        result = changeHoldingTheServer(width, height, &guardianLost);
        XUngrabServer(connection);
        XSync(connection, False);
        if (!guardianLost) break;
    }
    return result;
}

void restoreScreenMode() {
    if (!changed || connection == nullptr || restoring) return;
    restoring = true;
    restoreOwnSetting(connection, clockWindow, original, own, ownCount, announceRestore);
    changed = false;
    ownCount = 0;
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

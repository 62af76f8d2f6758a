// The X screen's mode through RandR, on a connection of the layer's own: applied when a full-screen mode is
// granted, and given back on every way out of the process, as Win32 undoes a CDS_FULLSCREEN change when its
// process ends, however it ends. The program gives it back itself on a restore, at exit() (a fatal failure of
// the effect host, or a return from WinMain) and when its X connection is lost (this connection is a second
// client, so it outlives the program's own one, for example when the window is killed with xkill). For the
// ends no code of the program can see (a fatal signal, SIGKILL) the guardian processes give it back
// (screen_guardian.h). No signal handler is installed here: Xlib and malloc are not safe in one.
// Only the CRTC that shows the program's last window changes (the output it was on; other outputs keep
// their modes), to the mode of the asked size in that CRTC's rotation, and the screen takes the size all
// CRTCs need. Only this program's own change is given back: the server's events tell whether anyone else
// changed that CRTC since (screen_setting.h), and a change there by another program or the user stays, even
// one equal to this program's; a change of another output does not count.

#include "platform/sdl/handles.h"
#include "platform/sdl/x11/screen_guardian.h"
#include "platform/sdl/x11/screen_setting.h"

#include <SDL_syswm.h>
#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace platform::detail {
namespace {

Display* connection = nullptr;
CrtcOwnership ownership;
bool changed = false;
ScreenSetting original;    // the CRTC and screen before the first change
ScreenSetting lastChange;  // what this program's last change set
bool guardsInstalled = false;
bool restoring = false;
// Where the program's last window was: its centre chooses the output that full screen changes.
bool hasWindowCentre = false;
int windowCentreX = 0, windowCentreY = 0;
// The CRTC that the full-screen window covers, and the part of the screen it showed when it was granted.
RRCrtc areaCrtc = None;

bool openConnection() {
    if (connection != nullptr) return true;
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return false;
    if (!screenHasRandr(connection) || !watchOwnership(connection, &ownership.randrEventBase)) {
        XCloseDisplay(connection);
        connection = nullptr;
        return false;
    }
    ownershipMarks(connection, static_cast<long>(getpid()), &ownership.begin, &ownership.end);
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

// The mode `width` × `height` that every output of the CRTC lists, or None.
RRMode findMode(XRRScreenResources* resources, const ScreenSetting& setting, int width, int height) {
    RRMode found = None;
    for (int o = 0; o < setting.outputCount; ++o) {
        XRROutputInfo* info = XRRGetOutputInfo(connection, resources, setting.outputs[o]);
        RRMode mode = None;
        for (int i = 0; info != nullptr && i < info->nmode && mode == None; ++i)
            for (int j = 0; j < resources->nmode; ++j)
                if (resources->modes[j].id == info->modes[i] && static_cast<int>(resources->modes[j].width) == width &&
                    static_cast<int>(resources->modes[j].height) == height &&
                    (found == None || found == info->modes[i]))
                    mode = info->modes[i];
        if (info != nullptr) XRRFreeOutputInfo(info);
        if (mode == None) return None;
        found = mode;
    }
    return found;
}

// The CRTC's setting with the mode `width` × `height`, and the screen's size that all CRTCs then need; true
// when the screen must change for it. Otherwise `settled` holds the answer: NoSuchMode, Failed, or Applied
// when the CRTC shows that setting already (set by this program or another one: nothing to change).
bool wantedSetting(XRRScreenResources* resources, int width, int height, ScreenSetting* current, ScreenSetting* wanted,
                   ScreenModeResult* settled) {
    *settled = ScreenModeResult::Failed;
    RROutput output = None;
    if (!readScreenSetting(connection, resources, hasWindowCentre, windowCentreX, windowCentreY, current, &output))
        return false;
    const RRMode mode = findMode(resources, *current, width, height);
    if (mode == None) {
        *settled = ScreenModeResult::NoSuchMode;
        return false;
    }
    *wanted = *current;
    wanted->mode = mode;
    neededScreenSize(connection, resources, wanted, current->width, current->height, current->widthMm,
                     current->heightMm);
    if (crtcShowsSetting(connection, *wanted)) {
        *settled = ScreenModeResult::Applied;
        areaCrtc = current->crtc;
        return false;
    }
    return true;
}

// One attempt at the change, between this program's marks. The server refuses it when anyone changed the
// screen since it was read (RandR's last-set time); `conflict` then tells to read again and retry.
ScreenModeResult changeOnce(int width, int height, bool* conflict, bool* guardianLost) {
    noteQueuedOwnershipEvents(connection, &ownership);
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    if (resources == nullptr) return ScreenModeResult::Failed;
    ScreenSetting current, wanted;
    ScreenModeResult result = ScreenModeResult::Failed;
    if (!wantedSetting(resources, width, height, &current, &wanted, &result)) {
        XRRFreeScreenResources(resources);
        return result;
    }
    if (!changed) {
        original = current;
        ownership.crtc = current.crtc;
    }
    // The guardians learn of the change before it is made, so that no moment is left in which the program
    // could end with its change on the screen and nobody to give it back.
    if (!armScreenGuardian(original, wanted)) {
        *guardianLost = true;
        XRRFreeScreenResources(resources);
        return ScreenModeResult::Failed;
    }
    installGuards();
    changed = true;
    lastChange = wanted;
    if (shouldFail(platform::Step::ScreenSizeRefused)) {
        // A size the server must refuse (smaller than the CRTC it shows): a real error on the real request.
        wanted.width = 1;
        wanted.height = 1;
    }
    markOwnChange(connection, ownership.begin);
    const bool applied = applyScreenSetting(connection, resources, wanted, resources->timestamp);
    markOwnChange(connection, ownership.end);
    XRRFreeScreenResources(resources);
    noteQueuedOwnershipEvents(connection, &ownership);
    if (applied) {
        areaCrtc = current.crtc;
        return ScreenModeResult::Applied;
    }
    // Refused: back to the screen as it was, whatever of the change the server took. Nothing taken and
    // nothing else changed is a conflict with someone else's change: read again.
    *conflict = crtcShowsSetting(connection, original);
    if (!*conflict) restoreOwnSetting(connection, &ownership, original, lastChange, false);
    changed = false;
    disarmScreenGuardian();
    return ScreenModeResult::Failed;
}

}  // namespace

void noteWindowCentre(int x, int y) {
    hasWindowCentre = true;
    windowCentreX = x;
    windowCentreY = y;
}

bool fullscreenArea(int* x, int* y, int* width, int* height) {
    if (connection == nullptr || areaCrtc == None) return false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
    if (resources == nullptr) return false;
    XRRCrtcInfo* info = XRRGetCrtcInfo(connection, resources, areaCrtc);
    ScreenSetting shown;
    bool found = false;
    if (info != nullptr && info->mode != None) {
        shown.mode = info->mode;
        shown.rotation = info->rotation;
        *x = info->x;
        *y = info->y;
        found = shownArea(resources, shown, width, height);
    }
    if (info != nullptr) XRRFreeCrtcInfo(info);
    XRRFreeScreenResources(resources);
    return found;
}

bool screenChangedSince() {
    if (connection == nullptr) return false;
    bool seen = false;
    while (XPending(connection) > 0) {
        XEvent event;
        XNextEvent(connection, &event);
        seen = noteOwnershipEvent(&ownership, event) || seen;
    }
    return seen;
}

void handleLostConnection() {
    static bool installed = false;
    if (installed) return;
    installed = true;
    XSetIOErrorHandler(restoreOnLostConnection);
}

ScreenModeResult applyScreenMode(int width, int height) {
    if (!openConnection()) return ScreenModeResult::Unavailable;
    areaCrtc = None;
    // A first look: a mode the screen lacks or shows already needs no guardian.
    noteQueuedOwnershipEvents(connection, &ownership);
    {
        XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, DefaultRootWindow(connection));
        if (resources == nullptr) return ScreenModeResult::Failed;
        ScreenSetting current, wanted;
        ScreenModeResult settled = ScreenModeResult::Failed;
        const bool needed = wantedSetting(resources, width, height, &current, &wanted, &settled);
        XRRFreeScreenResources(resources);
        if (!needed) return settled;
    }
    // One guardian gone in the moment between its start and its arm is started anew; a change that met
    // someone else's is tried again on what the screen shows then.
    ScreenModeResult result = ScreenModeResult::Failed;
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (!startScreenGuardian()) return ScreenModeResult::Failed;
        bool conflict = false, guardianLost = false;
        result = changeOnce(width, height, &conflict, &guardianLost);
        if (result == ScreenModeResult::Applied || (!conflict && !guardianLost)) break;
    }
    return result;
}

void restoreScreenMode() {
    if (!changed || connection == nullptr || restoring) return;
    restoring = true;
    restoreOwnSetting(connection, &ownership, original, lastChange, false);
    changed = false;
    areaCrtc = None;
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

bool screenPhysicalSize(int* widthMm, int* heightMm) {
    if (!detail::openConnection()) return false;
    detail::noteQueuedOwnershipEvents(detail::connection, &detail::ownership);
    *widthMm = DisplayWidthMM(detail::connection, DefaultScreen(detail::connection));
    *heightMm = DisplayHeightMM(detail::connection, DefaultScreen(detail::connection));
    return true;
}

std::vector<ScreenArea> screenAreas() {
    std::vector<ScreenArea> areas;
    if (!detail::openConnection()) return areas;
    XRRScreenResources* resources =
        XRRGetScreenResourcesCurrent(detail::connection, DefaultRootWindow(detail::connection));
    for (int i = 0; resources != nullptr && i < resources->ncrtc; ++i) {
        XRRCrtcInfo* info = XRRGetCrtcInfo(detail::connection, resources, resources->crtcs[i]);
        if (info != nullptr && info->mode != None)
            areas.push_back({info->x, info->y, static_cast<int>(info->width), static_cast<int>(info->height)});
        if (info != nullptr) XRRFreeCrtcInfo(info);
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    std::sort(areas.begin(), areas.end(),
              [](const ScreenArea& a, const ScreenArea& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; });
    return areas;
}
}  // namespace platform

// The X screen's mode through RandR, on a connection of the layer's own: applied when a full-screen mode is
// granted, and given back on every way out of the process, as Win32 undoes a CDS_FULLSCREEN change when its
// process ends, however it ends: the restore of a close, exit() (a fatal failure of the effect host, or a
// return from WinMain), a fatal signal, and the loss of the program's X connection (the connection here is a
// second client, so it outlives the program's own one, for example when the window is killed with xkill).

#include "platform/platform_state.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace platform::detail {
namespace {

struct CrtcSetting {
    RRMode mode = None;
    int x = 0;
    int y = 0;
    Rotation rotation = RR_Rotate_0;
    std::vector<RROutput> outputs;
};

struct ScreenSetting {
    int width = 0;
    int height = 0;
    int widthMm = 0;
    int heightMm = 0;
    RRCrtc crtc = None;
    CrtcSetting crtcSetting;
};

Display* connection = nullptr;
::Window root = None;
bool changed = false;
ScreenSetting original;
bool guardsInstalled = false;
XIOErrorHandler previousIoErrorHandler = nullptr;
volatile std::sig_atomic_t restoring = 0;
int requestErrors = 0;

int countRequestError(Display*, XErrorEvent*) {
    ++requestErrors;
    return 0;
}

// The root window's size now; Xlib's cached screen size does not follow RandR changes on this connection.
void currentScreenSize(int* width, int* height) {
    ::Window ignoredRoot = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(connection, root, &ignoredRoot, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

bool openConnection() {
    if (connection != nullptr) return true;
    connection = XOpenDisplay(nullptr);
    if (connection == nullptr) return false;
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    if (!XRRQueryExtension(connection, &eventBase, &errorBase) || !XRRQueryVersion(connection, &major, &minor) ||
        major < 1 || (major == 1 && minor < 2)) {
        XCloseDisplay(connection);
        connection = nullptr;
        return false;
    }
    root = DefaultRootWindow(connection);
    return true;
}

// The CRTC that shows the screen: that of the primary output, or of the first connected output with one.
bool readScreen(XRRScreenResources* resources, ScreenSetting* screen, RROutput* output) {
    RROutput primary = XRRGetOutputPrimary(connection, root);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < resources->noutput; ++i) {
            if (pass == 0 && resources->outputs[i] != primary) continue;
            XRROutputInfo* info = XRRGetOutputInfo(connection, resources, resources->outputs[i]);
            if (info == nullptr) continue;
            const bool usable = info->connection == RR_Connected && info->crtc != None;
            const RRCrtc crtc = info->crtc;
            XRRFreeOutputInfo(info);
            if (!usable) continue;
            XRRCrtcInfo* crtcInfo = XRRGetCrtcInfo(connection, resources, crtc);
            if (crtcInfo == nullptr) continue;
            screen->crtc = crtc;
            screen->crtcSetting.mode = crtcInfo->mode;
            screen->crtcSetting.x = crtcInfo->x;
            screen->crtcSetting.y = crtcInfo->y;
            screen->crtcSetting.rotation = crtcInfo->rotation;
            screen->crtcSetting.outputs.assign(crtcInfo->outputs, crtcInfo->outputs + crtcInfo->noutput);
            XRRFreeCrtcInfo(crtcInfo);
            *output = resources->outputs[i];
            const int number = DefaultScreen(connection);
            currentScreenSize(&screen->width, &screen->height);
            screen->widthMm = DisplayWidthMM(connection, number);
            screen->heightMm = DisplayHeightMM(connection, number);
            return true;
        }
    }
    return false;
}

// Sets the CRTC and the screen size in the order that keeps the CRTC inside the screen at every moment.
bool setScreen(XRRScreenResources* resources, const ScreenSetting& wanted, int currentWidth, int currentHeight) {
    const XErrorHandler previous = XSetErrorHandler(countRequestError);
    requestErrors = 0;
    const bool growing = wanted.width > currentWidth || wanted.height > currentHeight;
    if (growing) XRRSetScreenSize(connection, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    const CrtcSetting& crtc = wanted.crtcSetting;
    const Status status =
        XRRSetCrtcConfig(connection, resources, wanted.crtc, CurrentTime, crtc.x, crtc.y, crtc.mode, crtc.rotation,
                         const_cast<RROutput*>(crtc.outputs.data()), static_cast<int>(crtc.outputs.size()));
    if (!growing && status == RRSetConfigSuccess)
        XRRSetScreenSize(connection, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    XSync(connection, False);
    XSetErrorHandler(previous);
    return status == RRSetConfigSuccess && requestErrors == 0;
}

void restoreAtExit() { restoreScreenMode(); }

void restoreOnFatalSignal(int number) {
    restoreScreenMode();
    std::signal(number, SIG_DFL);
    std::raise(number);
}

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
    for (int number : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) {
        struct sigaction action {};
        action.sa_handler = restoreOnFatalSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESETHAND;
        struct sigaction previous {};
        if (sigaction(number, nullptr, &previous) == 0 && previous.sa_handler == SIG_DFL)
            sigaction(number, &action, nullptr);
    }
    previousIoErrorHandler = XSetIOErrorHandler(restoreOnLostConnection);
}

}  // namespace

ScreenModeResult applyScreenMode(int width, int height) {
    if (!openConnection()) return ScreenModeResult::Unavailable;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, root);
    if (resources == nullptr) return ScreenModeResult::Failed;
    ScreenSetting current;
    RROutput output = None;
    ScreenModeResult result = ScreenModeResult::Failed;
    if (readScreen(resources, &current, &output)) {
        XRROutputInfo* info = XRRGetOutputInfo(connection, resources, output);
        RRMode mode = None;
        for (int i = 0; info != nullptr && i < info->nmode && mode == None; ++i)
            for (int j = 0; j < resources->nmode; ++j)
                if (resources->modes[j].id == info->modes[i] && static_cast<int>(resources->modes[j].width) == width &&
                    static_cast<int>(resources->modes[j].height) == height)
                    mode = info->modes[i];
        if (info != nullptr) XRRFreeOutputInfo(info);
        if (mode == None) {
            result = ScreenModeResult::NoSuchMode;
        } else {
            if (!changed) original = current;
            installGuards();
            ScreenSetting wanted = current;
            wanted.crtcSetting.mode = mode;
            wanted.crtcSetting.x = 0;
            wanted.crtcSetting.y = 0;
            wanted.width = width;
            wanted.height = height;
            // The physical size stays in proportion, so that the resolution the screen reports stays alike.
            wanted.widthMm = current.width > 0 ? current.widthMm * width / current.width : current.widthMm;
            wanted.heightMm = current.height > 0 ? current.heightMm * height / current.height : current.heightMm;
            changed = true;
            result = setScreen(resources, wanted, current.width, current.height) ? ScreenModeResult::Applied
                                                                                 : ScreenModeResult::Failed;
            if (result != ScreenModeResult::Applied) restoreScreenMode();
        }
    }
    XRRFreeScreenResources(resources);
    return result;
}

void restoreScreenMode() {
    if (!changed || connection == nullptr || restoring) return;
    restoring = 1;
    if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(connection, root)) {
        int width = 0, height = 0;
        currentScreenSize(&width, &height);
        setScreen(resources, original, width, height);
        XRRFreeScreenResources(resources);
    }
    changed = false;
    restoring = 0;
}

bool screenModeChanged() { return changed; }

}  // namespace platform::detail

namespace platform {
bool screenSize(int* width, int* height) {
    if (!detail::openConnection()) return false;
    detail::currentScreenSize(width, height);
    return true;
}
}  // namespace platform

// One screen's RandR setting read, compared and set on a given X connection (screen_setting.h).

#include "platform/sdl/x11/screen_setting.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <cstdint>

namespace platform::detail {
namespace {

int requestErrors = 0;

bool sameChange(const ChangeMark& a, const ChangeMark& b) {
    return a.timestamp == b.timestamp && a.mode == b.mode && a.x == b.x && a.y == b.y && a.rotation == b.rotation;
}

int countRequestError(Display*, XErrorEvent*) {
    ++requestErrors;
    return 0;
}

// The root window's size now; Xlib's cached screen size does not follow RandR changes.
void currentScreenSize(Display* display, int* width, int* height) {
    ::Window ignoredRoot = None;
    int x = 0, y = 0;
    unsigned w = 0, h = 0, border = 0, depth = 0;
    XGetGeometry(display, DefaultRootWindow(display), &ignoredRoot, &x, &y, &w, &h, &border, &depth);
    *width = static_cast<int>(w);
    *height = static_cast<int>(h);
}

bool readCrtc(Display* display, XRRScreenResources* resources, RRCrtc crtc, ScreenSetting* setting) {
    XRRCrtcInfo* info = XRRGetCrtcInfo(display, resources, crtc);
    if (info == nullptr) return false;
    const bool fits = info->noutput <= ScreenSetting::maxOutputs;
    if (fits) {
        setting->crtc = crtc;
        setting->mode = info->mode;
        setting->x = info->x;
        setting->y = info->y;
        setting->rotation = info->rotation;
        setting->outputCount = info->noutput;
        for (int i = 0; i < info->noutput; ++i) setting->outputs[i] = info->outputs[i];
    }
    XRRFreeCrtcInfo(info);
    return fits;
}

}  // namespace

bool screenHasRandr(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

bool readScreenSetting(Display* display, XRRScreenResources* resources, ScreenSetting* setting, RROutput* output) {
    const ::Window root = DefaultRootWindow(display);
    const RROutput primary = XRRGetOutputPrimary(display, root);
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < resources->noutput; ++i) {
            if (pass == 0 && resources->outputs[i] != primary) continue;
            XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
            if (info == nullptr) continue;
            const bool usable = info->connection == RR_Connected && info->crtc != None;
            const RRCrtc crtc = info->crtc;
            XRRFreeOutputInfo(info);
            if (!usable || !readCrtc(display, resources, crtc, setting)) continue;
            *output = resources->outputs[i];
            const int number = DefaultScreen(display);
            currentScreenSize(display, &setting->width, &setting->height);
            setting->widthMm = DisplayWidthMM(display, number);
            setting->heightMm = DisplayHeightMM(display, number);
            return true;
        }
    }
    return false;
}

bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted, Time timestamp) {
    const ::Window root = DefaultRootWindow(display);
    int currentWidth = 0, currentHeight = 0;
    currentScreenSize(display, &currentWidth, &currentHeight);
    const XErrorHandler previous = XSetErrorHandler(countRequestError);
    requestErrors = 0;
    const bool growing = wanted.width > currentWidth || wanted.height > currentHeight;
    if (growing) XRRSetScreenSize(display, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    RROutput outputs[ScreenSetting::maxOutputs];
    for (int i = 0; i < wanted.outputCount; ++i) outputs[i] = wanted.outputs[i];
    const Status status = XRRSetCrtcConfig(display, resources, wanted.crtc, timestamp, wanted.x, wanted.y, wanted.mode,
                                           wanted.rotation, outputs, wanted.outputCount);
    if (!growing && status == RRSetConfigSuccess)
        XRRSetScreenSize(display, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    XSync(display, False);
    XSetErrorHandler(previous);
    return status == RRSetConfigSuccess && requestErrors == 0;
}

bool screenShowsSetting(Display* display, const ScreenSetting& setting) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    ScreenSetting now;
    const bool read = readCrtc(display, resources, setting.crtc, &now);
    XRRFreeScreenResources(resources);
    if (!read) return false;
    currentScreenSize(display, &now.width, &now.height);
    return now.mode == setting.mode && now.x == setting.x && now.y == setting.y && now.rotation == setting.rotation &&
           now.width == setting.width && now.height == setting.height;
}

ChangeMark changeMark(const ScreenSetting& setting, Time timestamp) {
    ChangeMark mark;
    mark.timestamp = timestamp;
    mark.mode = setting.mode;
    mark.x = setting.x;
    mark.y = setting.y;
    mark.rotation = setting.rotation;
    return mark;
}

bool readChangeMark(Display* display, RRCrtc crtc, ChangeMark* mark) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    ScreenSetting now;
    const bool read = readCrtc(display, resources, crtc, &now);
    if (read) *mark = changeMark(now, resources->timestamp);
    XRRFreeScreenResources(resources);
    return read;
}

::Window createClockWindow(Display* display) {
    XSetWindowAttributes attributes{};
    attributes.event_mask = PropertyChangeMask;
    return XCreateWindow(display, DefaultRootWindow(display), -1, -1, 1, 1, 0, 0, InputOnly, CopyFromParent,
                         CWEventMask, &attributes);
}

Time serverTimeAfter(Display* display, ::Window clock, Time after) {
    const Atom tick = XInternAtom(display, "_VANTRY_SERVER_CLOCK", False);
    constexpr int attempts = 400;  // the server's clock counts milliseconds: two or three suffice
    for (int attempt = 0; attempt < attempts; ++attempt) {
        // An empty append changes nothing but still reports the property as changed, with the server's time.
        XChangeProperty(display, clock, tick, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
        XEvent event;
        XWindowEvent(display, clock, PropertyChangeMask, &event);
        // The clock wraps after 49 days: later means a positive difference.
        if (static_cast<int32_t>(static_cast<uint32_t>(event.xproperty.time) - static_cast<uint32_t>(after)) > 0)
            return event.xproperty.time;
        usleep(250);
    }
    return 0;
}

bool restoreOwnSetting(Display* display, ::Window clock, const ScreenSetting& original, const ChangeMark* own,
                       int ownCount, void (*announce)(const ChangeMark& restore)) {
    XGrabServer(display);
    ChangeMark now;
    bool ours = false;
    if (readChangeMark(display, original.crtc, &now))
        for (int i = 0; i < ownCount; ++i) ours = ours || sameChange(now, own[i]);
    // Killed before its change reached the screen, a program leaves nothing to give back.
    if (ours && screenShowsSetting(display, original)) ours = false;
    bool restored = false;
    const Time stamp = ours ? serverTimeAfter(display, clock, now.timestamp) : 0;
    XRRScreenResources* resources =
        stamp != 0 ? XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display)) : nullptr;
    if (resources != nullptr) {
        if (announce != nullptr) announce(changeMark(original, stamp));
        restored = applyScreenSetting(display, resources, original, stamp);
        XRRFreeScreenResources(resources);
        serverTimeAfter(display, clock, stamp);
    }
    XUngrabServer(display);
    XSync(display, False);
    return restored;
}

}  // namespace platform::detail

// One screen's RandR setting read, compared and set on a given X connection (screen_setting_x11.h).

#include "platform/screen_setting_x11.h"

namespace platform::detail {
namespace {

// At file scope because Xlib hands an error handler no caller data; applyScreenSetting zeroes it
// before sending its requests.
int requestErrors = 0;

// Xlib's default error handler ends the process; with this one in place a refused request is only
// counted, and applyScreenSetting turns the count into a false result.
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

// Fills everything but the four size fields, which belong to the screen and not to the CRTC. A
// CRTC with more than maxOutputs outputs is refused before anything is written, so `setting` is
// then left as it was.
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
    // Version 1.1 is refused; 1.2 and 2.0 pass.
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

bool readScreenSetting(Display* display, XRRScreenResources* resources, ScreenSetting* setting, RROutput* output) {
    const ::Window root = DefaultRootWindow(display);
    const RROutput primary = XRRGetOutputPrimary(display, root);
    // The first pass takes the primary output alone, the second any output in the server's order.
    // With no primary set, the first pass matches nothing.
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

bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted) {
    const ::Window root = DefaultRootWindow(display);
    int currentWidth = 0, currentHeight = 0;
    currentScreenSize(display, &currentWidth, &currentHeight);
    // The handler is process-wide, so the caller's is put back before returning.
    const XErrorHandler previous = XSetErrorHandler(countRequestError);
    requestErrors = 0;
    // From 800x600 to 1920x1080 the screen grows first, then the CRTC takes the larger mode; on
    // the way back the CRTC shrinks first, then the screen.
    const bool growing = wanted.width > currentWidth || wanted.height > currentHeight;
    if (growing) XRRSetScreenSize(display, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    // XRRSetCrtcConfig takes a non-const array, and `wanted` is const.
    RROutput outputs[ScreenSetting::maxOutputs];
    for (int i = 0; i < wanted.outputCount; ++i) outputs[i] = wanted.outputs[i];
    const Status status = XRRSetCrtcConfig(display, resources, wanted.crtc, CurrentTime, wanted.x, wanted.y,
                                           wanted.mode, wanted.rotation, outputs, wanted.outputCount);
    // After a refused CRTC change the old, larger mode is still shown, so the screen must keep its
    // size.
    if (!growing && status == RRSetConfigSuccess)
        XRRSetScreenSize(display, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    // Errors arrive asynchronously: without this wait, one from XRRSetScreenSize could reach the
    // previous handler and go uncounted.
    XSync(display, False);
    XSetErrorHandler(previous);
    // The CRTC request answers with a status, while the size request has no reply and fails only
    // through an X error, so both are checked.
    return status == RRSetConfigSuccess && requestErrors == 0;
}

bool screenShowsSetting(Display* display, const ScreenSetting& setting) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    ScreenSetting now;
    const bool read = readCrtc(display, resources, setting.crtc, &now);
    XRRFreeScreenResources(resources);
    if (!read) return false;
    // readCrtc left the size at 0, so it is filled in before the comparison.
    currentScreenSize(display, &now.width, &now.height);
    return now.mode == setting.mode && now.x == setting.x && now.y == setting.y && now.rotation == setting.rotation &&
           now.width == setting.width && now.height == setting.height;
}

bool restoreScreenSetting(Display* display, const ScreenSetting& applied, const ScreenSetting& original) {
    if (!screenShowsSetting(display, applied)) return false;
    // Read afresh, because XRRSetCrtcConfig sends the configuration timestamp held in the
    // resources and the server refuses an outdated one.
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    const bool restored = applyScreenSetting(display, resources, original);
    XRRFreeScreenResources(resources);
    return restored;
}

}  // namespace platform::detail

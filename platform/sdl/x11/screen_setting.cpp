// One CRTC's RandR setting read, compared and set on a given X connection, and its ownership
// (screen_setting.h).

#include "platform/sdl/x11/screen_setting.h"

#include <X11/Xatom.h>

#include <algorithm>
#include <cstdio>

namespace platform::detail {
namespace {

// Xlib's error handler gets no argument of the caller's, so the count passes through this
// variable: applyScreenSetting zeroes it before its requests and reads it after an XSync.
int requestErrors = 0;

// Stands in for Xlib's default handler, which prints the error and ends the process; here a
// refused request only makes applyScreenSetting return false.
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

// Fills the CRTC's part of `setting`; the screen's size fields stay as they were. A CRTC with more
// than maxOutputs outputs counts as unreadable rather than being cut short, since setting it again
// from a shortened list would turn the missing outputs off. On false, `setting` is untouched.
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

// Compares only what a CRTC shows: the screen's size and the CRTC's id are left out. Outputs are
// compared in order, so the same outputs listed differently count as another setting.
bool sameCrtcSetting(const ScreenSetting& a, const ScreenSetting& b) {
    if (a.mode != b.mode || a.x != b.x || a.y != b.y || a.rotation != b.rotation || a.outputCount != b.outputCount)
        return false;
    for (int i = 0; i < a.outputCount; ++i)
        if (a.outputs[i] != b.outputs[i]) return false;
    return true;
}

// The CRTC of the output, or None when it shows nothing.
RRCrtc crtcOfOutput(Display* display, XRRScreenResources* resources, RROutput output, bool connectedOnly) {
    XRROutputInfo* info = XRRGetOutputInfo(display, resources, output);
    if (info == nullptr) return None;
    // An output can keep its CRTC after its monitor is unplugged, so a caller that wants a live
    // monitor has to ask for `connectedOnly`.
    const RRCrtc crtc = (!connectedOnly || info->connection == RR_Connected) ? info->crtc : None;
    XRRFreeOutputInfo(info);
    return crtc;
}

// The pixel size is asked from the server, but the physical size comes from Xlib's record, which
// is current only once noteOwnershipEvent has handled the queued screen events. Callers therefore
// drain the queue first.
void fillScreen(Display* display, ScreenSetting* setting) {
    const int number = DefaultScreen(display);
    currentScreenSize(display, &setting->width, &setting->height);
    setting->widthMm = DisplayWidthMM(display, number);
    setting->heightMm = DisplayHeightMM(display, number);
}

}  // namespace

bool screenHasRandr(Display* display) {
    int eventBase = 0, errorBase = 0, major = 0, minor = 0;
    // CRTC and output requests exist from RandR 1.2 on: 1.1 is turned down, 1.2 and 2.0 pass.
    return XRRQueryExtension(display, &eventBase, &errorBase) && XRRQueryVersion(display, &major, &minor) &&
           (major > 1 || (major == 1 && minor >= 2));
}

bool shownArea(XRRScreenResources* resources, const ScreenSetting& setting, int* width, int* height) {
    for (int i = 0; i < resources->nmode; ++i) {
        if (resources->modes[i].id != setting.mode) continue;
        // `rotation` also carries reflection bits, so it is tested by mask, not by equality. A
        // 1920×1080 mode at RR_Rotate_90 covers 1080×1920 of the screen.
        const bool turned = (setting.rotation & (RR_Rotate_90 | RR_Rotate_270)) != 0;
        *width = static_cast<int>(turned ? resources->modes[i].height : resources->modes[i].width);
        *height = static_cast<int>(turned ? resources->modes[i].width : resources->modes[i].height);
        return true;
    }
    return false;
}

bool readScreenSetting(Display* display, XRRScreenResources* resources, bool hasPoint, int pointX, int pointY,
                       ScreenSetting* setting, RROutput* output) {
    RRCrtc chosen = None;
    // The CRTC that shows the point.
    for (int i = 0; hasPoint && i < resources->ncrtc && chosen == None; ++i) {
        ScreenSetting candidate;
        int width = 0, height = 0;
        if (!readCrtc(display, resources, resources->crtcs[i], &candidate) || candidate.mode == None ||
            candidate.outputCount == 0 || !shownArea(resources, candidate, &width, &height))
            continue;
        // The right and bottom edges are exclusive: with two 1920 wide CRTCs at x = 0 and x =
        // 1920, a point at x = 1920 belongs to the second only. Where CRTCs overlap, as in a
        // mirrored setup, the first in the server's list wins.
        if (pointX >= candidate.x && pointX < candidate.x + width && pointY >= candidate.y &&
            pointY < candidate.y + height)
            chosen = resources->crtcs[i];
    }
    // Else the primary output's, then the first connected output's, then any output's that shows a mode.
    const RROutput primary = XRRGetOutputPrimary(display, DefaultRootWindow(display));
    if (chosen == None && primary != None) chosen = crtcOfOutput(display, resources, primary, false);
    for (int pass = 0; pass < 2 && chosen == None; ++pass)
        for (int i = 0; i < resources->noutput && chosen == None; ++i)
            chosen = crtcOfOutput(display, resources, resources->outputs[i], pass == 0);
    // The choice is read into the caller's `setting` only here, as the search used local
    // candidates. On false `setting` may be partly filled, while `output` is not written.
    if (chosen == None || !readCrtc(display, resources, chosen, setting) || setting->mode == None ||
        setting->outputCount == 0)
        return false;
    *output = setting->outputs[0];
    fillScreen(display, setting);
    return true;
}

// Reads the CRTC part of `wanted` and writes its four size fields. The `from` values give the
// resolution to keep, so they must be one matching pair of pixel and physical sizes.
void neededScreenSize(Display* display, XRRScreenResources* resources, ScreenSetting* wanted, int fromWidth,
                      int fromHeight, int fromWidthMm, int fromHeightMm) {
    int width = 0, height = 0;
    for (int i = 0; i < resources->ncrtc; ++i) {
        ScreenSetting crtc;
        // The server still shows this CRTC's old setting, so the planned one is counted in its
        // place.
        if (resources->crtcs[i] == wanted->crtc) {
            crtc = *wanted;
        } else if (!readCrtc(display, resources, resources->crtcs[i], &crtc)) {
            continue;
        }
        int shownWidth = 0, shownHeight = 0;
        if (crtc.mode == None || !shownArea(resources, crtc, &shownWidth, &shownHeight)) continue;
        // Position counts as well as size: 1920×1080 at x = 0 beside 1280×1024 at x = 1920 needs
        // 3200×1080.
        width = std::max(width, crtc.x + shownWidth);
        height = std::max(height, crtc.y + shownHeight);
    }
    int minWidth = 0, minHeight = 0, maxWidth = 0, maxHeight = 0;
    if (XRRGetScreenSizeRange(display, DefaultRootWindow(display), &minWidth, &minHeight, &maxWidth, &maxHeight)) {
        width = std::max(width, minWidth);
        height = std::max(height, minHeight);
    }
    wanted->width = width;
    wanted->height = height;
    // Integer division rounds down: 508 mm at 1920 pixels becomes 338 mm at 1280. A zero starting
    // size keeps the physical size, which avoids a division by zero.
    wanted->widthMm = fromWidth > 0 ? fromWidthMm * width / fromWidth : fromWidthMm;
    wanted->heightMm = fromHeight > 0 ? fromHeightMm * height / fromHeight : fromHeightMm;
}

bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted, Time timestamp) {
    const ::Window root = DefaultRootWindow(display);
    int currentWidth = 0, currentHeight = 0;
    currentScreenSize(display, &currentWidth, &currentHeight);
    // The handler is process-wide. It is replaced only after currentScreenSize's round trip, so
    // that errors of earlier requests have already gone to the previous handler and are not
    // counted here.
    const XErrorHandler previous = XSetErrorHandler(countRequestError);
    requestErrors = 0;
    // A screen that grows in one direction and shrinks in the other is first made large enough for both.
    const int spanWidth = std::max(wanted.width, currentWidth);
    const int spanHeight = std::max(wanted.height, currentHeight);
    const bool growing = spanWidth != currentWidth || spanHeight != currentHeight;
    const int spanWidthMm = wanted.width > 0 ? wanted.widthMm * spanWidth / wanted.width : wanted.widthMm;
    const int spanHeightMm = wanted.height > 0 ? wanted.heightMm * spanHeight / wanted.height : wanted.heightMm;
    if (growing) XRRSetScreenSize(display, root, spanWidth, spanHeight, spanWidthMm, spanHeightMm);
    // XRRSetCrtcConfig takes a non-const array, hence the copy from the const setting.
    RROutput outputs[ScreenSetting::maxOutputs];
    for (int i = 0; i < wanted.outputCount; ++i) outputs[i] = wanted.outputs[i];
    // A stale `timestamp` comes back as a status in the reply, not as an X error, so the result
    // below needs both the status and the error count.
    const Status status = XRRSetCrtcConfig(display, resources, wanted.crtc, timestamp, wanted.x, wanted.y, wanted.mode,
                                           wanted.rotation, outputs, wanted.outputCount);
    const bool shrinking = spanWidth != wanted.width || spanHeight != wanted.height;
    // After pure growth the first request already set the final size. When the size stays the same
    // the request is still sent, because the physical size may differ. If the CRTC was refused,
    // shrinking could cut off what it still shows.
    if (status == RRSetConfigSuccess && (shrinking || !growing))
        XRRSetScreenSize(display, root, wanted.width, wanted.height, wanted.widthMm, wanted.heightMm);
    // XRRSetScreenSize has no reply, so its error may arrive later; the sync brings it in while
    // the counting handler is still installed.
    XSync(display, False);
    XSetErrorHandler(previous);
    return status == RRSetConfigSuccess && requestErrors == 0;
}

// Asks the server anew instead of using resources read earlier, so it sees changes made in
// between. A CRTC that cannot be read gives false, the same answer as one showing something else.
bool crtcShowsSetting(Display* display, const ScreenSetting& setting) {
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources == nullptr) return false;
    ScreenSetting now;
    const bool read = readCrtc(display, resources, setting.crtc, &now);
    XRRFreeScreenResources(resources);
    return read && sameCrtcSetting(now, setting);
}

// The id is part of the names, so two connections that pass the same id get the same atoms, and
// marks made on one are recognised on the other. Programs with different ids do not mix up their
// marks.
void ownershipMarks(Display* display, long programId, Atom* begin, Atom* end) {
    char name[64];
    std::snprintf(name, sizeof(name), "_VANTRY_SCREEN_CHANGE_BEGIN_%ld", programId);
    *begin = XInternAtom(display, name, False);
    std::snprintf(name, sizeof(name), "_VANTRY_SCREEN_CHANGE_END_%ld", programId);
    *end = XInternAtom(display, name, False);
}

bool watchOwnership(Display* display, int* randrEventBase) {
    int errorBase = 0;
    if (!XRRQueryExtension(display, randrEventBase, &errorBase)) return false;
    const ::Window root = DefaultRootWindow(display);
    // XSelectInput replaces this client's earlier event mask on the root window, so nothing else
    // on the same connection should rely on one.
    XSelectInput(display, root, PropertyChangeMask);
    // The screen's changes too: Xlib's record of the screen's size and physical size follows them only
    // through XRRUpdateConfiguration.
    XRRSelectInput(display, root, RRCrtcChangeNotifyMask | RRScreenChangeNotifyMask);
    // Once this returns the server has both selections, so each later change is reported. Call it
    // before the first change that has to be tracked.
    XSync(display, False);
    return true;
}

// Works as a small state machine, so events must be passed in the order they arrived. Begin, CRTC
// change, end leaves `owned` true; another change of that CRTC after the end clears it, and the
// next begin sets it again.
bool noteOwnershipEvent(CrtcOwnership* ownership, const XEvent& event) {
    if (event.type == ownership->randrEventBase + RRScreenChangeNotify) {
        // XRRUpdateConfiguration takes a non-const event, hence the copy.
        XEvent copy = event;
        XRRUpdateConfiguration(&copy);
        return true;
    }
    if (event.type == PropertyNotify) {
        if (event.xproperty.atom == ownership->begin && ownership->begin != None) {
            ownership->inChange = true;
            // Ownership starts at the mark, before it is known whether the change succeeds;
            // restoreOwnSetting therefore also checks what the screen really shows.
            ownership->owned = true;
        } else if (event.xproperty.atom == ownership->end && ownership->end != None) {
            ownership->inChange = false;
        } else {
            return false;
        }
        return true;
    }
    if (event.type != ownership->randrEventBase + RRNotify) return false;
    const auto& notify = reinterpret_cast<const XRRNotifyEvent&>(event);
    if (notify.subtype != RRNotify_CrtcChange) return false;
    const auto& change = reinterpret_cast<const XRRCrtcChangeNotifyEvent&>(event);
    // A change of another CRTC leaves `owned` alone but still returns true, which is how
    // screenChangedSince learns of it.
    if (change.crtc == ownership->crtc && !ownership->inChange) ownership->owned = false;
    return true;
}

void noteQueuedOwnershipEvents(Display* display, CrtcOwnership* ownership) {
    XSync(display, False);
    while (XPending(display) > 0) {
        XEvent event;
        XNextEvent(display, &event);
        noteOwnershipEvent(ownership, event);
    }
}

void markOwnChange(Display* display, Atom mark) {
    if (mark == None) return;
    // An empty append changes nothing but still reports the property as changed, in the server's order.
    XChangeProperty(display, DefaultRootWindow(display), mark, XA_INTEGER, 32, PropModeAppend, nullptr, 0);
}

bool restoreOwnSetting(Display* display, CrtcOwnership* ownership, const ScreenSetting& original,
                       const ScreenSetting& changed, bool holdServer) {
    // The grab has to come before the queue is drained: a change slipping in between would be
    // missed and then overwritten.
    if (holdServer) XGrabServer(display);
    noteQueuedOwnershipEvents(display, ownership);
    bool restored = false;
    XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display));
    if (resources != nullptr && ownership->owned) {
        int width = 0, height = 0;
        currentScreenSize(display, &width, &height);
        const int widthMm = DisplayWidthMM(display, DefaultScreen(display));
        const int heightMm = DisplayHeightMM(display, DefaultScreen(display));
        // The screen size goes back too, unless someone else set one since: that one stays. Either grows to
        // what the CRTCs need now.
        const bool sizeStillOurs = width == changed.width && height == changed.height;
        ScreenSetting wanted = original;
        // Counts the other CRTCs as they are now, since they may have moved or changed mode after
        // `original` was read.
        neededScreenSize(display, resources, &wanted, width, height, widthMm, heightMm);
        const int baseWidth = sizeStillOurs ? original.width : width;
        const int baseHeight = sizeStillOurs ? original.height : height;
        // With `original` at 1920×1080 and the screen still at the program's 1280×720, the box
        // fits and the original's exact physical size returns, free of rounding. If another CRTC
        // now reaches to 3200, the box is wider than 1920 and the computed size stands.
        if (wanted.width <= baseWidth && wanted.height <= baseHeight) {
            wanted.width = baseWidth;
            wanted.height = baseHeight;
            wanted.widthMm = sizeStillOurs ? original.widthMm : widthMm;
            wanted.heightMm = sizeStillOurs ? original.heightMm : heightMm;
        }
        // Killed before its change reached the screen, a program leaves nothing to give back; killed between
        // the CRTC and the screen size, it leaves the size.
        const bool shown = crtcShowsSetting(display, original) && width == wanted.width && height == wanted.height;
        if (!shown) {
            markOwnChange(display, ownership->begin);
            // CurrentTime skips the server's conflict check, as `owned` has already settled whose
            // change is showing. The marks around it keep this change from being taken for someone
            // else's.
            restored = applyScreenSetting(display, resources, wanted, CurrentTime);
            markOwnChange(display, ownership->end);
        }
    }
    if (resources != nullptr) XRRFreeScreenResources(resources);
    if (holdServer) XUngrabServer(display);
    // Its XSync also sends the ungrab, which until then may only sit in Xlib's buffer, and the
    // restore's own events are taken in between their marks.
    noteQueuedOwnershipEvents(display, ownership);
    return restored;
}

}  // namespace platform::detail

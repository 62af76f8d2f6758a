// Private to the platform layer: one CRTC's RandR setting (its mode, place, rotation and outputs) with the
// screen's size around it, read, compared and set on any X connection, and whether the CRTC still shows a
// program's own change. Shared by the program's own mode changes (screen_mode.cpp) and the guardian process
// that gives the mode back when the program is gone (screen_guardian.cpp). The records are plain data of
// fixed size, so that they can be sent to the guardian as they are.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::detail {

struct ScreenSetting {
    static constexpr int maxOutputs = 16;
    int width = 0;  // the screen's size, and its physical size
    int height = 0;
    int widthMm = 0;
    int heightMm = 0;
    RRCrtc crtc = None;
    RRMode mode = None;
    int x = 0;
    int y = 0;
    Rotation rotation = RR_Rotate_0;
    int outputCount = 0;
    RROutput outputs[maxOutputs] = {};
};

// True when the connection offers RandR 1.2 or later.
bool screenHasRandr(Display* display);

// The setting of the CRTC that shows the point (pointX, pointY) of the screen (a window's centre), when
// `hasPoint`; else, or when no CRTC shows it, of the primary output's CRTC, or of the first output's with a
// mode. `output` is the first output of that CRTC. False when no CRTC shows anything.
bool readScreenSetting(Display* display, XRRScreenResources* resources, bool hasPoint, int pointX, int pointY,
                       ScreenSetting* setting, RROutput* output);

// The part of the screen that a CRTC in `setting` shows: its mode's size, turned by a left or right rotation.
bool shownArea(XRRScreenResources* resources, const ScreenSetting& setting, int* width, int* height);

// The screen size that every CRTC needs with `crtc` set as `wanted` says (at least the server's minimum): the
// box from the screen's corner around all of them, as xrandr makes it. The physical size follows in
// proportion, so that the resolution the screen reports stays.
void neededScreenSize(Display* display, XRRScreenResources* resources, ScreenSetting* wanted, int fromWidth,
                      int fromHeight, int fromWidthMm, int fromHeightMm);

// Sets the CRTC and the screen size, in the order that keeps every CRTC inside the screen at every moment;
// true when the server took both without an error. `timestamp`: the screen's last-set time that was read
// before; the server refuses the change when anyone set anything since (CurrentTime: no such check).
bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted, Time timestamp);

// True when the CRTC shows exactly `setting` now: the same mode, position, rotation and outputs.
bool crtcShowsSetting(Display* display, const ScreenSetting& setting);

// Whether a CRTC still shows one program's own change: told by the order of the server's events. The
// program marks each of its changes with two property changes on the root window (begin, end), and every
// client that watches sees its CRTC's change notifications between them; a notification for the CRTC seen
// outside a change of the program's is anyone else's change (another program's or the user's, of that CRTC;
// a change of another CRTC is not seen here), and from then on the CRTC is not the program's to give back.
// The server's own times cannot tell this: RandR keeps one last-set time for the whole screen, and its
// notifications carry the time before the change.
struct CrtcOwnership {
    RRCrtc crtc = None;
    Atom begin = None;
    Atom end = None;
    int randrEventBase = 0;
    bool inChange = false;  // between this program's begin and end marks
    bool owned = false;     // the CRTC shows this program's own change
};

// The mark atoms of the program with this process id.
void ownershipMarks(Display* display, long programId, Atom* begin, Atom* end);
// Watches the root window's property changes and RandR's CRTC and screen notifications on this connection.
bool watchOwnership(Display* display, int* randrEventBase);
// Takes one event into account; true when it was one of ownership's.
bool noteOwnershipEvent(CrtcOwnership* ownership, const XEvent& event);
// Every event the server has sent so far, taken into account (others are dropped): after XSync, all of them.
// Xlib's screen size and physical size (DisplayWidthMM) are the server's then.
void noteQueuedOwnershipEvents(Display* display, CrtcOwnership* ownership);
// The program's own mark, begin or end, on the root window.
void markOwnChange(Display* display, Atom mark);

// Sets `original`'s CRTC again when it still shows the program's own change (after every event up to now is
// taken into account) and not `original` already, between the ownership's marks; the screen keeps a size
// that someone else gave it since `changed` (the program's last change), grown to what the CRTCs need. True
// when it did. `holdServer`: the check and the change with the server held, so that nobody's change comes
// between them (the guardian's way; the program itself holds nothing, so that a program stopped in a
// debugger does not stop the whole X server).
bool restoreOwnSetting(Display* display, CrtcOwnership* ownership, const ScreenSetting& original,
                       const ScreenSetting& changed, bool holdServer);

}  // namespace platform::detail

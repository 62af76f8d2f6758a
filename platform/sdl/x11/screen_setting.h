// Private to the platform layer: one screen's RandR setting (the size of the screen and the configuration of
// the CRTC that shows it), read, compared and set on any X connection. Shared by the program's own mode
// changes (screen_mode.cpp) and the guardian process that gives the mode back when the program is gone
// (screen_guardian.cpp). The records are plain data of fixed size, so that they can be sent to the guardian as
// they are.
#pragma once

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace platform::detail {

struct ScreenSetting {
    static constexpr int maxOutputs = 16;
    int width = 0;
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

// The setting of the screen now: the CRTC of the primary output, or of the first connected output with one;
// `output` is that output. False when no output shows the screen.
bool readScreenSetting(Display* display, XRRScreenResources* resources, ScreenSetting* setting, RROutput* output);

// The CRTC's configuration as one change left it, with the server's time of that change: RandR's last-set
// time, which every CRTC change sets, to the time its request names. A change is recognised as one's own by
// both; a change by anyone else since carries another time, however equal its configuration. The changes
// made here name a time that no other change can carry (serverTimeAfter).
struct ChangeMark {
    Time timestamp = 0;
    RRMode mode = None;
    int x = 0;
    int y = 0;
    Rotation rotation = RR_Rotate_0;
};

// The most changes of one program a guardian keeps: the state found, the change, the restore, one more.
constexpr int maxOwnChanges = 4;

ChangeMark changeMark(const ScreenSetting& setting, Time timestamp);

// The CRTC's last change now: the screen's last-set time and the CRTC's configuration.
bool readChangeMark(Display* display, RRCrtc crtc, ChangeMark* mark);

// A window of this connection, never mapped, whose property changes tell the server's time.
::Window createClockWindow(Display* display);

// The server's time, later than `after`: waits (about a millisecond at most) until the server's clock has
// passed it. Called while holding the server, it makes a time no other client's change can carry: every
// change before has `after` or earlier, every change after the grab a later time. 0 when the server's clock
// does not move.
Time serverTimeAfter(Display* display, ::Window clock, Time after);

// Sets the CRTC (recording `timestamp` as the change's time) and the screen size, in the order that keeps
// the CRTC inside the screen at every moment; true when the server took both.
bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted, Time timestamp);

// True when the screen shows exactly `setting` now: the same CRTC mode, position and rotation, and the same
// screen size.
bool screenShowsSetting(Display* display, const ScreenSetting& setting);

// Holding the server, sets `original` again when the CRTC's last change is one of `own` (the changes made
// by one program: the state before its change, its change, its restore); true when it did. A change by
// anyone else since stays. `announce`, when given, learns the restore's own mark before it is applied.
bool restoreOwnSetting(Display* display, ::Window clock, const ScreenSetting& original, const ChangeMark* own,
                       int ownCount, void (*announce)(const ChangeMark& restore));

}  // namespace platform::detail

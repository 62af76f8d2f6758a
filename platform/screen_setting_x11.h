// Private to the platform layer: one screen's RandR setting (the size of the screen and the configuration of
// the CRTC that shows it), read, compared and set on any X connection. Shared by the program's own mode
// changes (screen_mode_x11.cpp) and the guardian process that gives the mode back when the program is gone
// (screen_guardian.cpp). The record is plain data of fixed size, so that it can be sent to the guardian as is.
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

// Sets the CRTC and the screen size in the order that keeps the CRTC inside the screen at every moment; true
// when the server took both.
bool applyScreenSetting(Display* display, XRRScreenResources* resources, const ScreenSetting& wanted);

// True when the screen shows exactly `setting` now: the same CRTC mode, position and rotation, and the same
// screen size. A program gives a mode back only while this holds, so that a change made since by someone else
// stays.
bool screenShowsSetting(Display* display, const ScreenSetting& setting);

// Sets `original` again when the screen still shows `applied`; true when it did.
bool restoreScreenSetting(Display* display, const ScreenSetting& applied, const ScreenSetting& original);

}  // namespace platform::detail

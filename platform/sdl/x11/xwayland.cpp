// Whether the X server is XWayland. There a program's mode change is emulated, not real: XWayland accepts a
// CRTC set to one of its listed modes but refuses a new screen size, and it scales that program's window to
// the output once the window has the mode's size at the output's corner. The emulation belongs to the X
// client that asked for it, so the mode has to be set on the connection that owns the window (SDL's own),
// not on a second one; and it ends with that client, so the desktop comes back unchanged however the
// program ends.

#include "platform/sdl/handles.h"

#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

#include <cstring>

namespace platform::detail {

bool screenIsXWayland() {
    static int answer = -1;
    if (answer >= 0) return answer == 1;
    answer = 0;
    Display* display = XOpenDisplay(nullptr);
    if (display == nullptr) return false;
    int opcode = 0, event = 0, error = 0;
    // Newer XWayland names itself with an extension; 22.1 names its outputs XWAYLAND<n>.
    if (XQueryExtension(display, "XWAYLAND", &opcode, &event, &error)) answer = 1;
    int eventBase = 0, errorBase = 0;
    if (answer == 0 && XRRQueryExtension(display, &eventBase, &errorBase)) {
        if (XRRScreenResources* resources = XRRGetScreenResourcesCurrent(display, DefaultRootWindow(display))) {
            for (int i = 0; i < resources->noutput && answer == 0; ++i) {
                XRROutputInfo* info = XRRGetOutputInfo(display, resources, resources->outputs[i]);
                if (info == nullptr) continue;
                if (std::strncmp(info->name, "XWAYLAND", 8) == 0) answer = 1;
                XRRFreeOutputInfo(info);
            }
            XRRFreeScreenResources(resources);
        }
    }
    XCloseDisplay(display);
    return answer == 1;
}

}  // namespace platform::detail

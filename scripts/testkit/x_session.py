"""A private X server for one test case (virtual_display: Xvfb on a display number of its own,
optionally openbox as the window manager and a 640 x 480 mode for full screen), plus the X tools the cases
drive it with (window lookup, keys, screenshots, the screen mode). Everything started here is stopped by
close(), also after a failure.
"""

import re
import time

from testkit.virtual_display import (SCREEN_HEIGHT, SCREEN_WIDTH, VirtualDisplay, VirtualDisplayError,  # noqa: F401
                                     end_with_parent as end_with_this_test, stop_process, wait_until)

_TREE_LINE = re.compile(r'^\s*(0x[0-9a-fA-F]+) "(.*)": \(.*?\)\s+(\d+)x(\d+)\+(-?\d+)\+(-?\d+)\s+\+(-?\d+)\+(-?\d+)')


class XWindow:
    def __init__(self, window_id, name, width, height, x, y):
        self.id = window_id
        self.name = name
        self.width = width
        self.height = height
        self.x = x  # absolute position on the screen
        self.y = y

    def __repr__(self):
        return "%s %r %dx%d+%d+%d" % (self.id, self.name, self.width, self.height, self.x, self.y)


class XSession:
    def __init__(self, log):
        self.log = log
        self.virtual_display = None
        self.display = None

    # ----- start and stop -----

    def start(self, window_manager=False, fullscreen_mode=False, server="xvfb", depth=None, compositor=None):
        """Starts the server on a free display number (it picks the number itself, so parallel cases cannot
        collide), with weston and XWayland inside it on request; False, with the reason logged, when the
        display cannot be set up."""
        self.virtual_display = VirtualDisplay(server=server, depth=depth, window_manager=window_manager,
                                              fullscreen_mode=fullscreen_mode, compositor=compositor,
                                              log=self.log)
        try:
            self.virtual_display.start()
        except VirtualDisplayError as error:
            self.log(str(error))
            return False
        self.display = self.virtual_display.display
        return True

    def close(self):
        if self.virtual_display is not None:
            self.virtual_display.close()

    def reset_screen_mode(self):
        """Back to the server's own size, in case a program was killed in full screen."""
        self.virtual_display.reset_screen_mode()

    def environment(self):
        return self.virtual_display.environment()

    def desktop_environment(self, x11=True, wayland=True):
        """A program's environment on the compositor's desktop: WAYLAND_DISPLAY and XWayland's DISPLAY."""
        return self.virtual_display.desktop_environment(x11=x11, wayland=wayland)

    @property
    def xwayland_display(self):
        return self.virtual_display.xwayland_display

    def xwayland_shown_modes(self):
        """What XWayland's outputs show: each output's line and its current mode, without the modes offered,
        whose list XWayland (24 and later) grows as clients ask it for emulated ones, and without the primary
        mark, which mutter 48 sets on its own output a moment after XWayland has started."""
        listing = self.tool(["xrandr", "--current"], display=self.xwayland_display)[1]
        return [line.strip().replace(" connected primary ", " connected ") for line in listing.splitlines()
                if " connected" in line or line.startswith("Screen ") or "*" in line]

    def tool(self, arguments, timeout=10, display=None):
        """Runs an X tool on this display (or on XWayland's): (exit status, standard output, standard error);
        never hangs."""
        return self.virtual_display.tool(arguments, timeout, display=display)

    # ----- what is on the screen -----

    def named_windows(self, name=None, viewable_only=True, display=None):
        """The windows that have a name (this one, when given) on this display, or on another X display of it
        (XWayland's). xwininfo lists UTF-8 names as they are."""
        status, output, _ = self.tool(["xwininfo", "-root", "-tree"], display=display)
        if status != 0:
            return []
        found = []
        for line in output.splitlines():
            match = _TREE_LINE.match(line)
            if match and (name is None or match.group(2) == name):
                window = XWindow(match.group(1), match.group(2), int(match.group(3)), int(match.group(4)),
                                 int(match.group(7)), int(match.group(8)))
                if not viewable_only or self.is_viewable(window.id, display=display):
                    found.append(window)
        return found

    def windows_named(self, name, viewable_only=True, display=None):
        """The windows of this name on this display, or on another X display of it (XWayland's)."""
        return self.named_windows(name, viewable_only, display)

    def is_viewable(self, window_id, display=None):
        status, output, _ = self.tool(["xwininfo", "-id", window_id], display=display)
        return status == 0 and "IsViewable" in output

    def wait_for_window(self, name, timeout, other_than=None, display=None):
        """The first viewable window with this name (and an id other than other_than: one id, or a set of
        them), or None."""
        found = []
        excluded = other_than if isinstance(other_than, (set, frozenset, tuple, list)) else {other_than}

        def look():
            found[:] = [w for w in self.windows_named(name, display=display) if w.id not in excluded]
            return bool(found)

        return found[0] if wait_until(look, timeout) else None

    def screen_size(self):
        """The screen size xrandr reports as current, e.g. (640, 480) while a full-screen mode is set."""
        return self.virtual_display.screen_size()

    # ----- input -----

    def press_key(self, window_id, key, hold=0.2):
        """Presses and releases a key as a user does: held long enough for the program to see it down.

        xdotool sends to the focused window through XTEST and to any other window with XSendEvent. The release
        is sent again without a window, so that a key pressed through XTEST is never left held down when its
        window went away in between (a held key would act on the next window too)."""
        self.tool(["xdotool", "keydown", "--window", window_id, key])
        time.sleep(hold)
        self.tool(["xdotool", "keyup", "--window", window_id, key])
        self.tool(["xdotool", "keyup", key])

    def focus(self, window_id):
        """Gives the window the keyboard focus through the window manager, or directly where that fails."""
        if self.tool(["xdotool", "windowactivate", "--sync", window_id])[0] != 0:
            self.tool(["xdotool", "windowfocus", "--sync", window_id])

    @property
    def compositor(self):
        return self.virtual_display.want_compositor

    def press_desktop_key(self, key, hold=0.2):
        """Presses and releases a key on the compositor's desktop: under weston, KWin and sway through XTEST into
        its window on the outer display, whose seat passes it to the surface that has the keyboard focus; under
        mutter (headless, no outer window) through XTEST on XWayland, to the X window that has the focus."""
        display = None
        if self.virtual_display.want_compositor == "mutter":
            display = self.xwayland_display
        else:
            self.tool(["xdotool", "windowfocus", "--sync", self.virtual_display.compositor_window])
        self.tool(["xdotool", "keydown", key], display=display)
        time.sleep(hold)
        self.tool(["xdotool", "keyup", key], display=display)

    def answer_box(self, window_id, key):
        """Answers a message box: a whole key stroke, since the box acts on the release."""
        return self.tool(["xdotool", "key", "--window", window_id, key])[0] == 0

    def close_window(self, window_id):
        """A close request through the window manager (WM_DELETE_WINDOW), as the close button sends it."""
        return self.tool(["wmctrl", "-i", "-c", window_id])[0] == 0

    def screenshot(self, screenshot_tool, path, title, display=None):
        """A PNG of the window with this title, or of the whole screen for the title None (on this display, or
        on XWayland's)."""
        status, _, error = self.tool([screenshot_tool, path] + ([title] if title is not None else []),
                                     display=display)
        if status != 0:
            self.log("screenshot failed: %s" % error.strip())
        return status == 0

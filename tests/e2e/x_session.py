"""A private X server for one test case: Xvfb on a display number of its own, optionally openbox as the window
manager and a 640 x 480 mode for full screen, plus the X tools the cases drive it with (window lookup, keys,
screenshots, the screen mode). Everything started here is stopped by close(), also after a failure.
"""

import ctypes
import os
import re
import select
import signal
import subprocess
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
FULLSCREEN_MODE_NAME = "640x480_vantry"
# The standard 640 x 480 at 60 Hz timing; Xvfb accepts any mode line, it only has to be listed.
FULLSCREEN_MODE_LINE = ["25.17", "640", "656", "752", "800", "480", "490", "492", "525", "-hsync", "-vsync"]
TOOL_TIMEOUT = 10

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


def end_with_this_test():
    """For preexec_fn: the child is killed when the test process dies, even by SIGKILL (a ctest timeout), so
    no X server or program outlives its case."""
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass  # not Linux: stop_process still ends the child on every ordinary exit


def stop_process(process, grace=2.0):
    """Ends a process this test started (and, for a session leader, its group): TERM, then KILL."""
    if process is None or process.poll() is not None:
        return
    try:
        if process.pid == os.getpgid(process.pid):
            os.killpg(process.pid, signal.SIGTERM)
        else:
            process.terminate()
        process.wait(timeout=grace)
    except (ProcessLookupError, subprocess.TimeoutExpired):
        pass
    if process.poll() is None:
        try:
            if process.pid == os.getpgid(process.pid):
                os.killpg(process.pid, signal.SIGKILL)
            else:
                process.kill()
        except ProcessLookupError:
            pass
        process.wait(timeout=grace)


class XSession:
    def __init__(self, log):
        self.log = log
        self.server = None
        self.window_manager = None
        self.display = None
        self.mode_added = False

    # ----- start and stop -----

    def start(self, window_manager=False, fullscreen_mode=False):
        """Starts Xvfb on a free display number (the server picks it itself, so parallel cases cannot collide)."""
        read_end, write_end = os.pipe()
        # -noreset: without it the server regenerates when its last client leaves, which drops added modes.
        self.server = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "%dx%dx24" % (SCREEN_WIDTH, SCREEN_HEIGHT),
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=end_with_this_test)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            ready, _, _ = select.select([read_end], [], [], 0.2)
            if ready:
                chunk = os.read(read_end, 32)
                if not chunk:
                    break
                number += chunk
        os.close(read_end)
        if not number.strip().isdigit():
            self.log("Xvfb did not report a display number")
            return False
        self.display = ":" + number.decode().strip()
        self.log("Xvfb on display %s" % self.display)
        # No auto-repeat: a key held a little too long must not become a second key press.
        self.tool(["xset", "r", "off"])

        if fullscreen_mode:
            ok1 = self.tool(["xrandr", "--newmode", FULLSCREEN_MODE_NAME] + FULLSCREEN_MODE_LINE)[0] == 0
            ok2 = self.tool(["xrandr", "--addmode", "screen", FULLSCREEN_MODE_NAME])[0] == 0
            self.mode_added = ok1 and ok2
            if not self.mode_added or "640x480" not in self.tool(["xrandr", "--current"])[1]:
                self.log("the 640 x 480 mode could not be added")
                return False

        if window_manager:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.environment(),
                                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                                   preexec_fn=end_with_this_test)
            if not wait_until(lambda: self.tool(["wmctrl", "-m"])[0] == 0, 10):
                self.log("openbox did not come up")
                return False
        return True

    def close(self):
        if self.server is not None and self.server.poll() is None and self.mode_added:
            self.reset_screen_mode()
        stop_process(self.window_manager)
        stop_process(self.server)

    def reset_screen_mode(self):
        """Back to the server's own size, in case a program was killed in full screen."""
        if self.screen_size() != (SCREEN_WIDTH, SCREEN_HEIGHT):
            self.tool(["xrandr", "--output", "screen", "--mode", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)])

    def environment(self):
        environment = dict(os.environ)
        environment["DISPLAY"] = self.display
        for name in ("WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "XAUTHORITY"):
            environment.pop(name, None)
        return environment

    def tool(self, arguments, timeout=TOOL_TIMEOUT):
        """Runs an X tool on this display: (exit status, standard output, standard error); never hangs."""
        try:
            result = subprocess.run(arguments, env=self.environment(), capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return -1, "", "timed out"
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))

    # ----- what is on the screen -----

    def windows_named(self, name, viewable_only=True):
        status, output, _ = self.tool(["xwininfo", "-root", "-tree"])
        if status != 0:
            return []
        found = []
        for line in output.splitlines():
            match = _TREE_LINE.match(line)
            if match and match.group(2) == name:
                window = XWindow(match.group(1), name, int(match.group(3)), int(match.group(4)),
                                 int(match.group(7)), int(match.group(8)))
                if not viewable_only or self.is_viewable(window.id):
                    found.append(window)
        return found

    def is_viewable(self, window_id):
        status, output, _ = self.tool(["xwininfo", "-id", window_id])
        return status == 0 and "IsViewable" in output

    def wait_for_window(self, name, timeout, other_than=None):
        """The first viewable window with this name (and an id other than other_than), or None."""
        found = []

        def look():
            found[:] = [w for w in self.windows_named(name) if w.id != other_than]
            return bool(found)

        return found[0] if wait_until(look, timeout) else None

    def screen_size(self):
        """The screen size xrandr reports as current, e.g. (640, 480) while a full-screen mode is set."""
        match = re.search(r"current (\d+) x (\d+)", self.tool(["xrandr", "--current"])[1])
        return (int(match.group(1)), int(match.group(2))) if match else None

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

    def answer_box(self, window_id, key):
        """Answers a message box: a whole key stroke, since the box acts on the release."""
        return self.tool(["xdotool", "key", "--window", window_id, key])[0] == 0

    def close_window(self, window_id):
        """A close request through the window manager (WM_DELETE_WINDOW), as the close button sends it."""
        return self.tool(["wmctrl", "-i", "-c", window_id])[0] == 0

    def screenshot(self, screenshot_tool, path, title):
        status, _, error = self.tool([screenshot_tool, path, title])
        if status != 0:
            self.log("screenshot failed: %s" % error.strip())
        return status == 0


def wait_until(condition, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)

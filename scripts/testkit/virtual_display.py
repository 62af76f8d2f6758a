"""A private virtual X display: the one way the scripts, the tests and the benchmark start an X server.

As a command (scripts/virtual_display.py, or python3 -m testkit.virtual_display) it runs another command on
a display of its own and stops the server afterwards:

    scripts/virtual_display.py [--server xvfb|xvnc|xorg-dummy|xephyr] [--depth N] [--window-manager]
                               [--no-fullscreen-mode] [--compositor weston|mutter|kwin|sway]
                               -- command [arguments...]

The command's exit status is the launcher's; a display that cannot be set up ends it with status 1 and says
why. As a module:

    with VirtualDisplay(window_manager=True) as display:
        subprocess.run(program, env=display.environment())

The server picks a free display number itself (-displayfd), so parallel runs cannot collide, and the display
is used only once a client could connect to it. Xvfb is the default. Xvnc (TigerVNC) serves the layer that
runs under Wine; it listens for VNC viewers on a private unix socket only (TigerVNC 1.15 refuses to start with
no listener at all), in a folder made for the run (mode 0700) and deleted with the display. Two servers stand
for the screens people have beside a single monitor (testkit.multi_output_servers): `xorg-dummy`, Xorg's dummy
driver with two outputs, DUMMY0 and DUMMY1 at 1024 x 768 side by side (a 2048 x 768 screen), and `xephyr`,
Xephyr nested in an Xvfb with its one output rotated left (a 768 x 1024 screen). Keyboard auto-repeat is off
(a key held a little too long must not become a second press), and the 640 x 480 mode that full screen asks
for is listed unless told otherwise; openbox runs as the window manager on request. Everything started here ends with the
process that started it, also when that is killed.

With --compositor weston the desktop is a Wayland one, as Debian's default desktop is: weston runs inside the
Xvfb (its x11 backend, the pixman renderer, a window that fills the screen) with XWayland for X programs, in a
private runtime directory (mode 0700, as a login session's). The command then sees both WAYLAND_DISPLAY and a
DISPLAY that is XWayland's; `display` stays the outer Xvfb, whose screen shows the whole desktop and takes the
keys (weston's headless backend would have no seat, so no key would reach a program). Its debug protocol is
on, so that a test can see what a program asks of the compositor (weston-debug proto).

With --compositor mutter it is GNOME's own compositor, Debian's mutter, headless with a virtual monitor of the
screen's size, in a private runtime directory with a D-Bus session bus of its own at <runtime>/bus, as a login
session has it. mutter starts XWayland on a display number it picks itself and writes the X authority for it
into the runtime directory; the command gets both displays, that XAUTHORITY and the bus. Nothing of mutter
shows on the outer Xvfb: X tools (and keys, through XTEST) go to XWayland's display; keys for a native
Wayland window go through mutter's remote desktop interface on the bus (testkit.mutter_keys).

With --compositor kwin (KDE's KWin) or --compositor sway (wlroots' sway) the compositor runs as weston does:
inside the Xvfb on its X11 backend, in a window that fills the screen, with XWayland for X programs. The
outer screen shows the whole desktop, and keys sent there through XTEST reach the compositor's seat, which
gives them to the Wayland surface or the X window that has its keyboard focus: the same way for native and
XWayland windows. The compositor tells the display of its XWayland (and KWin its X authority) to a command it
starts itself. kwin_wayland is installed with a file capability, which a container's bounding set may not
allow (exec fails with EPERM), so a copy of it without one is started. sway refuses to start as root: as root
it runs as the unprivileged user nobody, in a runtime directory it owns. sway's windows float at the size
they ask for, without borders, over a plain background; its X windows tile, as sway's do (a rule that floated
them too would take the full screen away from the window that asks for it at its start).
"""

import argparse
import ctypes
import os
import pwd
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

from testkit.multi_output_servers import MULTI_OUTPUT_SERVERS, MultiOutputServer, can_run, xrandr_state

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
DEFAULT_DEPTH = 24
FULLSCREEN_MODE_NAME = "640x480_vantry"
# The standard 640 x 480 at 60 Hz timing; a virtual server accepts any mode line, it only has to be listed.
FULLSCREEN_MODE_LINE = ["25.17", "640", "656", "752", "800", "480", "490", "492", "525", "-hsync", "-vsync"]
SERVERS = ("xvfb", "xvnc") + MULTI_OUTPUT_SERVERS
COMPOSITORS = ("weston", "mutter", "kwin", "sway")
NESTED_COMPOSITORS = ("weston", "kwin", "sway")  # those that run inside the Xvfb, in a window of its own
# Where the pointer waits: on weston's panel (the top 32 rows of the output), between the launcher and the clock.
PANEL_POINTER_X = 512
PANEL_POINTER_Y = 4
# KWin and sway draw their pointer where the X pointer is: in a corner, which a window of the programs' size that
# the compositor centres never covers.
CORNER_POINTER = (SCREEN_WIDTH - 1, SCREEN_HEIGHT - 1)
SWAY_BACKGROUND = "#204060"  # sway's desktop: one colour that none of the programs' pictures has at its edge
UNPRIVILEGED_USER = "nobody"
BACKDROP_NAME = "vantry-backdrop"
WAYLAND_SOCKET_NAME = "wayland-vantry"
START_TIMEOUT = 15
TOOL_TIMEOUT = 10


class VirtualDisplayError(Exception):
    pass


def end_with_parent():
    """For preexec_fn: the child is killed when the process that started it dies, even by SIGKILL (a ctest
    timeout), so that no server or program outlives its run."""
    PR_SET_PDEATHSIG = 1
    try:
        ctypes.CDLL(None, use_errno=True).prctl(PR_SET_PDEATHSIG, signal.SIGKILL)
    except (OSError, AttributeError):
        pass  # not Linux: stop_process still ends the child on every ordinary exit


def stop_process(process, grace=2.0):
    """Ends a process started here (and, for a session leader, its group): TERM, then KILL."""
    if process is None or process.poll() is not None:
        return
    for stop_signal in (signal.SIGTERM, signal.SIGKILL):
        try:
            if process.pid == os.getpgid(process.pid):
                os.killpg(process.pid, stop_signal)
            else:
                process.send_signal(stop_signal)
            process.wait(timeout=grace)
            return
        except ProcessLookupError:
            return
        except subprocess.TimeoutExpired:
            continue


def wait_until(condition, timeout, interval=0.1):
    deadline = time.monotonic() + timeout
    while True:
        if condition():
            return True
        if time.monotonic() >= deadline:
            return False
        time.sleep(interval)


def _read_display_number(read_end, timeout):
    """What the server writes to its -displayfd: the display number and a newline, once it accepts clients."""
    number = b""
    deadline = time.monotonic() + timeout
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.2)
        if ready:
            chunk = os.read(read_end, 32)
            if not chunk:
                break  # the server ended without reporting a number
            number += chunk
    text = number.decode("ascii", "replace").strip()
    return text if text.isdigit() else None


def _accepts_connections(number):
    """True when the server's local socket takes a connection: the file in /tmp/.X11-unix or, where that
    directory cannot be written, the abstract socket of the same name."""
    path = "/tmp/.X11-unix/X%s" % number
    for address in (path, "\0" + path):
        probe = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        probe.settimeout(2)
        try:
            probe.connect(address)
            return True
        except OSError:
            continue
        finally:
            probe.close()
    return False


class VirtualDisplay:
    def __init__(self, server="xvfb", depth=None, window_manager=False, fullscreen_mode=True, compositor=None,
                 log=None):
        if server not in SERVERS:
            raise ValueError("unknown server %r (one of %s)" % (server, ", ".join(SERVERS)))
        if compositor not in (None,) + COMPOSITORS:
            raise ValueError("unknown compositor %r (one of %s)" % (compositor, ", ".join(COMPOSITORS)))
        if compositor is not None and (server != "xvfb" or window_manager):
            raise ValueError("the compositor runs alone inside Xvfb")
        self.server_kind = server
        self.depth = depth or DEFAULT_DEPTH
        self.want_window_manager = window_manager
        self.want_fullscreen_mode = fullscreen_mode
        self.log = log or (lambda text: print("virtual_display: " + text, file=sys.stderr, flush=True))
        self.server = None
        self.window_manager = None
        self.display = None
        self.output = None  # the RandR output the screen modes belong to
        self._server_log = None
        self.multi_output = MultiOutputServer(server, self.depth, self.log) if server in MULTI_OUTPUT_SERVERS else None
        self._vnc_directory = None  # Xvnc's private folder for its RFB socket
        self.want_compositor = compositor
        self.compositor = None
        self.runtime_directory = None  # the compositor's private XDG_RUNTIME_DIR
        self.wayland_display = None  # the compositor's socket name in it
        self.xwayland_display = None  # ":N", XWayland's display
        self.compositor_window = None  # weston's output window on the outer display
        self.xwayland_authority = None  # mutter's X authority file for XWayland
        self.session_bus = None  # mutter's D-Bus session bus (its address), and the bus daemon
        self._bus_daemon = None
        self._compositor_log = None
        self._backdrop = None  # the stand-in for KWin's wallpaper

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.close()

    # ----- start and stop -----

    def _server_command(self, displayfd):
        if self.multi_output is not None:
            return self.multi_output.command(displayfd)
        size = "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)
        if self.server_kind == "xvnc":
            self._vnc_directory = tempfile.mkdtemp(prefix="vantry-vnc-")  # mode 0700: no other user connects
            return ["Xvnc", "-displayfd", str(displayfd), "-geometry", size, "-depth", str(self.depth),
                    "-SecurityTypes", "None", "-rfbport", "-1",
                    "-rfbunixpath", os.path.join(self._vnc_directory, "rfb"), "-nolisten", "tcp"]
        # -noreset: without it the server regenerates when its last client leaves, which drops added modes.
        return ["Xvfb", "-displayfd", str(displayfd), "-screen", "0", "%sx%d" % (size, self.depth),
                "-nolisten", "tcp", "-noreset"]

    def start(self):
        """Starts the server (and what was asked for with it); raises VirtualDisplayError, having stopped
        whatever it had started, when the display cannot be set up."""
        try:
            if self.multi_output is not None:
                self.multi_output.start_outer(self._start_outer_xvfb)
            self._start_server()
            # No auto-repeat: a key held a little too long must not become a second key press.
            self.tool(["xset", "r", "off"])
            if self.multi_output is not None:
                if not self.multi_output.arrange(self.tool, self.want_fullscreen_mode):
                    raise VirtualDisplayError("the outputs of display %s could not be arranged" % self.display)
            self.output = self._find_output()
            if self.want_fullscreen_mode and self.multi_output is None:
                self._add_fullscreen_mode()
            if self.want_window_manager:
                self._start_window_manager()
            if self.want_compositor == "weston":
                self._start_weston()
            elif self.want_compositor == "mutter":
                self._start_mutter()
            elif self.want_compositor == "kwin":
                self._start_kwin()
            elif self.want_compositor == "sway":
                self._start_sway()
        except (VirtualDisplayError, OSError) as error:
            self.close()
            raise VirtualDisplayError(str(error)) from error
        return self

    def _start_outer_xvfb(self, screen):
        """A bare Xvfb for a nested server to show its window on: (process, ':N')."""
        read_end, write_end = os.pipe()
        command = ["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp", "-noreset"]
        try:
            process = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                       preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("Xvfb could not be started: %s" % error)
        finally:
            os.close(write_end)
        try:
            number = _read_display_number(read_end, START_TIMEOUT)
        finally:
            os.close(read_end)
        if number is None or not _accepts_connections(number):
            stop_process(process)
            raise VirtualDisplayError("the outer Xvfb reported no usable display")
        return process, ":" + number

    def _start_server(self):
        self._server_log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        command = self._server_command(write_end)
        if self.multi_output is not None:
            unusable = can_run(self.server_kind)
            if unusable is not None:
                raise VirtualDisplayError(unusable)
        environment = self.multi_output.environment(os.environ) if self.multi_output is not None else None
        try:
            self.server = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=self._server_log,
                                           preexec_fn=end_with_parent, env=environment)
        except OSError as error:
            os.close(read_end)
            raise VirtualDisplayError("%s could not be started: %s" % (command[0], error))
        finally:
            os.close(write_end)
        try:
            number = _read_display_number(read_end, START_TIMEOUT)
        finally:
            os.close(read_end)
        if number is None:
            waited = "" if self.server.poll() is not None else " within %d s" % START_TIMEOUT
            raise VirtualDisplayError("%s reported no display number%s%s"
                                      % (command[0], waited, self._server_output()))
        if not _accepts_connections(number):
            raise VirtualDisplayError("%s reported display :%s, but no socket of it takes connections%s"
                                      % (command[0], number, self._server_output()))
        self.display = ":" + number
        self.log("%s on display %s" % (command[0], self.display))

    def _server_output(self):
        """The server's own words, for a failure message."""
        if self._server_log is None:
            return ""
        self._server_log.seek(0)
        lines = self._server_log.read().decode("utf-8", "replace").strip().splitlines()
        status = self.server.poll() if self.server is not None else None
        ended = "; it ended with status %d" % status if status is not None else ""
        return "%s%s" % (ended, "".join("\n    " + line for line in lines[-15:]))

    def _find_output(self):
        status, output, error = self.tool(["xrandr", "--current"])
        if status != 0:
            raise VirtualDisplayError("xrandr cannot query display %s: %s" % (self.display, error.strip()))
        match = re.search(r"^(\S+) connected", output, re.MULTILINE)
        if match is None:
            raise VirtualDisplayError("display %s has no connected output" % self.display)
        return match.group(1)

    def _add_fullscreen_mode(self):
        if self._lists_fullscreen_mode():
            return  # Xvnc lists 640 x 480 among its own modes
        self.tool(["xrandr", "--newmode", FULLSCREEN_MODE_NAME] + FULLSCREEN_MODE_LINE)
        self.tool(["xrandr", "--addmode", self.output, FULLSCREEN_MODE_NAME])
        if not self._lists_fullscreen_mode():
            raise VirtualDisplayError("the 640 x 480 mode could not be added to display %s" % self.display)

    def _lists_fullscreen_mode(self):
        status, output, _ = self.tool(["xrandr", "--current"])
        return status == 0 and re.search(r"^\s+640x480", output, re.MULTILINE) is not None

    def _start_window_manager(self):
        try:
            self.window_manager = subprocess.Popen(["openbox", "--sm-disable"], env=self.environment(),
                                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                                   stderr=subprocess.DEVNULL, preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("openbox could not be started: %s" % error)
        if not wait_until(lambda: self.tool(["wmctrl", "-m"])[0] == 0, START_TIMEOUT):
            raise VirtualDisplayError("openbox did not come up on display %s" % self.display)

    def _start_weston(self):
        self.runtime_directory = tempfile.mkdtemp(prefix="vantry-runtime-")  # mode 0700
        os.chmod(self.runtime_directory, 0o700)
        self._compositor_log = os.path.join(self.runtime_directory, "weston.log")
        environment = self.environment()
        environment["XDG_RUNTIME_DIR"] = self.runtime_directory
        # weston draws its pointer into the output, where the X pointer is when its window appears (or at the
        # corner): put there before weston starts, on the panel, which no window covers, it never lies over a
        # window that a test judges. Moved later, it would open the launcher's tooltip.
        self.tool(["xdotool", "mousemove", str(PANEL_POINTER_X), str(PANEL_POINTER_Y)])
        command = ["weston", "--backend=x11-backend.so", "--use-pixman", "--xwayland",
                   "--socket=" + WAYLAND_SOCKET_NAME, "--width=%d" % SCREEN_WIDTH, "--height=%d" % SCREEN_HEIGHT,
                   "--idle-time=0", "--debug", "--log=" + self._compositor_log]
        try:
            self.compositor = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                               start_new_session=True, preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("weston could not be started: %s" % error)
        socket_path = os.path.join(self.runtime_directory, WAYLAND_SOCKET_NAME)
        listening = re.compile(r"xserver listening on display (:\d+)")
        found = []

        def ready():
            if self.compositor.poll() is not None:
                return True
            match = listening.search(self._compositor_output())
            if match and os.path.exists(socket_path):
                found.append(match.group(1))
                return True
            return False

        if not wait_until(ready, START_TIMEOUT) or not found:
            raise VirtualDisplayError("weston did not come up inside display %s%s"
                                      % (self.display, self._compositor_output(tail=True)))
        self.wayland_display = WAYLAND_SOCKET_NAME
        self.xwayland_display = found[0]
        # XWayland starts with its first client; the window of weston's output is the one to give keys to.
        if not wait_until(lambda: self.tool(["xdpyinfo"], display=self.xwayland_display)[0] == 0, START_TIMEOUT):
            raise VirtualDisplayError("XWayland did not come up on %s%s"
                                      % (self.xwayland_display, self._compositor_output(tail=True)))
        self.tool(["xset", "r", "off"], display=self.xwayland_display)
        windows = []

        def output_window():
            status, output, _ = self.tool(["xdotool", "search", "--onlyvisible", "--class", "^Weston Compositor$"])
            windows[:] = output.split() if status == 0 else []
            return bool(windows)

        if not wait_until(output_window, START_TIMEOUT):
            raise VirtualDisplayError("weston shows no window on display %s" % self.display)
        self.compositor_window = windows[0]
        self.tool(["xdotool", "windowfocus", "--sync", self.compositor_window])
        self.log("weston on display %s: Wayland %s, XWayland %s" % (self.display, self.wayland_display,
                                                                  self.xwayland_display))

    def _start_mutter(self):
        self.runtime_directory = tempfile.mkdtemp(prefix="vantry-runtime-")  # mode 0700
        os.chmod(self.runtime_directory, 0o700)
        self._compositor_log = os.path.join(self.runtime_directory, "mutter.log")
        environment = self.environment()
        environment.pop("DISPLAY")
        environment["XDG_RUNTIME_DIR"] = self.runtime_directory
        self.session_bus = "unix:path=" + os.path.join(self.runtime_directory, "bus")
        environment["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        try:
            self._bus_daemon = subprocess.Popen(
                ["dbus-daemon", "--session", "--nofork", "--address=" + self.session_bus], env=environment,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                start_new_session=True, preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("the D-Bus session bus could not be started: %s" % error)
        if not wait_until(lambda: os.path.exists(os.path.join(self.runtime_directory, "bus")), START_TIMEOUT):
            raise VirtualDisplayError("the D-Bus session bus did not come up")
        command = ["mutter", "--wayland", "--headless", "--virtual-monitor", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT),
                   "--wayland-display=" + WAYLAND_SOCKET_NAME]
        try:
            with open(self._compositor_log, "wb") as log:
                self.compositor = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL,
                                                   stdout=log, stderr=subprocess.STDOUT,
                                                   start_new_session=True, preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("mutter could not be started: %s" % error)
        listening = re.compile(r"Using public X11 display (:\d+)")
        found = []

        def ready():
            if self.compositor.poll() is not None:
                return True
            match = listening.search(self._compositor_output())
            authorities = [name for name in os.listdir(self.runtime_directory)
                           if name.startswith(".mutter-Xwaylandauth.")]
            if match and authorities and os.path.exists(os.path.join(self.runtime_directory, WAYLAND_SOCKET_NAME)):
                found[:] = [match.group(1), os.path.join(self.runtime_directory, authorities[0])]
                return True
            return False

        if not wait_until(ready, START_TIMEOUT) or not found:
            raise VirtualDisplayError("mutter did not come up%s" % self._compositor_output(tail=True))
        self.wayland_display = WAYLAND_SOCKET_NAME
        self.xwayland_display, self.xwayland_authority = found
        # mutter starts XWayland with its first client.
        if not wait_until(lambda: self.tool(["xdpyinfo"], display=self.xwayland_display)[0] == 0, START_TIMEOUT):
            raise VirtualDisplayError("XWayland did not come up on %s%s"
                                      % (self.xwayland_display, self._compositor_output(tail=True)))
        self.tool(["xset", "r", "off"], display=self.xwayland_display)
        self.log("mutter (headless): Wayland %s, XWayland %s" % (self.wayland_display, self.xwayland_display))

    # ----- KWin and sway, nested in the Xvfb as weston is -----

    def _nested_runtime_directory(self, name, owner=None):
        """The compositor's private runtime directory (mode 0700, owned by `owner`, a pwd entry, if given) and
        its log there."""
        self.runtime_directory = tempfile.mkdtemp(prefix="vantry-runtime-")
        os.chmod(self.runtime_directory, 0o700)
        if owner is not None:
            os.chown(self.runtime_directory, owner.pw_uid, owner.pw_gid)
        self._compositor_log = os.path.join(self.runtime_directory, name + ".log")
        return self.runtime_directory

    def _report_displays_script(self, allow_user=None):
        """A script for the compositor to start: it writes the XWayland display, its X authority and the Wayland
        socket's name that the compositor gives its children into the runtime directory, for _wait_for_nested
        (sway names its socket itself). With allow_user the XWayland of a compositor that runs as another user
        first lets that user's clients in (it admits only its own user's)."""
        report = os.path.join(self.runtime_directory, "displays")
        script = os.path.join(self.runtime_directory, "report_displays")
        with open(script, "w", encoding="utf-8") as stream:
            stream.write("#!/bin/sh\n")
            if allow_user is not None:
                stream.write("xhost +si:localuser:%s >/dev/null || exit 1\n" % allow_user)
            stream.write("printf '%%s\\n%%s\\n%%s\\n' \"$DISPLAY\" \"$XAUTHORITY\" \"$WAYLAND_DISPLAY\" > '%s.new' && mv '%s.new' '%s'\n"
                         % (report, report, report))
        os.chmod(script, 0o755)
        return script

    def _wait_for_nested(self, name):
        """Waits until the compositor has told its displays and its socket exists; then finds its window on the
        outer display and gives it the keyboard focus."""
        report = os.path.join(self.runtime_directory, "displays")
        found = []

        def ready():
            if self.compositor.poll() is not None:
                return True
            if not os.path.exists(report):
                return False
            with open(report, encoding="utf-8") as stream:
                found[:] = stream.read().split("\n")[:3]
            return len(found) == 3 and os.path.exists(os.path.join(self.runtime_directory, found[2]))

        if not wait_until(ready, START_TIMEOUT) or len(found) != 3 or not found[0].startswith(":"):
            raise VirtualDisplayError("%s did not come up inside display %s%s"
                                      % (name, self.display, self._compositor_output(tail=True)))
        self.xwayland_display, self.xwayland_authority, self.wayland_display = found[0], found[1] or None, found[2]
        if not wait_until(lambda: self.tool(["xdpyinfo"], display=self.xwayland_display)[0] == 0, START_TIMEOUT):
            raise VirtualDisplayError("XWayland did not come up on %s%s"
                                      % (self.xwayland_display, self._compositor_output(tail=True)))
        self.tool(["xset", "r", "off"], display=self.xwayland_display)
        windows = []

        root = re.search(r"Window id: (0x[0-9a-f]+)", self.tool(["xwininfo", "-root"])[1])
        root = int(root.group(1), 16) if root else None

        def output_window():
            # Nothing else runs on the outer display: the compositor's window is the one mapped top-level window.
            status, output, _ = self.tool(["xdotool", "search", "--maxdepth", "1", "--onlyvisible", "--name", ""])
            windows[:] = [w for w in output.split() if int(w) != root] if status == 0 else []
            return len(windows) == 1

        if not wait_until(output_window, START_TIMEOUT):
            raise VirtualDisplayError("%s shows no window on display %s" % (name, self.display))
        self.compositor_window = windows[0]
        self.tool(["xdotool", "windowfocus", "--sync", self.compositor_window])
        self.log("%s on display %s: Wayland %s, XWayland %s" % (name, self.display, self.wayland_display,
                                                              self.xwayland_display))

    def _start_nested(self, name, command, environment, preexec_fn=end_with_parent):
        self.tool(["xdotool", "mousemove", str(CORNER_POINTER[0]), str(CORNER_POINTER[1])])
        try:
            with open(self._compositor_log, "wb") as log:
                self.compositor = subprocess.Popen(command, env=environment, stdin=subprocess.DEVNULL, stdout=log,
                                                   stderr=subprocess.STDOUT, start_new_session=True,
                                                   preexec_fn=preexec_fn)
        except OSError as error:
            raise VirtualDisplayError("%s could not be started: %s" % (name, error))
        self._wait_for_nested(name)

    def _start_kwin(self):
        runtime = self._nested_runtime_directory("kwin")
        installed = shutil.which("kwin_wayland")
        if installed is None:
            raise VirtualDisplayError("kwin_wayland is not installed")
        # A copy carries no file capability, which an exec in a container might not be allowed to raise.
        copy = os.path.join(runtime, "kwin_wayland")
        shutil.copyfile(installed, copy)
        os.chmod(copy, 0o700)
        environment = self.environment()
        environment.update({"XDG_RUNTIME_DIR": runtime, "XDG_CONFIG_HOME": os.path.join(runtime, "config"),
                            "HOME": runtime, "KWIN_COMPOSE": "Q"})
        command = [copy, "--x11-display", self.display, "--socket", WAYLAND_SOCKET_NAME, "--xwayland",
                   "--width", str(SCREEN_WIDTH), "--height", str(SCREEN_HEIGHT), "--no-lockscreen",
                   "--no-global-shortcuts", "--no-kactivities", self._report_displays_script()]
        self._start_nested("KWin", command, environment)
        self._start_backdrop()

    def _start_backdrop(self):
        """KWin without Plasma's shell draws its desktop black, as most of edges' picture is: a plain X window
        of sway's background colour over the whole output (xmessage, through XWayland), a desktop window to
        KWin, stands in for the wallpaper."""
        environment = self.desktop_environment(wayland=False)
        try:
            self._backdrop = subprocess.Popen(
                ["xmessage", "-name", BACKDROP_NAME, "-geometry", "%dx%d+0+0" % (SCREEN_WIDTH, SCREEN_HEIGHT),
                 "-bg", SWAY_BACKGROUND, "-fg", SWAY_BACKGROUND, "-buttons", "", " "], env=environment,
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=end_with_parent)
        except OSError as error:
            raise VirtualDisplayError("xmessage could not be started: %s" % error)
        found = []

        def shown():
            status, output, _ = self.tool(["xdotool", "search", "--onlyvisible", "--classname", BACKDROP_NAME],
                                          display=self.xwayland_display)
            found[:] = output.split() if status == 0 else []
            return bool(found)

        if not wait_until(shown, START_TIMEOUT):
            raise VirtualDisplayError("the desktop's backdrop did not show on %s" % self.xwayland_display)
        self.tool(["xprop", "-id", found[0], "-f", "_NET_WM_WINDOW_TYPE", "32a", "-set", "_NET_WM_WINDOW_TYPE",
                   "_NET_WM_WINDOW_TYPE_DESKTOP"], display=self.xwayland_display)

    def _start_sway(self):
        owner = None
        if os.geteuid() == 0:
            try:
                owner = pwd.getpwnam(UNPRIVILEGED_USER)
            except KeyError:
                raise VirtualDisplayError("sway does not run as root, and there is no user %s to run it as"
                                          % UNPRIVILEGED_USER)
        runtime = self._nested_runtime_directory("sway", owner)
        configuration = os.path.join(runtime, "config")
        with open(configuration, "w", encoding="utf-8") as stream:
            stream.write("xwayland force\n"
                         "output * bg %s solid_color\n"
                         "default_border none\n"
                         "default_floating_border none\n"
                         "for_window [shell=\"xdg_shell\"] floating enable\n"
                         "focus_follows_mouse no\n"
                         "exec %s\n" % (SWAY_BACKGROUND, self._report_displays_script(
                             None if owner is None else pwd.getpwuid(os.geteuid()).pw_name)))
        environment = self.environment()
        environment.update({"XDG_RUNTIME_DIR": runtime, "HOME": runtime, "WLR_BACKENDS": "x11",
                            "WLR_RENDERER": "pixman", "WLR_X11_OUTPUTS": "1"})
        for name in os.listdir(runtime):
            if owner is not None:
                os.chown(os.path.join(runtime, name), owner.pw_uid, owner.pw_gid)

        def as_owner():
            if owner is not None:
                os.setgroups([])
                os.setgid(owner.pw_gid)
                os.setuid(owner.pw_uid)
            end_with_parent()  # after the change of user, which clears the parent-death signal

        self._start_nested("sway", ["sway", "-c", configuration, "-d"], environment, preexec_fn=as_owner)

    def _compositor_output(self, tail=False):
        """The compositor's log, or its last lines."""
        try:
            with open(self._compositor_log, encoding="utf-8", errors="replace") as log:
                text = log.read()
        except OSError:
            return ""
        if not tail:
            return text
        return "".join("\n    " + line for line in text.strip().splitlines()[-15:])

    def close(self):
        stop_process(self._backdrop)
        self._backdrop = None
        stop_process(self.compositor)
        self.compositor = None
        stop_process(self._bus_daemon)
        self._bus_daemon = None
        self.session_bus = None
        self.xwayland_authority = None
        if self.runtime_directory is not None:
            shutil.rmtree(self.runtime_directory, ignore_errors=True)
            self.runtime_directory = None
        if self.server is not None and self.server.poll() is None and self.output is not None:
            self.reset_screen_mode()
        stop_process(self.window_manager)
        stop_process(self.server)
        self.window_manager = None
        self.server = None
        if self.multi_output is not None:
            self.multi_output.close(stop_process)
        if self._server_log is not None:
            self._server_log.close()
            self._server_log = None
        if self._vnc_directory is not None:
            shutil.rmtree(self._vnc_directory, ignore_errors=True)
            self._vnc_directory = None

    # ----- use -----

    def environment(self, base=None):
        """The environment for a client of this display: DISPLAY set, other window systems' variables gone."""
        environment = dict(os.environ if base is None else base)
        environment["DISPLAY"] = self.display
        for name in ("WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER", "XAUTHORITY"):
            environment.pop(name, None)
        return environment

    def desktop_environment(self, base=None, x11=True, wayland=True):
        """The environment of a program on the compositor's desktop, as a Wayland session gives it: its runtime
        directory, WAYLAND_DISPLAY and XWayland's DISPLAY (either of them left out on request)."""
        environment = self.environment(base)
        environment["XDG_RUNTIME_DIR"] = self.runtime_directory
        if self.session_bus is not None:
            environment["DBUS_SESSION_BUS_ADDRESS"] = self.session_bus
        if wayland:
            environment["WAYLAND_DISPLAY"] = self.wayland_display
        if x11:
            environment["DISPLAY"] = self.xwayland_display
            if self.xwayland_authority is not None:
                environment["XAUTHORITY"] = self.xwayland_authority
        else:
            environment.pop("DISPLAY")
        return environment

    def tool(self, arguments, timeout=TOOL_TIMEOUT, display=None):
        """Runs an X tool on this display (or on another X display of it, XWayland's): (exit status, standard
        output, standard error); never hangs."""
        environment = self.environment()
        if display is not None:
            environment["DISPLAY"] = display
            if display == self.xwayland_display and self.xwayland_authority is not None:
                environment["XAUTHORITY"] = self.xwayland_authority
        try:
            result = subprocess.run(arguments, env=environment, stdin=subprocess.DEVNULL,
                                    capture_output=True, timeout=timeout)
        except subprocess.TimeoutExpired:
            return -1, "", "timed out"
        except OSError as error:
            return -1, "", str(error)
        return (result.returncode, result.stdout.decode("utf-8", "replace"),
                result.stderr.decode("utf-8", "replace"))

    def screen_size(self):
        """The screen size xrandr reports as current, e.g. (640, 480) while a full-screen mode is set."""
        match = re.search(r"current (\d+) x (\d+)", self.tool(["xrandr", "--current"])[1])
        return (int(match.group(1)), int(match.group(2))) if match else None

    def reset_screen_mode(self):
        """Back to the server's own size, for a program that ended (or was ended) in full screen."""
        if self.multi_output is not None:
            if self.outputs_state() != self.multi_output.desktop():
                self.multi_output.arrange(self.tool, self.want_fullscreen_mode)
            return
        if self.screen_size() not in (None, (SCREEN_WIDTH, SCREEN_HEIGHT)):
            self.tool(["xrandr", "--output", self.output, "--mode", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)])


    def outputs_state(self, timeout=TOOL_TIMEOUT):
        """What every output shows, e.g. 'DUMMY0 640x480+0+0, DUMMY1 1024x768+1024+0 in 2048x768'."""
        return xrandr_state(self.tool, timeout)


def run_command(display, command):
    """Runs the command on the display and returns its exit status (128 + n for a signal n, as a shell
    reports it). SIGTERM and SIGHUP sent to the launcher are passed on to the command; SIGINT from the terminal
    reaches the command by itself, and the launcher waits for it to end."""
    environment = display.desktop_environment() if display.want_compositor else display.environment()
    try:
        child = subprocess.Popen(command, env=environment)
    except OSError as error:
        print("virtual_display: %s: %s" % (command[0], error), file=sys.stderr)
        return 127

    def pass_on(number, _frame):
        if child.poll() is None:
            child.send_signal(number)

    for number in (signal.SIGTERM, signal.SIGHUP):
        signal.signal(number, pass_on)
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    status = child.wait()
    return 128 - status if status < 0 else status


def main(arguments=None):
    parser = argparse.ArgumentParser(
        description="Runs a command on a private virtual X display and stops the display afterwards.")
    parser.add_argument("--server", choices=SERVERS, default="xvfb",
                        help="Xvfb (the default), TigerVNC's Xvnc, Xorg's dummy driver with two outputs "
                             "side by side, or Xephyr with a rotated output")
    parser.add_argument("--depth", type=int, default=None,
                        help="colour depth of the screen (default %d)" % DEFAULT_DEPTH)
    parser.add_argument("--window-manager", action="store_true", help="run openbox as the window manager")
    parser.add_argument("--no-fullscreen-mode", action="store_true",
                        help="do not add the 640 x 480 mode that full screen asks for")
    parser.add_argument("--compositor", choices=COMPOSITORS, default=None,
                        help="run weston, KWin or sway (with XWayland) inside the Xvfb, or mutter headless "
                             "(with XWayland); the command gets its desktop")
    parser.add_argument("command", nargs=argparse.REMAINDER, help="-- command [arguments...]")
    options = parser.parse_args(arguments)
    command = options.command[1:] if options.command[:1] == ["--"] else options.command
    if not command:
        parser.error("no command given (after --)")
    display = VirtualDisplay(server=options.server, depth=options.depth, window_manager=options.window_manager,
                             fullscreen_mode=not options.no_fullscreen_mode, compositor=options.compositor)
    try:
        display.start()
    except VirtualDisplayError as error:
        print("virtual_display: the virtual display could not be set up: %s" % error, file=sys.stderr)
        return 1
    try:
        return run_command(display, command)
    finally:
        display.close()


if __name__ == "__main__":
    sys.exit(main())

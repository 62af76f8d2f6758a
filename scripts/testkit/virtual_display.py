"""A private virtual X display: the one way the scripts, the tests and the benchmark start an X server.

As a command (scripts/virtual_display.py, or python3 -m testkit.virtual_display) it runs another command on
a display of its own and stops the server afterwards:

    scripts/virtual_display.py [--server xvfb|xvnc] [--depth N] [--window-manager] [--no-fullscreen-mode]
                               [--compositor weston|mutter] -- command [arguments...]

The command's exit status is the launcher's; a display that cannot be set up ends it with status 1 and says
why. As a module:

    with VirtualDisplay(window_manager=True) as display:
        subprocess.run(program, env=display.environment())

The server picks a free display number itself (-displayfd), so parallel runs cannot collide, and the display
is used only once a client could connect to it. Xvfb is the default. Xvnc (TigerVNC) serves the layer that
runs under Wine; it listens for VNC viewers on a private unix socket only (TigerVNC 1.15 refuses to start with
no listener at all), in a folder made for the run (mode 0700) and deleted with the display. Keyboard auto-repeat is off (a key held a little too
long must not become a second press), and the 640 x 480 mode that full screen asks for is listed unless
told otherwise; openbox runs as the window manager on request. Everything started here ends with the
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
"""

import argparse
import ctypes
import os
import re
import select
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

SCREEN_WIDTH, SCREEN_HEIGHT = 1024, 768
DEFAULT_DEPTH = 24
FULLSCREEN_MODE_NAME = "640x480_vantry"
# The standard 640 x 480 at 60 Hz timing; a virtual server accepts any mode line, it only has to be listed.
FULLSCREEN_MODE_LINE = ["25.17", "640", "656", "752", "800", "480", "490", "492", "525", "-hsync", "-vsync"]
SERVERS = ("xvfb", "xvnc")
COMPOSITORS = ("weston", "mutter")
# Where the pointer waits: on weston's panel (the top 32 rows of the output), between the launcher and the clock.
PANEL_POINTER_X = 512
PANEL_POINTER_Y = 4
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

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *exception):
        self.close()

    # ----- start and stop -----

    def _server_command(self, displayfd):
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
            self._start_server()
            # No auto-repeat: a key held a little too long must not become a second key press.
            self.tool(["xset", "r", "off"])
            self.output = self._find_output()
            if self.want_fullscreen_mode:
                self._add_fullscreen_mode()
            if self.want_window_manager:
                self._start_window_manager()
            if self.want_compositor == "weston":
                self._start_weston()
            elif self.want_compositor == "mutter":
                self._start_mutter()
        except (VirtualDisplayError, OSError) as error:
            self.close()
            raise VirtualDisplayError(str(error)) from error
        return self

    def _start_server(self):
        self._server_log = tempfile.TemporaryFile()
        read_end, write_end = os.pipe()
        command = self._server_command(write_end)
        try:
            self.server = subprocess.Popen(command, pass_fds=(write_end,), stdin=subprocess.DEVNULL,
                                           stdout=subprocess.DEVNULL, stderr=self._server_log,
                                           preexec_fn=end_with_parent)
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

    def _compositor_output(self, tail=False):
        """The compositor's log (weston's or mutter's), or its last lines."""
        try:
            with open(self._compositor_log, encoding="utf-8", errors="replace") as log:
                text = log.read()
        except OSError:
            return ""
        if not tail:
            return text
        return "".join("\n    " + line for line in text.strip().splitlines()[-15:])

    def close(self):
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
        if self.screen_size() not in (None, (SCREEN_WIDTH, SCREEN_HEIGHT)):
            self.tool(["xrandr", "--output", self.output, "--mode", "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)])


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
                        help="Xvfb (the default) or TigerVNC's Xvnc")
    parser.add_argument("--depth", type=int, default=None,
                        help="colour depth of the screen (default %d)" % DEFAULT_DEPTH)
    parser.add_argument("--window-manager", action="store_true", help="run openbox as the window manager")
    parser.add_argument("--no-fullscreen-mode", action="store_true",
                        help="do not add the 640 x 480 mode that full screen asks for")
    parser.add_argument("--compositor", choices=COMPOSITORS, default=None,
                        help="run weston (with XWayland) inside the Xvfb, or mutter headless (with XWayland); "
                             "the command gets its desktop")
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

#!/usr/bin/env python3
"""The virtual display launcher as the scripts and tests use it: as a command (the display, its 640 x 480 mode
and key auto-repeat as the command sees them, the command's exit status, a display that cannot be set up) and
as a module (openbox, Xvnc, weston, mutter, KWin and sway with XWayland, and nothing left running after
close())."""

import os
import re
import shutil
import subprocess
import sys
import time
import unittest

from testkit.multi_output_servers import can_run
from testkit.virtual_display import SCREEN_HEIGHT, SCREEN_WIDTH, VirtualDisplay, VirtualDisplayError

# The launcher as the README, run.sh and the build call it, by its path.
LAUNCHER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "virtual_display.py")

# What a command run by the launcher reports of its display.
REPORT = 'echo "display=$DISPLAY"; xrandr --current | grep -c "^ *640x480"; xset q | grep -o "auto repeat: *o[nf]*"'


def launch(*arguments, timeout=60):
    return subprocess.run([sys.executable, LAUNCHER] + list(arguments), capture_output=True, text=True,
                          timeout=timeout)


def wait_for_group_gone(group, timeout=5):
    """Waits (a few seconds at most) until no process of the group is left."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        try:
            os.killpg(group, 0)
        except ProcessLookupError:
            return
        time.sleep(0.1)


class CommandTest(unittest.TestCase):
    def test_the_command_runs_on_the_display_and_its_status_is_the_launchers(self):
        cases = [([], "1", 0), (["--no-fullscreen-mode"], "0", 0), ([], "1", 3)]
        for options, modes_listed, status in cases:
            with self.subTest(options=options, status=status):
                result = launch(*options, "--", "sh", "-c", REPORT + "; exit %d" % status)
                self.assertEqual(result.returncode, status, result.stderr)
                lines = result.stdout.split("\n")
                self.assertRegex(lines[0], r"^display=:\d+$")
                self.assertEqual(lines[1], modes_listed)
                self.assertRegex(lines[2], r"auto repeat: *off")

    def test_a_display_that_cannot_be_set_up_fails_with_the_servers_words(self):
        result = launch("--depth", "7", "--", "sh", "-c", "echo ran")
        self.assertEqual(result.returncode, 1)
        self.assertNotIn("ran", result.stdout)
        self.assertIn("could not be set up", result.stderr)
        self.assertIn("Xvfb", result.stderr)

    def test_a_command_that_cannot_be_started_is_status_127(self):
        self.assertEqual(launch("--", "/nonexistent/command").returncode, 127)

    def test_no_command_is_a_usage_error(self):
        self.assertEqual(launch().returncode, 2)


class ModuleTest(unittest.TestCase):
    def assert_closed(self, display):
        server = display.server
        display.close()
        self.assertIsNotNone(server.poll(), "the server still runs after close()")

    def test_window_manager_and_close(self):
        display = VirtualDisplay(window_manager=True, log=lambda text: None).start()
        try:
            self.assertEqual(display.tool(["wmctrl", "-m"])[0], 0)
            self.assertEqual(display.screen_size(), (1024, 768))
            self.assertEqual(display.environment()["DISPLAY"], display.display)
        finally:
            self.assert_closed(display)

    @unittest.skipUnless(shutil.which("Xvnc"), "no Xvnc (tigervnc-standalone-server)")
    def test_xvnc_at_depth_32(self):
        display = VirtualDisplay(server="xvnc", depth=32, log=lambda text: None).start()
        try:
            status, output, _ = display.tool(["xdpyinfo"])
            self.assertEqual(status, 0)
            self.assertRegex(output, r"depth of root window:\s+32 planes")
            self.assertIn("640x480", display.tool(["xrandr", "--current"])[1])
        finally:
            self.assert_closed(display)

    def test_screens_of_several_outputs(self):
        """Xorg's dummy driver with two outputs side by side, and Xephyr with its output rotated left; both list
        640 x 480 on every output, and a reset after a change puts the desktop's setting back."""
        for kind, output, desktop in (
                ("xorg-dummy", "DUMMY1", "DUMMY0 1024x768+0+0, DUMMY1 1024x768+1024+0 in 2048x768"),
                ("xephyr", "default", "default 768x1024+0+0 left in 768x1024")):
            with self.subTest(kind):
                unusable = can_run(kind)
                if unusable is not None:
                    self.skipTest(unusable)
                display = VirtualDisplay(server=kind, log=lambda text: None).start()
                server, outer = display.server, display.multi_output.outer
                try:
                    self.assertEqual(display.outputs_state(), desktop)
                    self.assertEqual(display.tool(["xrandr", "--output", output, "--mode", "640x480"])[0], 0)
                    self.assertNotEqual(display.outputs_state(), desktop)
                    display.reset_screen_mode()
                    self.assertEqual(display.outputs_state(), desktop)
                finally:
                    self.assert_closed(display)
                self.assertIsNotNone(server.poll(), "%s still runs after close()" % kind)
                if outer is not None:
                    self.assertIsNotNone(outer[0].poll(), "Xephyr's Xvfb still runs after close()")

    def test_desktop_of_each_compositor(self):
        for compositor_name in ("weston", "mutter", "kwin", "sway"):
            with self.subTest(compositor_name):
                program = {"kwin": "kwin_wayland"}.get(compositor_name, compositor_name)
                if not (shutil.which(program) and shutil.which("Xwayland")):
                    self.skipTest("no %s or xwayland" % compositor_name)
                self.check_desktop(compositor_name)

    def check_desktop(self, compositor_name):
        display = VirtualDisplay(compositor=compositor_name, log=lambda text: None).start()
        compositor, runtime = display.compositor, display.runtime_directory
        try:
            environment = display.desktop_environment()
            self.assertEqual(os.stat(runtime).st_mode & 0o777, 0o700)
            self.assertTrue(os.path.exists(os.path.join(runtime, environment["WAYLAND_DISPLAY"])))
            self.assertNotEqual(environment["DISPLAY"], display.display)
            status, output, _ = display.tool(["xrandr", "--current"], display=environment["DISPLAY"])
            self.assertEqual(status, 0)
            # XWayland shows the compositor's one monitor, of the screen's size, as its one connected output,
            # under the compositor's name for it (XWayland 23 on) or its own XWAYLAND<n> (22.1).
            outputs = re.findall(r"^(\S+) connected (?:primary )?(\d+x\d+)\+0\+0", output, re.MULTILINE)
            self.assertEqual([size for _, size in outputs], ["%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)], output)
            # The display is XWayland's: newer ones have an extension of that name, 22.1 only the output names.
            _, extensions, _ = display.tool(["xdpyinfo", "-queryExtensions"], display=environment["DISPLAY"])
            self.assertTrue(re.search(r"^\s+XWAYLAND\b", extensions, re.MULTILINE)
                            or outputs[0][0].startswith("XWAYLAND"), extensions)
            self.assertNotIn("DISPLAY", display.desktop_environment(x11=False))
            # The command's environment reaches XWayland (under mutter through its X authority).
            result = launch("--compositor", compositor_name, "--", "sh", "-c",
                            'echo "$WAYLAND_DISPLAY $DISPLAY"; xdpyinfo >/dev/null')
            self.assertEqual(result.returncode, 0, result.stderr)
            self.assertRegex(result.stdout, r"^\S+ :\d+$")
        finally:
            self.assert_closed(display)
        self.assertIsNotNone(compositor.poll(), "%s still runs after close()" % compositor_name)
        # Nor does anything it started (XWayland, sway's swaybg), also when it ran as another user.
        with self.assertRaises(ProcessLookupError, msg="%s's processes outlive close()" % compositor_name):
            wait_for_group_gone(compositor.pid)
            os.killpg(compositor.pid, 0)
        self.assertFalse(os.path.exists(runtime))

    def test_a_failed_start_raises_and_leaves_nothing_running(self):
        display = VirtualDisplay(depth=7, log=lambda text: None)
        with self.assertRaises(VirtualDisplayError):
            display.start()
        self.assertIsNone(display.server)


if __name__ == "__main__":
    unittest.main()

#!/usr/bin/env python3
"""Runs the programs of a sanitizer build again and again on one Wayland desktop, each run one way through
full screen, and counts the runs that crash or end otherwise than they should.

    scripts/crash_hunt.py --build <build directory> --shim <display fault shim> --compositor weston|mutter|kwin|sway
                          --protocol wayland|xwayland [--minutes M] [--log <directory>]

The build is one made with VANTRY_SANITIZE (scripts/sanitizer_tests.sh makes one). The windows and frames are
counted by the display fault shim of a build without the sanitizer: a sanitizer's shim cannot be loaded into
the programs' helpers (zenity, the sanitizer's symbolizer). The desktop is started as the e2e desktop cases
start it (inside a private Xvfb); the programs run natively (only WAYLAND_DISPLAY) or through XWayland. The runs take the programs in turn and, in turn, these ways:
  f8       F8 into full screen, F8 back to a window, Esc: status 0
  close    F8, then the window closed (through XWayland a close request with wmctrl, which only window
           managers with _NET_CLOSE_WINDOW pass on: KWin's and mutter's, not weston's or sway's; natively Esc,
           as no tool closes a native window there): status 0
  sigterm  F8, then SIGTERM: status 0
  lost     F8, then the compositor killed: status 1 (every LOST_EVERY-th run, taking turns with "starting";
           the desktop is started again)
  starting the compositor killed while the program starts, at a moment from 0 to 2 s after: status 1, within
           END_TIMEOUT (a program must never hang in SDL's wait for its window's first configure)
A run whose program dies by a signal, or writes a sanitizer report, is a crash: its standard error is kept in
the log directory. A run whose program ends with another status, or does not end, is noted as wrong. A run
where a step is not acted on in time (a key that the desktop gave no window) is noted as missed and its
program ended. A program still busy when its grace after SIGTERM runs out ends by that signal, as designed (a
slow sanitizer build on a loaded machine): counted as grace. The end prints one line per program and way:
runs, crashes, wrong, missed, grace.
"""

import argparse
import collections
import os
import random
import shutil
import signal
import sys
import tempfile
import time

from testkit.display_fault_shim import read_counts
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, wait_until

WAYS = ("f8", "close", "sigterm")
LOST_EVERY = 10
STEP_TIMEOUT = 60  # a window made and drawing, under the sanitizer on a loaded machine (a frame a second)
END_TIMEOUT = 20
SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "AddressSanitizer:DEADLYSIGNAL")


def sanitizer_environment(base, build):
    environment = dict(base)
    # As the sanitizer suite runs: any report ends the program, Mesa's shader cache (whose thread a leak check
    # at exit can meet mid-way) off, leaks only outside the system libraries.
    environment.update({
        "ASAN_OPTIONS": "halt_on_error=1:print_stacktrace=1:detect_leaks=1:intercept_tls_get_addr=0",
        "UBSAN_OPTIONS": "halt_on_error=1:print_stacktrace=1",
        "LSAN_OPTIONS": "suppressions=%s:print_suppressions=0" % os.path.join(
            os.path.dirname(os.path.abspath(__file__)), os.pardir, "tests", "lsan.supp"),
        "MESA_SHADER_CACHE_DISABLE": "true",
        "LP_NUM_THREADS": "2",
    })
    return environment


class Desktop:
    """The compositor's session and the keys into it."""

    def __init__(self, compositor, log):
        self.compositor = compositor
        self.log = log
        self.session = None
        self.keys = None

    def start(self):
        self.session = XSession(self.log)
        if not self.session.start(compositor=self.compositor):
            return False
        if self.compositor == "mutter":
            from testkit.mutter_keys import MutterKeys
            self.keys = MutterKeys(self.session.virtual_display.session_bus)
        time.sleep(1)
        return True

    def press(self, key):
        if self.keys is not None:
            self.keys.press(key)
        else:
            self.session.press_desktop_key(key)

    def kill_compositor(self):
        os.killpg(self.session.virtual_display.compositor.pid, signal.SIGKILL)

    def close(self):
        if self.keys is not None:
            self.keys.close()
            self.keys = None
        if self.session is not None:
            self.session.close()
            self.session = None


def one_run(desktop, protocol, bin_dir, shim, scratch, program, way, number):
    """One run: 'ok', 'crash', 'wrong' or 'missed', and the program's standard error."""
    label = "%s_%d" % (program, number)
    counts = os.path.join(scratch, label + "_counts.txt")
    session = desktop.session
    environment = dict(session.desktop_environment(x11=protocol == "xwayland"), LD_PRELOAD=shim,
                       VANTRY_SHIM_COUNTS=counts)
    run = ProgramRun(bin_dir, program, make_working_directory(scratch, label, bin_dir),
                     sanitizer_environment(environment, bin_dir))
    windows = lambda: read_counts(counts).get("SDL_CreateWindow", 0)  # noqa: E731
    frames = lambda: read_counts(counts).get("SDL_GL_SwapWindow", 0)  # noqa: E731

    def drawing_after(made):
        """A window made after `made` windows (the hidden one that P-buffer contexts use counts too), and
        a frame presented after that."""
        if not wait_until(lambda: windows() > made or not run.running(), STEP_TIMEOUT) or not run.running():
            return False
        before = frames()
        return wait_until(lambda: frames() > before or not run.running(), STEP_TIMEOUT) and run.running()

    def judged(status, expected, terminated=False):
        text = run.stderr_text() + "\n(status %r, expected %r)" % (status, expected)
        if any(mark in text for mark in SANITIZER_MARKS):
            return "crash", text
        if terminated and status == -signal.SIGTERM:
            return "grace", text  # still busy when its grace after SIGTERM ran out: ended by the signal
        if status is not None and status < 0:
            return "crash", text
        return ("ok" if status == expected else "wrong"), text

    def press_and_wait(key):
        made = windows()
        time.sleep(1)  # the compositor gives the new window the keyboard
        desktop.press(key)
        return drawing_after(made)

    if way == "starting":
        time.sleep(random.uniform(0, 2))
        desktop.kill_compositor()
        status = run.wait(END_TIMEOUT)
        if status is None:
            run.stop()
            return "wrong", run.stderr_text() + "\n(no end within %d s of the compositor's loss)" % END_TIMEOUT
        return judged(status, 1)
    steps_done = drawing_after(0) and press_and_wait("F8")
    if steps_done and way == "f8":
        steps_done = press_and_wait("F8")
    if not steps_done:
        if not run.running():
            return judged(run.process.poll(), None)
        run.terminate()
        status = run.wait(END_TIMEOUT)
        if status is None:
            run.stop()
            return "wrong", run.stderr_text() + "\n(no end within %d s of SIGTERM after a missed step)" % END_TIMEOUT
        outcome, text = judged(status, 0, terminated=True)
        return ("missed" if outcome in ("ok", "grace") else outcome), text
    time.sleep(1)
    expected = 0
    if way == "lost":
        desktop.kill_compositor()
        expected = 1
    elif way == "sigterm":
        run.terminate()
    elif way == "close" and protocol == "xwayland":
        for window in session.windows_named(WINDOW_TITLE, display=session.xwayland_display):
            session.tool(["wmctrl", "-i", "-c", window.id], display=session.xwayland_display)
    else:
        desktop.press("Escape")
    status = run.wait(END_TIMEOUT)
    if status is None:
        run.stop()
        return "wrong", run.stderr_text() + "\n(no end within %d s after %s)" % (END_TIMEOUT, way)
    return judged(status, expected, terminated=way == "sigterm")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", required=True, help="a build directory made with VANTRY_SANITIZE")
    parser.add_argument("--shim", required=True, help="libvantry_display_fault_shim.so of a build without sanitizer")
    parser.add_argument("--compositor", required=True, choices=("weston", "mutter", "kwin", "sway"))
    parser.add_argument("--protocol", required=True, choices=("wayland", "xwayland"))
    parser.add_argument("--minutes", type=float, default=10)
    parser.add_argument("--log", help="where the standard error of crashed and wrong runs is kept")
    arguments = parser.parse_args()
    build = os.path.abspath(arguments.build)
    bin_dir = os.path.join(build, "bin")
    shim = os.path.abspath(arguments.shim)
    for path in [os.path.join(bin_dir, program) for program in PROGRAMS] + [shim]:
        if not os.path.exists(path):
            print("%s is missing; build the programs and the display fault shim first" % path)
            return 2
    log_dir = arguments.log or tempfile.mkdtemp(prefix="vantry-crash-hunt-")
    os.makedirs(log_dir, exist_ok=True)
    scratch = tempfile.mkdtemp(prefix="vantry-crash-hunt-runs-")
    tally = collections.defaultdict(collections.Counter)
    desktop = Desktop(arguments.compositor, lambda text: None)
    deadline = time.monotonic() + arguments.minutes * 60
    number = 0
    try:
        while time.monotonic() < deadline:
            # A desktop started on a loaded machine sometimes misses its own start-up bound: tried again.
            if desktop.session is None and not any(desktop.start() or desktop.close() for _ in range(3)):
                print("the desktop could not be started")
                return 1
            program = PROGRAMS[number % len(PROGRAMS)]
            if number % LOST_EVERY == LOST_EVERY - 1:
                way = ("lost", "starting")[(number // LOST_EVERY) % 2]
            else:
                way = WAYS[(number // len(PROGRAMS)) % len(WAYS)]
            outcome, text = one_run(desktop, arguments.protocol, bin_dir, shim, scratch, program, way, number)
            tally[(program, way)][outcome] += 1
            if outcome in ("crash", "wrong"):
                path = os.path.join(log_dir, "%s_%s_%s_%s_%d.txt" % (arguments.compositor, arguments.protocol,
                                                                      program, way, number))
                with open(path, "w", encoding="utf-8") as stream:
                    stream.write(text)
                print("run %d: %s %s: %s (%s)" % (number, program, way, outcome, path), flush=True)
            if way in ("lost", "starting") or desktop.session.virtual_display.compositor.poll() is not None:
                desktop.close()
            shutil.rmtree(os.path.join(scratch, "%s_%d" % (program, number)), ignore_errors=True)
            number += 1
    finally:
        desktop.close()
        shutil.rmtree(scratch, ignore_errors=True)
    print("%s %s: %d runs" % (arguments.compositor, arguments.protocol, number))
    for (program, way), counter in sorted(tally.items()):
        print("  %-7s %-8s runs %4d  crashes %3d  wrong %3d  missed %3d  grace %3d" % (
            program, way, sum(counter.values()), counter["crash"], counter["wrong"], counter["missed"],
            counter["grace"]))
    return 1 if any(counter["crash"] or counter["wrong"] for counter in tally.values()) else 0


if __name__ == "__main__":
    sys.exit(main())

"""End-to-end cases of the display mode's ownership: a program gives back only the mode it set itself, from
whatever moment it dies at, and a program in full screen is never left without its guardian process.

Each case logs what the screen showed after each step ("STEP | <step> | <screen>"): the screen size, and the
CRTC's mode and place inside it.
"""

import os
import re
import shutil
import signal
import subprocess
import threading
import time

from testkit.cases import (EXIT_AFTER_ESC, WINDOW_TIMEOUT, expect_exit, start_with_window, switch_to_full_screen,
                           wait_for_program_window)
from testkit.program_run import make_working_directory
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, stop_process, wait_until

GONE_TIMEOUT = 5  # a program's guardian has done its work and ended within this
GUARDIAN_NAME = "vantry-screen-guardian"
GUARDIAN_COUNT = 2  # a program in full screen has two, so that one killed with it leaves the other
# A mode the user sets by hand with xrandr: 800 x 600 at 60 Hz.
USER_MODE_NAME = "800x600_user"
USER_MODE_LINE = ["40.00", "800", "840", "968", "1056", "600", "601", "605", "628", "+hsync", "+vsync"]
DESKTOP = "%dx%d in %dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT, SCREEN_WIDTH, SCREEN_HEIGHT)
FULL = "640x480 in 640x480"
USER = "800x600 in 800x600"
# The same on two outputs (Xorg's dummy driver): the first output's CRTC changes, the screen keeps the
# 2048 x 768 that the second one at +1024+0 needs.
TWO_OUTPUTS = {"DESKTOP": "1024x768 in 2048x768", "FULL": "640x480 in 2048x768", "USER": "800x600 in 2048x768"}
ONE_OUTPUT = {"DESKTOP": DESKTOP, "FULL": FULL, "USER": USER}


def screen_state(session, timeout=10):
    """'<CRTC's size>[+x+y] in <screen size>', e.g. '640x480 in 1024x768' for a CRTC set inside a screen that
    was not made smaller; None when the server does not answer within `timeout` (a grab held)."""
    status, output, _ = session.tool(["xrandr", "--current"], timeout=timeout)
    screen = re.search(r"current (\d+) x (\d+)", output)
    crtc = re.search(r"^\S+ connected (?:primary )?(\d+)x(\d+)\+(\d+)\+(\d+)", output, re.MULTILINE)
    if status != 0 or screen is None or crtc is None:
        return None
    place = "" if crtc.group(3, 4) == ("0", "0") else "+%s+%s" % crtc.group(3, 4)
    return "%sx%s%s in %sx%s" % (crtc.group(1), crtc.group(2), place, screen.group(1), screen.group(2))


def note(context, session, step, state=None):
    state = state if state is not None else screen_state(session)
    context.log("STEP | %s | %s" % (step, state))
    return state


def guardians(session):
    """The process ids of the guardian processes working for this display."""
    found = set()
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open("/proc/%s/cmdline" % entry, "rb") as stream:
                if not stream.read().startswith(GUARDIAN_NAME.encode() + b"\0"):
                    continue
            with open("/proc/%s/environ" % entry, "rb") as stream:
                if ("DISPLAY=%s" % session.display).encode() in stream.read().split(b"\0"):
                    found.add(int(entry))
        except OSError:
            continue
    return found


def connected(pid):
    """Whether the guardian has its X connection beside its socket from the program: it is then a moment from
    being told what to give back."""
    try:
        links = [os.readlink("/proc/%d/fd/%s" % (pid, fd)) for fd in os.listdir("/proc/%d/fd" % pid)]
    except OSError:
        return False
    return sum(link.startswith("socket:") for link in links) >= 2


def wait_until_gone(context, session, pids, what):
    context.expect(wait_until(lambda: not (guardians(session) & pids), GONE_TIMEOUT),
                   "the guardian %r still runs %d s after %s" % (sorted(pids), GONE_TIMEOUT, what))


def set_desktop_mode(session):
    """The desktop's own mode again, also after a failure left a CRTC smaller than the screen."""
    if session.virtual_display.multi_output is not None:
        session.reset_screen_mode()
        return
    session.tool(["xrandr", "--output", session.virtual_display.output, "--mode",
                  "%dx%d" % (SCREEN_WIDTH, SCREEN_HEIGHT)])


def bring_to_front_and_press(session, window, key):
    session.tool(["wmctrl", "-i", "-a", window.id])
    time.sleep(0.5)
    session.press_key(window.id, key)


def case_mode_of_another_program(context, server="xvfb"):
    """Program A in full screen, then the user sets 800 x 600 by hand, then program B goes to full screen from
    there. When A ends (SIGKILL, or its Esc) the screen is B's 640 x 480 still: neither A nor its guardian
    takes away a mode someone else set, even one equal to its own. When B ends, the user's 800 x 600 is back.
    On two outputs the same holds for the first output's CRTC."""
    states = ONE_OUTPUT if server == "xvfb" else TWO_OUTPUTS
    FULL, USER = states["FULL"], states["USER"]  # noqa: N806
    session = context.session(window_manager=True, fullscreen_mode=True, server=server)
    if session is None:
        return
    session.tool(["xrandr", "--newmode", USER_MODE_NAME] + USER_MODE_LINE)
    session.tool(["xrandr", "--addmode", session.virtual_display.output, USER_MODE_NAME])
    for how in ("SIGKILL", "Esc"):
        context.log("A ends by %s" % how)
        first, first_window = start_with_window(context, session, "glow", 1)
        if first_window is None:
            return
        first_full = switch_to_full_screen(context, session, first, first_window)
        if first_full is None:
            return
        note(context, session, "A full screen")
        first_guardians = guardians(session)
        context.expect(len(first_guardians) == GUARDIAN_COUNT, "A has guardians %r, not %d"
                       % (sorted(first_guardians), GUARDIAN_COUNT))
        session.tool(["xrandr", "--output", session.virtual_display.output, "--mode", USER_MODE_NAME])
        context.expect(note(context, session, "user sets 800x600") == USER, "xrandr could not set 800 x 600")

        second = context.start("edges", session.environment(), "edges")
        second_window = wait_for_program_window(context, session, second, other_than=first_full.id)
        if second_window is None:
            return
        time.sleep(1)
        second_full = switch_to_full_screen(context, session, second, second_window, others=(first_full.id,))
        if second_full is None:
            return
        note(context, session, "B full screen")

        if how == "SIGKILL":
            first.process.kill()
            first.wait(GONE_TIMEOUT)
        else:
            bring_to_front_and_press(session, first_full, "Escape")
            expect_exit(context, first, EXIT_AFTER_ESC, "Esc")
        wait_until_gone(context, session, first_guardians, "A ended")
        state = note(context, session, "A ends by %s" % how)
        context.expect(state == FULL, "after A ended by %s the screen is %s, not B's %s" % (how, state, FULL))

        bring_to_front_and_press(session, second_full, "Escape")
        expect_exit(context, second, EXIT_AFTER_ESC, "Esc")
        context.expect(wait_until(lambda: screen_state(session) == USER, GONE_TIMEOUT),
                       "after B ended the screen is %s, not the user's %s" % (screen_state(session), USER))
        note(context, session, "B ends by Esc")
        context.expect(wait_until(lambda: not guardians(session), GONE_TIMEOUT),
                       "guardians %r are left after both programs ended" % sorted(guardians(session)))
        set_desktop_mode(session)


# A small mode the user may have set before: 320 x 240 at 60 Hz.
SMALL_MODE_NAME = "320x240_user"
SMALL_MODE_LINE = ["6.00", "320", "336", "360", "400", "240", "243", "247", "250", "-hsync", "-vsync"]
SMALL = "320x240 in 320x240"

# Where a debugger stops the program between the two steps of a change to a smaller mode (the CRTC is set and
# its reply read, the screen's new size not yet sent): (the moment, the mode set by the user before, the
# calls of XRRSetScreenSize let pass first, the F8 presses, the screen expected after the kill).
STOPS_IN_A_CHANGE = (
    ("into full screen from the desktop's mode", None, 0, 1, DESKTOP),
    ("back from full screen to the user's 320 x 240", SMALL_MODE_NAME, 1, 2, SMALL),
)


def case_killed_during_mode_change(context):
    """The program stopped by a debugger between the two steps of a change, then killed (a 640 x 480 CRTC in a
    1024 x 768 screen, or a 320 x 240 one in a 640 x 480 screen): its guardian gives back the mode the
    program found all the same."""
    if not context.expect(shutil.which("gdb") is not None, "gdb is missing (apt-get install gdb)"):
        return
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    session.tool(["xrandr", "--newmode", SMALL_MODE_NAME] + SMALL_MODE_LINE)
    session.tool(["xrandr", "--addmode", session.virtual_display.output, SMALL_MODE_NAME])
    for number, (moment, user_mode, passed, presses, expected) in enumerate(STOPS_IN_A_CHANGE):
        context.log("stopped %s" % moment)
        if user_mode is not None:
            session.tool(["xrandr", "--output", session.virtual_display.output, "--mode", user_mode])
            note(context, session, "user sets %s" % user_mode)
        killed_during_mode_change(context, session, "glow_%d" % number, passed, presses, expected)
        set_desktop_mode(session)


def killed_during_mode_change(context, session, label, passed, presses, expected):
    call = "XRRSetScreenSize"
    release = os.path.join(context.scratch, label + "_release")
    os.mkfifo(release)
    # gdb stops the program at `call` and then waits for the test to release it (it is killed before that);
    # the program runs in a session of its own, as a user's does.
    command = ["gdb", "-nx", "-batch", "-ex", "set breakpoint pending on", "-ex", "break " + call,
               "-ex", "ignore 1 %d" % passed, "-ex", "run", "-ex", "bt 4", "-ex", "info inferiors",
               "-ex", "shell read line < %s" % release, os.path.join(context.bin_dir, "glow")]
    directory = make_working_directory(context.scratch, label, context.bin_dir)
    output = os.path.join(directory, "gdb.txt")
    with open(output, "w") as stream:
        debugger = subprocess.Popen(command, cwd=directory, env=session.environment(), stdin=subprocess.DEVNULL,
                                    stdout=stream, stderr=subprocess.STDOUT, start_new_session=True)
    try:
        window = session.wait_for_window("Vantry Post-Processing Effects", WINDOW_TIMEOUT)
        if not context.expect(window is not None, "glow under gdb shows no window"):
            return
        time.sleep(1)
        note(context, session, "window")
        for _ in range(presses - 1):
            session.press_key(window.id, "F8")
            window = session.wait_for_window("Vantry Post-Processing Effects", WINDOW_TIMEOUT, other_than=window.id)
            if not context.expect(window is not None and wait_until(lambda: screen_state(session) == FULL, 5),
                                  "glow under gdb did not go to full screen (%s)" % screen_state(session)):
                return
            time.sleep(1)
            note(context, session, "full screen")
        # The key's release waits while the stopped program holds the server: pressed beside the test.
        pressing = threading.Thread(target=session.press_key, args=(window.id, "F8"), daemon=True)
        pressing.start()

        def stopped():
            """The stopped program's process id once gdb has reported the breakpoint: from `info inferiors`, or,
            where gdb still holds that line in its buffer (it then already waits in its shell command), as gdb's
            child named glow."""
            with open(output, errors="replace") as stream:
                text = stream.read()
            if "Breakpoint 1," not in text:
                return None
            reported = re.search(r"Breakpoint 1,.*?process (\d+)", text, re.DOTALL)
            if reported:
                return int(reported.group(1))
            try:
                with open("/proc/%d/task/%d/children" % (debugger.pid, debugger.pid)) as stream:
                    children = [int(child) for child in stream.read().split()]
            except OSError:
                return None
            for child in children:
                try:
                    with open("/proc/%d/comm" % child) as stream:
                        if stream.read().strip() == "glow":
                            return child
                except OSError:
                    pass
            return None

        if not context.expect(wait_until(stopped, WINDOW_TIMEOUT), "gdb did not stop glow at %s: %s"
                              % (call, open(output, errors="replace").read()[-1500:])):
            return
        pid = stopped()
        context.log("gdb: %s" % " / ".join(re.findall(r"^#\d.*$", open(output, errors="replace").read(), re.M)))
        note(context, session, "stopped at " + call,
             screen_state(session, timeout=2) or "no answer (the stopped program holds the server)")
        stop_guardians = guardians(session)
        os.kill(pid, signal.SIGKILL)
        wait_until_gone(context, session, stop_guardians, "the program was killed")
        state = note(context, session, "SIGKILL")
        context.expect(state == expected, "after the program was killed at %s in the middle of a change the screen "
                       "is %s, not the %s it found" % (call, state, expected))
        pressing.join()
    finally:
        open(release, "w").close()
        stop_process(debugger)


GUARDIAN_KILLS = 3


def case_guardian_killed_in_full_screen(context, server="xvfb"):
    """One guardian killed while the program is in full screen, again and again: each time the program starts
    a new one at once, so that its crash afterwards still gives the desktop's mode back, and nothing is left
    running after it."""
    DESKTOP = (ONE_OUTPUT if server == "xvfb" else TWO_OUTPUTS)["DESKTOP"]  # noqa: N806
    session = context.session(window_manager=True, fullscreen_mode=True, server=server)
    if session is None:
        return
    run, window = start_with_window(context, session, "edges", 1)
    if window is None:
        return
    full = switch_to_full_screen(context, session, run, window)
    if full is None:
        return
    note(context, session, "full screen")
    for time_killed in range(1, GUARDIAN_KILLS + 1):
        before = guardians(session)
        if not context.expect(len(before) == GUARDIAN_COUNT, "guardians %r in full screen, not %d"
                              % (sorted(before), GUARDIAN_COUNT)):
            return
        killed = min(before)
        os.kill(killed, signal.SIGKILL)
        replaced = wait_until(lambda: len(guardians(session) - before) == 1 and killed not in guardians(session)
                              and len(guardians(session)) == GUARDIAN_COUNT
                              and all(connected(pid) for pid in guardians(session)), GONE_TIMEOUT)
        context.expect(replaced, "no new guardian %d s after the guardian was killed (guardians %r)"
                       % (GONE_TIMEOUT, sorted(guardians(session))))
        note(context, session, "guardian killed (%d)" % time_killed,
             "%s, %d guardian(s)" % (screen_state(session), len(guardians(session))))
    context.expect(wait_for_program_window(context, session, run) is not None, "the program's window is gone")
    run.process.kill()
    run.wait(GONE_TIMEOUT)
    context.expect(wait_until(lambda: screen_state(session) == DESKTOP, GONE_TIMEOUT),
                   "after SIGKILL the screen is %s, not the desktop's %s" % (screen_state(session), DESKTOP))
    note(context, session, "SIGKILL")
    context.expect(wait_until(lambda: not guardians(session), GONE_TIMEOUT),
                   "guardians %r are left after the program ended" % sorted(guardians(session)))


CASES = {
    "mode_of_another_program": case_mode_of_another_program,
    "killed_during_mode_change": case_killed_during_mode_change,
    "guardian_killed_in_full_screen": case_guardian_killed_in_full_screen,
    "mode_of_another_program_two_outputs": lambda context: case_mode_of_another_program(context, "xorg-dummy"),
    "guardian_killed_in_full_screen_two_outputs":
        lambda context: case_guardian_killed_in_full_screen(context, "xorg-dummy"),
}

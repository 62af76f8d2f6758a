"""End-to-end cases of full screen on the screens people have beside one monitor: two outputs side by side
(Xorg's dummy driver, DUMMY0 and DUMMY1 at 1024 x 768), a rotated output (Xephyr, rotated left), a change on
the other output while a program is in full screen, two programs in full screen at once, and a program killed
together with its guardian.

Each case logs what the screens showed after each step ("STEP | <step> | <every output's CRTC and the
screen's size>"), as xrandr reports it.
"""

import os
import signal
import time

from display_mode_cases import GONE_TIMEOUT, guardians
from testkit.cases import EXIT_AFTER_ESC, WINDOW_TIMEOUT, expect_exit, wait_for_program_window
from testkit.images import read_image
from testkit.multi_output_servers import describe
from testkit.programs import WINDOW_TITLE
from testkit.x_session import wait_until

QUESTION_CAPTION = "Vantry: OpenGL"
TWO_DESKTOP = "DUMMY0 1024x768+0+0, DUMMY1 1024x768+1024+0 in 2048x768"
# Full screen on one output of two: that output's CRTC at 640 x 480, the other one as it was, the screen as
# large as both need.
TWO_FULL = {
    "DUMMY0": ("DUMMY0 640x480+0+0, DUMMY1 1024x768+1024+0 in 2048x768", (0, 0, 640, 480)),
    "DUMMY1": ("DUMMY0 1024x768+0+0, DUMMY1 640x480+1024+0 in 1664x768", (1024, 0, 640, 480)),
}
ROTATED_DESKTOP = "default 768x1024+0+0 left in 768x1024"
ROTATED_FULL = "default 480x640+0+0 left in 480x640"
XVFB_DESKTOP = "screen 1024x768+0+0 in 1024x768"
XVFB_FULL = "screen 640x480+0+0 in 640x480"


def state(session, timeout=10):
    status, output, _ = session.tool(["xrandr", "--current"], timeout=timeout)
    return describe(output) if status == 0 else None


def note(context, session, step):
    shown = state(session)
    context.log("STEP | %s | %s" % (step, shown))
    return shown


def full_screen_or_question(context, session, run, window, others=()):
    """F8 in the window: the full-screen window, or None when the program asked whether to go on in a window
    (answered No: the program ends) or showed nothing."""
    session.tool(["wmctrl", "-i", "-a", window.id])
    time.sleep(0.3)
    session.press_key(window.id, "F8")
    found = []

    def look():
        question = session.windows_named(QUESTION_CAPTION)
        if question:
            found[:] = ["question", question[0]]
            return True
        windows = [w for w in session.windows_named(WINDOW_TITLE) if w.id not in {window.id, *others}]
        if windows:
            found[:] = ["window", windows[0]]
        return bool(windows)

    if not wait_until(look, WINDOW_TIMEOUT):
        context.expect(False, "%s shows neither a full-screen window nor the question after F8" % run.program)
        return None
    if found[0] == "question":
        context.log("STEP | F8 | refused: '%s' asked" % QUESTION_CAPTION)
        context.expect(False, "%s: F8 refused with the question" % run.program)
        session.answer_box(found[1].id, "Escape")
        run.wait(GONE_TIMEOUT)
        return None
    time.sleep(1)  # the window manager places a full-screen window a moment after it is mapped
    full = [w for w in session.windows_named(WINDOW_TITLE) if w.id == found[1].id]
    return full[0] if full else found[1]


def expect_covering(context, window, place, what):
    shown = (window.x, window.y, window.width, window.height)
    context.log("STEP | %s: the window | %dx%d+%d+%d" % (what, window.width, window.height, window.x, window.y))
    context.expect(shown == place, "%s: the full-screen window is %dx%d+%d+%d, not %dx%d+%d+%d covering its output"
                   % (what, window.width, window.height, window.x, window.y, place[2], place[3], place[0], place[1]))


def end_with_esc(context, session, run, window):
    session.tool(["wmctrl", "-i", "-a", window.id])
    time.sleep(0.3)
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")


def expect_state(context, session, expected, what):
    reached = wait_until(lambda: state(session) == expected, GONE_TIMEOUT)
    shown = note(context, session, what)
    context.expect(reached, "after %s the screens show %s, not %s" % (what, shown, expected))


def start_on(context, session, program, label, x, y, others=()):
    """The program's window moved to (x, y) as a user drags it there; the run and the window. `others`: the
    ids of other programs' windows, which have the same title."""
    run = context.start(program, session.environment(), label)
    window = wait_for_program_window(context, session, run, other_than=set(others))
    if window is None:
        return run, None
    session.tool(["xdotool", "windowmove", "--sync", window.id, str(x), str(y)])
    # A drag leaves the pointer over the window, on the output it was dragged to.
    session.tool(["xdotool", "mousemove", str(x + 100), str(y + 100)])
    time.sleep(1)
    moved = [w for w in session.windows_named(WINDOW_TITLE) if w.id == window.id]
    return run, (moved[0] if moved else window)


def case_full_screen_on_each_output(context):
    """Two outputs side by side: F8 on either changes only that output's CRTC to 640 x 480 and covers it; Esc
    gives exactly that CRTC back."""
    session = context.session(window_manager=True, fullscreen_mode=True, server="xorg-dummy")
    if session is None:
        return
    note(context, session, "desktop")
    for output, x in (("DUMMY0", 100), ("DUMMY1", 1124)):
        context.log("the window on %s" % output)
        run, window = start_on(context, session, "glow", "glow_" + output, x, 100)
        if window is None:
            return
        full = full_screen_or_question(context, session, run, window)
        if full is None:
            note(context, session, "F8 on %s" % output)
            session.reset_screen_mode()
            continue
        expect_state(context, session, TWO_FULL[output][0], "F8 on %s" % output)
        expect_covering(context, full, TWO_FULL[output][1], "F8 on %s" % output)
        end_with_esc(context, session, run, full)
        expect_state(context, session, TWO_DESKTOP, "Esc on %s" % output)
        session.reset_screen_mode()


def case_full_screen_rotated(context):
    """A panel rotated left: F8 gives its CRTC the 640 x 480 mode, still rotated (a 480 x 640 screen that the
    window covers), and Esc gives back the 1024 x 768 mode with its rotation."""
    session = context.session(window_manager=True, fullscreen_mode=True, server="xephyr")
    if session is None:
        return
    note(context, session, "desktop")
    run, window = start_on(context, session, "edges", "edges", 50, 50)
    if window is None:
        return
    full = full_screen_or_question(context, session, run, window)
    if full is None:
        note(context, session, "F8")
        return
    expect_state(context, session, ROTATED_FULL, "F8")
    expect_covering(context, full, (0, 0, 480, 640), "F8")
    end_with_esc(context, session, run, full)
    expect_state(context, session, ROTATED_DESKTOP, "Esc")


# The user's change during the program's full screen on DUMMY0: (what, xrandr arguments, the screens after the
# program ended): a change on the other output leaves the program its own (xrandr made the screen 1824 x 600,
# and DUMMY0's 1024 x 768 makes it 768 high again), a change of its own output by the user takes it away.
USER_CHANGES = (
    ("the user sets DUMMY1 to 800x600", ["--output", "DUMMY1", "--mode", "800x600"],
     "DUMMY0 1024x768+0+0, DUMMY1 800x600+1024+0 in 1824x768"),
    ("the user sets DUMMY0 to 800x600", ["--output", "DUMMY0", "--mode", "800x600"],
     "DUMMY0 800x600+0+0, DUMMY1 1024x768+1024+0 in 2048x768"),
)


def case_other_output_changed_in_full_screen(context):
    """Full screen on DUMMY0, then the user changes an output: a change on DUMMY1 never takes the program's
    ownership of DUMMY0 away, so Esc and SIGKILL alike give DUMMY0 back and leave DUMMY1 as the user set it;
    the user's change of DUMMY0 itself stays after the program ended."""
    session = context.session(window_manager=True, fullscreen_mode=True, server="xorg-dummy")
    if session is None:
        return
    for what, arguments, after in USER_CHANGES:
        for how in ("Esc", "SIGKILL"):
            context.log("%s, then %s" % (what, how))
            run, window = start_on(context, session, "glow", "glow", 100, 100)
            if window is None:
                return
            full = full_screen_or_question(context, session, run, window)
            if full is None:
                note(context, session, "F8 on DUMMY0")
                session.reset_screen_mode()
                continue
            expect_state(context, session, TWO_FULL["DUMMY0"][0], "F8 on DUMMY0")
            owned = guardians(session)
            session.tool(["xrandr"] + arguments)
            note(context, session, what)
            if how == "Esc":
                end_with_esc(context, session, run, full)
            else:
                run.process.kill()
                run.wait(GONE_TIMEOUT)
            wait_until(lambda: not guardians(session) & owned, GONE_TIMEOUT)
            expect_state(context, session, after, how)
            session.reset_screen_mode()


def black_share(image, left, top):
    """The share of black pixels right of `left` and below `top` in an RGB image (rows of pixels)."""
    height, width = image.shape[0], image.shape[1]
    region = image[:, left:] if top is None else image[top:, :]
    if region.size == 0:
        return 0.0
    return float((region[..., :3].max(axis=-1) == 0).mean()) if width and height else 0.0


def case_two_programs_follow(context):
    """Two programs in full screen; the one that changed the mode ends first and the desktop's mode comes back:
    the other, still in full screen, follows, its picture covering the screen again (not 640 x 480 of it with
    the rest black). B is dither, whose background colour fills all it draws."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    first, window = start_on(context, session, "glow", "glow", 0, 0)
    if window is None:
        return
    first_full = full_screen_or_question(context, session, first, window)
    if first_full is None:
        return
    note(context, session, "A (glow) full screen")
    second, window = start_on(context, session, "dither", "dither", 0, 0, others=(first_full.id,))
    second_full = full_screen_or_question(context, session, second, window, others=(first_full.id,)) if window else None
    if second_full is None:
        return
    note(context, session, "B (dither) full screen")
    end_with_esc(context, session, first, first_full)
    expect_state(context, session, XVFB_DESKTOP, "A ends by Esc")
    time.sleep(2)
    shown = [w for w in session.windows_named(WINDOW_TITLE) if w.id == second_full.id]
    windowed = [w for w in session.windows_named(WINDOW_TITLE) if w.id != second_full.id]
    if shown:
        full = shown[0]
        context.log("STEP | B after A ended | window %dx%d+%d+%d" % (full.width, full.height, full.x, full.y))
        context.expect((full.x, full.y, full.width, full.height) == (0, 0, 1024, 768),
                       "B's full-screen window is %dx%d+%d+%d after the mode came back, not the whole 1024x768"
                       % (full.width, full.height, full.x, full.y))
    else:
        context.log("STEP | B after A ended | back in a window (%r)" % windowed)
        context.expect(bool(windowed), "B shows no window after the mode came back")
    path = os.path.join(context.artefact_dir, "e2e_%s_after_first_ended.png" % context.name)
    if session.screenshot(context.screenshot_tool, path, None):
        image, _ = read_image(path)
        if image is not None:
            right, below = black_share(image, 640, None), black_share(image, 0, 480)
            context.log("STEP | B after A ended | black right of x=640: %.0f %%, below y=480: %.0f %%"
                        % (100 * right, 100 * below))
            context.expect(right < 0.5 and below < 0.5, "the screen is black outside B's 640 x 480 (%.0f %%, %.0f %%)"
                           % (100 * right, 100 * below))
    remaining = shown[0] if shown else (windowed[0] if windowed else None)
    if remaining is not None:
        end_with_esc(context, session, second, remaining)
    expect_state(context, session, XVFB_DESKTOP, "B ends by Esc")


KILLS_TOGETHER = 5


def case_killed_with_guardian(context):
    """The program in full screen and a guardian of it killed with SIGKILL at the same moment (the guardian
    first): the mode comes back all the same, every time."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    restored = 0
    for attempt in range(KILLS_TOGETHER):
        run, window = start_on(context, session, "glow", "glow_%d" % attempt, 0, 0)
        if window is None:
            return
        full = full_screen_or_question(context, session, run, window)
        if full is None:
            return
        if not wait_until(lambda: state(session) == XVFB_FULL, GONE_TIMEOUT):
            context.expect(False, "no full screen (%s)" % state(session))
            continue
        found = sorted(guardians(session), key=lambda pid: os.stat("/proc/%d" % pid).st_mtime)
        context.log("guardians %r" % found)
        # The guardian first, a moment before the program: it can then give nothing back itself, and the
        # program has no time to start a new one.
        if found:
            os.kill(found[0], signal.SIGKILL)
        run.process.send_signal(signal.SIGKILL)
        run.wait(GONE_TIMEOUT)
        back = wait_until(lambda: state(session) == XVFB_DESKTOP, GONE_TIMEOUT)
        restored += back
        note(context, session, "SIGKILL to the program and a guardian together (%d)" % (attempt + 1))
        session.reset_screen_mode()
        wait_until(lambda: not guardians(session), GONE_TIMEOUT)
        for pid in guardians(session):
            os.kill(pid, signal.SIGKILL)
    context.log("STEP | mode back after the kills | %d of %d" % (restored, KILLS_TOGETHER))
    context.expect(restored == KILLS_TOGETHER, "the mode came back after %d of %d kills of the program with its "
                   "guardian" % (restored, KILLS_TOGETHER))


CASES = {
    "full_screen_on_each_output": case_full_screen_on_each_output,
    "full_screen_rotated": case_full_screen_rotated,
    "other_output_changed_in_full_screen": case_other_output_changed_in_full_screen,
    "two_programs_follow": case_two_programs_follow,
    "killed_with_guardian": case_killed_with_guardian,
}

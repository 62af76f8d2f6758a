"""End-to-end cases of full screen: F8 in and out, a display without the mode, every way out of it (the
display's mode given back), two programs in it at once, a message box over it, a lost connection and a
termination request while stuck in the driver.
"""

import os
import signal
import time

from case_environments import FULLSCREEN_QUESTION_CAPTION, shim_environment
from testkit import picture_checks
from testkit.cases import (EXIT_AFTER_ESC, FULL_SCREEN_MODE, WINDOW_MANAGER, WINDOW_TIMEOUT, Case, check_drawing_again,
                           expect_exit, expect_quiet, switch_to_full_screen, wait_for_program_window)
from testkit.display_fault_shim import read_counts
from testkit.fullscreen_exits import WAYS_OUT_OF_FULL_SCREEN
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, wait_until


def case_fullscreen_switch(context, session, run, window):
    """F8 to full screen (the display changes to 640 x 480) and back; the program keeps drawing throughout."""
    program = run.program
    full = switch_to_full_screen(context, session, run, window)
    if full is None:
        return
    time.sleep(1)
    check_drawing_again(context, session, program, "fullscreen", "fullscreen_later", "full screen")

    session.press_key(full.id, "F8")
    windowed = wait_for_program_window(context, session, run, other_than=full.id)
    if windowed is None:
        return
    context.expect(wait_until(lambda: session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT), 5),
                   "the display mode stays %r after going back to a window" % (session.screen_size(),))
    time.sleep(1)
    check_drawing_again(context, session, program, "windowed_again", "windowed_later", "back in a window")
    session.press_key(windowed.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_fullscreen_refused(context, session, run, window):
    """A display without a 640 x 480 mode: F8 asks whether to go on in a window. Yes keeps the program running
    in a window, and since it stays windowed the next F8 asks again; No then ends it with status 0."""
    program = run.program
    session.press_key(window.id, "F8")
    question = session.wait_for_window(FULLSCREEN_QUESTION_CAPTION, WINDOW_TIMEOUT)
    if not context.expect(question is not None, "F8 on a display without 640 x 480 brings no question titled %r"
                          % FULLSCREEN_QUESTION_CAPTION):
        return
    context.log("question box %r" % question)
    context.expect(not session.windows_named(WINDOW_TITLE), "the old window is still shown during the question")
    context.expect(session.answer_box(question.id, "Return"), "the question could not be answered")
    windowed = wait_for_program_window(context, session, run, other_than=window.id)
    if windowed is None:
        return
    context.expect(session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT),
                   "the display mode changed to %r although it was refused" % (session.screen_size(),))
    # The window manager frames a new window a moment after it is mapped; a loaded machine makes that longer.
    framed = []

    def has_frame():
        framed[:] = [w for w in session.windows_named(WINDOW_TITLE) if w.id == windowed.id and w.y > 0]
        return bool(framed)

    context.expect(wait_until(has_frame, WINDOW_TIMEOUT),
                   "the window after Yes has no frame (at %d, %d)" % (windowed.x, windowed.y))
    time.sleep(1)
    check_drawing_again(context, session, program, "after_yes", "after_yes_later", "after Yes")

    session.press_key(windowed.id, "F8")
    question = session.wait_for_window(FULLSCREEN_QUESTION_CAPTION, WINDOW_TIMEOUT)
    if not context.expect(question is not None, "the second F8 brings no question"):
        return
    context.expect(session.answer_box(question.id, "Escape"), "the second question could not be answered")
    expect_exit(context, run, 0, "No to the full-screen question")
    expect_quiet(context, run)


def case_fullscreen_lost_connection(context, session, run, window):
    """The program's X connection is lost in full screen (its client killed with xkill): it ends with status 1,
    and the screen is back at its size from before, as after every other way out."""
    before = session.screen_size()
    full = switch_to_full_screen(context, session, run, window)
    if full is None:
        return
    time.sleep(0.5)
    session.tool(["xkill", "-id", full.id])
    expect_exit(context, run, 1, "the loss of its X connection")
    context.expect(wait_until(lambda: session.screen_size() == before, 5),
                   "the screen stays at %r after the program lost its connection, not %r"
                   % (session.screen_size(), before))


# ----- termination requests while stuck in the driver -----

STUCK_END_BOUND = 1.0  # seconds from the request to the program's end, seen from outside


def case_termination_in_stuck_driver(context, session):
    """SIGTERM and SIGINT end a program within a second wherever it is, also stuck in a driver call that never
    returns (the display fault shim holds it): in the start-up's window creation (where a driver makes its
    screen) and in full screen, after which the screen shows the desktop's mode again (the guardian)."""
    desktop = session.screen_size()
    for number in (signal.SIGTERM, signal.SIGINT):
        for where, hang, call in (("start-up", "SDL_CreateWindow:1", "SDL_CreateWindow"),
                                  ("full screen", "SDL_GL_MakeCurrent:trigger", "SDL_GL_MakeCurrent")):
            label = "glow_%s_%s" % (number.name, where.replace(" ", "_"))
            trigger = os.path.join(context.scratch, label + "_hang")
            environment, counts = shim_environment(context, session, label, VANTRY_SHIM_HANG=hang,
                                                   VANTRY_SHIM_HANG_TRIGGER=trigger)
            calls = lambda: read_counts(counts).get(call, 0)  # noqa: E731
            if where == "start-up":
                run = context.start("glow", environment, label)
                stuck = wait_until(lambda: calls() == 1, WINDOW_TIMEOUT) and run.running()
            else:
                run, full = start_full_screen(context, session, "glow", label, environment)
                if full is None:
                    run.stop()
                    session.reset_screen_mode()
                    continue
                time.sleep(0.5)
                open(trigger, "w").close()
                seen = []

                def settled():
                    seen.append(calls())
                    return len(seen) > 5 and len(set(seen[-5:])) == 1

                stuck = wait_until(settled, WINDOW_TIMEOUT, interval=0.2) and run.running()
                context.expect(session.screen_size() == (640, 480), "%s: the screen is %r while stuck in full "
                               "screen, not 640 x 480" % (label, session.screen_size()))
            if not context.expect(stuck, "%s: the program did not get stuck in %s (status %r)"
                                  % (label, call, run.process.poll())):
                run.stop()
                continue
            began = time.monotonic()
            run.process.send_signal(number)
            status = run.wait(GONE_TIMEOUT)
            took = time.monotonic() - began
            context.log("%s: status %r %.2f s after %s, stuck in %s" % (label, status, took, number.name, call))
            if context.expect(status is not None, "%s: still running %d s after %s" % (label, GONE_TIMEOUT,
                                                                                      number.name)):
                context.expect(took <= STUCK_END_BOUND, "%s: ended %.2f s after %s, not within %.1f s"
                               % (label, took, number.name, STUCK_END_BOUND))
                context.expect(status == -number, "%s: ended with status %r, not by %s"
                               % (label, status, number.name))
            else:
                run.stop()
            context.expect(wait_until(lambda: session.screen_size() == desktop, GONE_TIMEOUT),
                           "%s: the screen stays at %r after the end" % (label, session.screen_size()))
            session.reset_screen_mode()


# ----- ways out of full screen -----

GONE_TIMEOUT = 5  # a program ended in full screen is gone, and the desktop's mode back, within this


def start_full_screen(context, session, program, label, environment=None, gone_before_f8=(), others=()):
    """Starts `program`, waits for its window and presses F8; the run and its full-screen window (None, with
    the failure noted, when it did not get there). With files gone before F8 the reopen fails, and the old
    window is returned. `others`: the ids of other programs' windows."""
    run = context.start(program, environment or session.environment(), label)
    window = wait_for_program_window(context, session, run, other_than=set(others))
    if window is None:
        return run, None
    time.sleep(0.5)
    for name in gone_before_f8:
        os.remove(os.path.join(run.directory, "data", name))
    if gone_before_f8:
        session.press_key(window.id, "F8")
        context.expect(wait_until(lambda: session.screen_size() == (640, 480), WINDOW_TIMEOUT),
                       "%s: the display mode is %r after F8, not 640 x 480" % (program, session.screen_size()))
        return run, window
    return run, switch_to_full_screen(context, session, run, window, others)


def case_fullscreen_exits(context, session, program):
    """Every way out of full screen: afterwards the program is gone within GONE_TIMEOUT seconds, with the
    exit status that way gives, and the screen shows the desktop's mode again. The crashes happen where no
    signal handler could give the mode back (Xlib's lock or malloc's held); SIGKILL runs no code at all."""
    desktop = session.screen_size()
    for name, end, expected, crash, gone in WAYS_OUT_OF_FULL_SCREEN:
        label = "%s_%s" % (program, "".join(c if c.isalnum() else "_" for c in name))
        trigger = os.path.join(context.scratch, label + "_crash")
        environment = None
        if crash is not None:
            environment, _ = shim_environment(context, session, label, VANTRY_SHIM_CRASH=crash,
                                              VANTRY_SHIM_CRASH_TRIGGER=trigger)
        context.log("%s: %s" % (program, name))
        run, full = start_full_screen(context, session, program, label, environment, gone)
        if full is None:
            run.stop()
            session.reset_screen_mode()
            continue
        time.sleep(1)
        end(context, session, run, full, trigger)
        status = run.wait(GONE_TIMEOUT)
        if context.expect(status is not None, "%s: still running %d s after %s (it hangs)"
                          % (program, GONE_TIMEOUT, name)):
            context.expect(status == expected, "%s: ended with status %d after %s, expected %d"
                           % (program, status, name, expected))
        run.stop()
        context.expect(wait_until(lambda: session.screen_size() == desktop, GONE_TIMEOUT),
                       "%s: the screen stays at %r after %s, not the desktop's %r"
                       % (program, session.screen_size(), name, desktop))
        context.log("%s: status %r, screen %r" % (name, status, session.screen_size()))
        session.reset_screen_mode()


def case_fullscreen_two_programs(context, session):
    """Two programs in full screen at once, ended in both orders: the second finds the 640 x 480 mode set
    and changes nothing, so it gives nothing back; the first gives the desktop's mode back whenever it ends.
    The screen shows the desktop's own mode at the end either way. Each program gets its Esc as a user gives
    it, in its window brought to the front."""
    def end_with_esc(run, full):
        session.tool(["wmctrl", "-i", "-a", full.id])
        time.sleep(0.5)
        session.press_key(full.id, "Escape")
        expect_exit(context, run, EXIT_AFTER_ESC, "Esc")

    desktop = session.screen_size()
    for first_to_end in ("first", "second"):
        first, first_full = start_full_screen(context, session, "glow", "glow_" + first_to_end)
        if first_full is None:
            return
        second, second_full = start_full_screen(context, session, "edges", "edges_" + first_to_end,
                                                others=(first_full.id,))
        if second_full is None:
            return
        context.expect(session.screen_size() == (640, 480), "the screen is %r with both programs in full screen"
                       % (session.screen_size(),))
        if first_to_end == "first":
            end_with_esc(first, first_full)
            context.expect(wait_until(lambda: session.screen_size() == desktop, GONE_TIMEOUT),
                           "the screen stays at %r after the first program ended" % (session.screen_size(),))
            end_with_esc(second, second_full)
        else:
            end_with_esc(second, second_full)
            time.sleep(1)
            context.expect(session.screen_size() == (640, 480),
                           "the second program's end changed the first one's mode to %r" % (session.screen_size(),))
            end_with_esc(first, first_full)
        context.expect(wait_until(lambda: session.screen_size() == desktop, GONE_TIMEOUT),
                       "with the %s program ended first, the screen ends at %r, not the desktop's %r"
                       % (first_to_end, session.screen_size(), desktop))
        session.reset_screen_mode()


def case_fullscreen_box(context, session, run, window):
    """A message box that does not end the program, shown over the full-screen window (the floor image gone
    before F8: the BMP loader's box): once it is answered, the full-screen window is still shown over the
    whole screen in the 640 x 480 mode, and the program draws on."""
    os.remove(os.path.join(run.directory, "data", "floor2.bmp"))
    session.press_key(window.id, "F8")
    box = session.wait_for_window("Error", WINDOW_TIMEOUT)
    if not context.expect(box is not None, "F8 without floor2.bmp shows no 'Error' box"):
        return
    time.sleep(1)
    context.expect(session.screen_size() == (640, 480), "the display mode is %r while the box is shown"
                   % (session.screen_size(),))
    context.expect(session.answer_box(box.id, "Return"), "the box could not be answered")
    full = wait_for_program_window(context, session, run, other_than=window.id)
    if full is None:
        return
    time.sleep(1)
    context.expect(session.is_viewable(full.id), "the full-screen window is not shown after the box (iconified)")
    context.expect((full.x, full.y) == (0, 0), "the full-screen window is at %d, %d" % (full.x, full.y))
    context.expect(session.screen_size() == (640, 480), "the display mode is %r after the box, not 640 x 480"
                   % (session.screen_size(),))
    first = context.screenshot(session, "after_box")
    time.sleep(1)
    second = context.screenshot(session, "after_box_later")
    if first is not None and second is not None:
        context.expect(picture_checks.pictures_differ(first, second), "the program stopped drawing after the box")
    session.press_key(full.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    context.expect(wait_until(lambda: session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT), GONE_TIMEOUT),
                   "the screen stays at %r after Esc" % (session.screen_size(),))


CASES = {
    "fullscreen_switch": Case(case_fullscreen_switch, FULL_SCREEN_MODE, program="glow"),
    "fullscreen_refused": Case(case_fullscreen_refused, WINDOW_MANAGER, program="dither"),
    "fullscreen_lost_connection": Case(case_fullscreen_lost_connection, FULL_SCREEN_MODE, program="edges"),
    "fullscreen_box": Case(case_fullscreen_box, FULL_SCREEN_MODE, program="glow"),
    "fullscreen_two_programs": Case(case_fullscreen_two_programs, FULL_SCREEN_MODE),
    "termination_in_stuck_driver": Case(case_termination_in_stuck_driver, FULL_SCREEN_MODE),
    **{"fullscreen_exits_" + program: Case(case_fullscreen_exits, FULL_SCREEN_MODE, arguments=(program,))
       for program in PROGRAMS},
}

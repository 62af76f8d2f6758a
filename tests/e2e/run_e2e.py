#!/usr/bin/env python3
"""End-to-end tests of the three programs: the real binaries on a private X server (Xvfb, with openbox where
window-manager behaviour matters), driven with keys, window-close requests and message-box answers as a user
gives them, and judged from screenshots, exit statuses and the files they write.

    run_e2e.py --bin <directory with the programs and data/> --screenshot-tool <window_screenshot> --case <name>

Each case starts its own X server and ends everything it started, also when it fails. Screenshots are saved
into the current directory as e2e_<case>_<what>.png for a person to look at.
"""

import argparse
import os
import re
import shutil
import signal
import subprocess
import sys
import time

from display_mode_cases import CASES as DISPLAY_MODE_CASES
from launcher_cases import CASES as LAUNCHER_CASES
from multi_output_cases import CASES as MULTI_OUTPUT_CASES
from mutter_cases import CASES as MUTTER_CASES
from testkit import lavapipe, picture_checks
from testkit.cases import (DRAWING_AGAIN_TIMEOUT, EXIT_AFTER_ESC, SETTLE_SECONDS, WINDOW_TIMEOUT, CaseContext,
                           check_drawing_again, check_extension_report, check_picture, expect_exit, expect_quiet,
                           start_with_window, switch_to_full_screen, wait_for_program_window)
from testkit.display_fault_shim import presented_frames, read_boxes, read_counts
from testkit.fullscreen_exits import WAYS_OUT_OF_FULL_SCREEN
from testkit.images import read_image
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, stop_process, wait_until

FULLSCREEN_QUESTION_CAPTION = "Vantry: OpenGL"


# ----- the cases -----

def case_program(context, program):
    """A program as started: its picture, its report, and Esc ends it."""
    session = context.session(window_manager=True)
    if session is None:
        return
    run, window = start_with_window(context, session, program, SETTLE_SECONDS)
    if window is None:
        return
    check_picture(context, program, context.screenshot(session, "window"), "running")
    check_extension_report(context, run)
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    context.expect(not session.windows_named(WINDOW_TITLE), "the window is still shown after the program ended")
    expect_quiet(context, run)


def case_window_close(context):
    """Closing the window and a termination request both end a program with status 0."""
    session = context.session(window_manager=True)
    if session is None:
        return
    for program, how in (("dither", "close request"), ("edges", "SIGTERM")):
        run, window = start_with_window(context, session, program, 1)
        if window is None:
            continue
        if how == "close request":
            context.expect(session.close_window(window.id), "wmctrl could not ask the window to close")
        else:
            run.terminate()
        expect_exit(context, run, 0, how)
        expect_quiet(context, run)


def case_fullscreen_switch(context):
    """F8 to full screen (the display changes to 640 x 480) and back; the program keeps drawing throughout."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    program = "glow"
    run, window = start_with_window(context, session, program, 1)
    if window is None:
        return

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


def case_fullscreen_refused(context):
    """A display without a 640 x 480 mode: F8 asks whether to go on in a window. Yes keeps the program running
    in a window, and since it stays windowed the next F8 asks again; No then ends it with status 0."""
    session = context.session(window_manager=True)
    if session is None:
        return
    program = "dither"
    run, window = start_with_window(context, session, program, 1)
    if window is None:
        return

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


def case_missing_mesh(context):
    """Without data/bunny.cnd the start-up fails: one message box, then exit status 1."""
    session = context.session()
    if session is None:
        return
    run = context.start("glow", session.environment(), "glow", missing=("bunny.cnd",))
    box = session.wait_for_window("Vantry", WINDOW_TIMEOUT)
    if not context.expect(box is not None, "no message box titled 'Vantry' (exit status %r)" % run.process.poll()):
        return
    context.log("message box %r" % box)
    time.sleep(0.5)
    context.expect(run.running(), "the program ended before its message was answered")
    context.expect(len(session.windows_named("Vantry")) == 1, "more than one message box at once")
    context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
    expect_exit(context, run, 1, "answering the message")
    check_extension_report(context, run)  # written before the mesh is loaded
    expect_quiet(context, run)


def case_missing_help_image(context):
    """Without data/keys.bmp the BMP loader reports it, and the program runs with a white overlay square."""
    session = context.session()
    if session is None:
        return
    program = "edges"
    run = context.start(program, session.environment(), program, missing=("keys.bmp",))
    box = session.wait_for_window("Error", WINDOW_TIMEOUT)
    if not context.expect(box is not None, "no message box titled 'Error' (exit status %r)" % run.process.poll()):
        return
    context.log("message box %r" % box)
    context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
    window = wait_for_program_window(context, session, run)
    if window is None:
        return
    context.expect(wait_until(lambda: not session.windows_named("Error"), 5), "the message box stays open")
    time.sleep(SETTLE_SECONDS)
    image = context.screenshot(session, "window")
    if image is not None:
        check_picture(context, program, image, "without keys.bmp", help_shown=False)
        for failure in picture_checks.check_white_overlay_square(image):
            context.expect(False, failure)
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_blocked_extension_report(context):
    """extension.txt cannot be written (a directory has that name): the program runs as usual, silently."""
    session = context.session(window_manager=True)
    if session is None:
        return
    program = "glow"
    run, window = start_with_window(context, session, program, SETTLE_SECONDS, extension_report_blocked=True)
    if window is None:
        return
    check_picture(context, program, context.screenshot(session, "window"), "without extension.txt")
    blocked = os.path.join(run.directory, "extension.txt")
    context.expect(os.path.isdir(blocked) and not os.listdir(blocked),
                   "extension.txt is no longer the empty directory it was")
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def headless_environment(context):
    """The environment of a text console: no display of any window system, and a runtime directory of its own
    as a login session has one (no compositor of the caller's can be found in it)."""
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"):
        environment.pop(name, None)
    runtime_directory = os.path.join(context.scratch, "runtime")
    os.makedirs(runtime_directory, mode=0o700, exist_ok=True)
    environment["XDG_RUNTIME_DIR"] = runtime_directory
    return environment


NO_WINDOW_MESSAGE = "Vantry: Win Error: Fenster konnte nicht erzeugt werden\n"


def case_headless(context):
    """No display at all (a text console): each program says on standard error that its window cannot be
    made and ends with status 1 at once, instead of running invisibly. SDL's off-screen driver asked for by
    name still runs one: it ends on SIGTERM with status 0, silently, and its message boxes go to standard
    error as caption and text, with their default answers. With zenity and without it."""
    for variant, environment_of in zenity_variants(context):
        headless_run(context, variant, environment_of(headless_environment(context)))


def unused_display():
    """An X display name that no server serves."""
    number = next(n for n in range(90, 1000) if not os.path.exists("/tmp/.X11-unix/X%d" % n)
                  and not os.path.exists("/tmp/.X%d-lock" % n))
    return ":%d" % number


def headless_run(context, variant, environment):
    refused = [context.start(program, environment, "%s_no_display_%s" % (program, variant)) for program in PROGRAMS]
    # A display named that no server serves is no display either.
    refused.append(context.start("glow", dict(environment, DISPLAY=unused_display()),
                                 "glow_unreachable_display_" + variant))
    for run in refused:
        expect_exit(context, run, 1, "a start without a display")
        message = run.stderr_text()
        context.log("%s without a display (%s) printed: %r" % (run.program, variant, message))
        context.expect(message == NO_WINDOW_MESSAGE, "%s without a display should print %r, not %r"
                       % (run.program, NO_WINDOW_MESSAGE, message))
        context.expect(run.extension_report() is None, "%s wrote extension.txt without a window" % run.program)

    environment["SDL_VIDEODRIVER"] = "offscreen"
    running = context.start("edges", environment, "edges_" + variant)
    no_mesh = context.start("dither", environment, "dither_no_mesh_" + variant, missing=("bunny.cnd",))
    no_help = context.start("glow", environment, "glow_no_help_" + variant, missing=("keys.bmp",))
    time.sleep(2.5)

    context.expect(running.running(), "edges ended on the off-screen driver (status %r)" % running.process.poll())
    check_extension_report(context, running)
    running.terminate()
    expect_exit(context, running, 0, "SIGTERM")
    expect_quiet(context, running)

    expect_exit(context, no_mesh, 1, "a missing bunny.cnd")
    message = no_mesh.stderr_text()
    context.log("dither without bunny.cnd printed: %r" % message)
    lines = message.splitlines()
    context.expect(len(lines) == 1 and lines[0].startswith("Vantry: ") and "./data/bunny.cnd" in lines[0],
                   "a missing bunny.cnd should print one line 'Vantry: <text naming ./data/bunny.cnd>', not %r"
                   % message)

    context.expect(no_help.running(), "glow without keys.bmp ended (status %r)" % no_help.process.poll())
    message = no_help.stderr_text()
    context.log("glow without keys.bmp printed: %r" % message)
    context.expect(message == "Error: Failed to open DIB file ./data/keys.bmp.\n\n",
                   "a missing keys.bmp should print the loader's caption and text, not %r" % message)
    no_help.terminate()
    expect_exit(context, no_help, 0, "SIGTERM")


def case_harness_headless(context):
    """The capture harness renders without a display: it asks for SDL's off-screen driver itself."""
    directory = make_working_directory(context.scratch, "harness", context.bin_dir)
    harness = os.path.join(os.path.dirname(context.bin_dir), "bench", "harness_edges")
    pictures = os.path.join(directory, "pictures")
    os.makedirs(pictures)
    run = ProgramRun(context.bin_dir, "harness_edges", directory, headless_environment(context),
                     command=[harness, "capture", pictures, "4000"])
    context.runs.append(run)
    status = expect_exit(context, run, 0, "capturing one frame")
    if status != 0:
        context.log("the harness printed: %r" % run.stderr_text()[-2000:])
        return
    names = sorted(os.listdir(pictures)) if os.path.isdir(pictures) else []
    window = [name for name in names if name.endswith(".png") and "window" in name]
    if context.expect(window, "the harness wrote no window picture (it wrote %r)" % names):
        image, reason = read_image(os.path.join(pictures, window[0]))
        if context.expect(image is not None, "the harness's picture cannot be read: %s" % reason):
            check_picture(context, "edges", image, "captured off-screen")


def case_context_refused(context):
    """A display whose server refuses the OpenGL context (indirect rendering, which Xvfb does not allow): the
    program shows its own message for the context and ends with status 1; Xlib does not end it first with
    its error line."""
    session = context.session()
    if session is None:
        return
    for program in PROGRAMS:
        boxes = os.path.join(context.scratch, program + "_boxes.txt")
        environment, _ = shim_environment(context, session, program, LIBGL_ALWAYS_INDIRECT="1",
                                          VANTRY_SHIM_BOXES=boxes)
        run = context.start(program, environment, program)
        box = session.wait_for_window("Vantry: Error", WINDOW_TIMEOUT)
        if not context.expect(box is not None, "%s shows no box titled 'Vantry: Error' (exit status %r, %r)"
                              % (program, run.process.poll(), run.stderr_text()[-300:])):
            continue
        context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
        expect_exit(context, run, 1, "a refused context")
        expected = [("Vantry: Error", "Es konnte kein OpenGL Rendering Context erzeugt werden")]
        context.expect(read_boxes(boxes) == expected, "%s showed %r, not %r" % (program, read_boxes(boxes), expected))
        expect_quiet(context, run)


def shim_environment(context, session, label, **settings):
    """The session's environment with the display fault shim preloaded; returns it and the path of the file in
    which the shim counts the program's calls and presented frames."""
    counts = os.path.join(context.scratch, label + "_counts.txt")
    environment = session.environment()
    environment.update(LD_PRELOAD=context.shim, VANTRY_SHIM_COUNTS=counts, **settings)
    return environment, counts


def case_minimise(context):
    """A real minimise under openbox: no frame is presented while minimised, Esc is ignored then, and drawing
    resumes as soon as the window is restored; Esc then ends the program with 0."""
    session = context.session(window_manager=True)
    if session is None:
        return
    program = "glow"
    environment, counts = shim_environment(context, session, program)
    run = context.start(program, environment, program)
    window = wait_for_program_window(context, session, run)
    if window is None:
        return
    frames = lambda: presented_frames(counts)  # noqa: E731
    context.expect(wait_until(lambda: frames() > 10, WINDOW_TIMEOUT), "%s presents no frames" % program)

    session.tool(["xdotool", "windowminimize", window.id])
    if not context.expect(wait_until(lambda: not session.is_viewable(window.id), 5),
                          "openbox did not minimise the window"):
        return
    time.sleep(0.5)  # the frame in flight and the messages of the minimise
    before = frames()
    session.tool(["xdotool", "key", "--window", window.id, "Escape"])
    time.sleep(2)
    context.log("%d frames presented in 2 s while minimised" % (frames() - before))
    context.expect(frames() == before, "%d frames were presented while minimised" % (frames() - before))
    context.expect(run.running(), "Esc ended the minimised program (status %r)" % run.process.poll())

    before = frames()
    session.tool(["wmctrl", "-i", "-a", window.id])
    context.expect(wait_until(lambda: frames() > before + 5, 5), "drawing did not resume after the restore")
    context.expect(session.is_viewable(window.id), "the window is not shown again after the restore")
    session.press_key(window.id, "Escape")
    expect_exit(context, run, 0, "Esc")
    expect_quiet(context, run)


def case_display_faults(context):
    """Faults of the display and driver from outside (the display fault shim): the window cannot be created,
    the scene buffer's context cannot be created, the window's context cannot be made current again after a
    P-buffer's context was made. Each shows its one message and ends the program with status 1."""
    session = context.session()
    if session is None:
        return
    program = "edges"
    for fault, caption, text in (
            ("SDL_CreateWindow:1", "Vantry: Win Error", "Fenster konnte nicht erzeugt werden"),
            ("SDL_GL_CreateContext:2", "Vantry", "P-Buffer konnte nicht angelegt werden !"),
            ("SDL_GL_MakeCurrent:4", "Vantry", "P-Buffer konnte nicht angelegt werden !")):
        label = "%s_%s" % (program, fault.replace(":", "_"))
        boxes = os.path.join(context.scratch, label + "_boxes.txt")
        environment, _ = shim_environment(context, session, label, VANTRY_SHIM_FAIL=fault, VANTRY_SHIM_BOXES=boxes)
        run = context.start(program, environment, label)
        box = session.wait_for_window(caption, WINDOW_TIMEOUT)
        if not context.expect(box is not None, "%s with %s failing shows no box titled %r (exit status %r)"
                              % (program, fault, caption, run.process.poll())):
            continue
        context.expect(session.answer_box(box.id, "Return"), "the message box could not be answered")
        expect_exit(context, run, 1, "%s failing" % fault)
        context.expect(read_boxes(boxes) == [(caption, text)],
                       "%s failing showed %r, not the one message %r" % (fault, read_boxes(boxes), text))
        expect_quiet(context, run)


def zenity_variants(context):
    """The environments' PATH in two ways a user's machine has it: with zenity (a GNOME desktop; SDL then shows
    the boxes through it) and without (SDL's own box). Pairs of a label and a function that gives an
    environment the PATH of its variant; zenity must be installed for the first."""
    with_zenity = shutil.which("zenity") is not None
    context.expect(with_zenity, "zenity is not installed (apt-get install zenity): the boxes are seen only without it")
    without = os.path.join(context.scratch, "path_without_zenity")
    os.makedirs(without, exist_ok=True)
    for directory in os.environ.get("PATH", "").split(os.pathsep):
        if os.path.isdir(directory):
            for name in os.listdir(directory):
                if name != "zenity" and not os.path.lexists(os.path.join(without, name)):
                    os.symlink(os.path.join(directory, name), os.path.join(without, name))
    variants = [("without_zenity", lambda environment: dict(environment, PATH=without))]
    if with_zenity:
        variants.insert(0, ("with_zenity", dict))
    return variants


def case_termination_during_box(context):
    """A termination request while a message box waits for its answer closes the box as the user's close would
    and ends the program: status 1 after the fatal "Vantry" box, 0 after the full-screen question (its No).
    With zenity and without it."""
    for variant, environment_of in zenity_variants(context):
        session = context.session(window_manager=True)
        if session is None:
            return
        run = context.start("glow", environment_of(session.environment()), "glow_no_mesh_" + variant,
                            missing=("bunny.cnd",))
        box = session.wait_for_window("Vantry", WINDOW_TIMEOUT)
        if context.expect(box is not None, "%s: no message box titled 'Vantry' (exit status %r)"
                          % (variant, run.process.poll())):
            run.terminate()
            expect_exit(context, run, 1, "SIGTERM while the fatal message is shown (%s)" % variant)
            context.expect(wait_until(lambda: not session.windows_named("Vantry"), 5),
                           "%s: the message box stays open" % variant)
            expect_quiet(context, run)

        # Without a 640 x 480 mode F8 brings the question.
        refusing = context.session(window_manager=True, fullscreen_mode=False)
        if refusing is None:
            return
        run = context.start("dither", environment_of(refusing.environment()), "dither_" + variant)
        window = wait_for_program_window(context, refusing, run)
        if window is None:
            continue
        time.sleep(1)
        refusing.press_key(window.id, "F8")
        question = refusing.wait_for_window(FULLSCREEN_QUESTION_CAPTION, WINDOW_TIMEOUT)
        if context.expect(question is not None, "%s: F8 brings no question titled %r"
                          % (variant, FULLSCREEN_QUESTION_CAPTION)):
            run.terminate()
            expect_exit(context, run, 0, "SIGTERM while the full-screen question is shown (%s)" % variant)
            context.expect(wait_until(lambda: not refusing.windows_named(FULLSCREEN_QUESTION_CAPTION), 5),
                           "%s: the question stays open" % variant)
            expect_quiet(context, run)


def case_fullscreen_lost_connection(context):
    """The program's X connection is lost in full screen (its client killed with xkill): it ends with status 1,
    and the screen is back at its size from before, as after every other way out."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    run, window = start_with_window(context, session, "edges", 1)
    if window is None:
        return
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


def case_termination_in_stuck_driver(context):
    """SIGTERM and SIGINT end a program within a second wherever it is, also stuck in a driver call that never
    returns (the display fault shim holds it): in the start-up's window creation (where a driver makes its
    screen) and in full screen, after which the screen shows the desktop's mode again (the guardian)."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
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


def case_fullscreen_exits(context, program):
    """Every way out of full screen: afterwards the program is gone within GONE_TIMEOUT seconds, with the
    exit status that way gives, and the screen shows the desktop's mode again. The crashes happen where no
    signal handler could give the mode back (Xlib's lock or malloc's held); SIGKILL runs no code at all."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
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


def case_fullscreen_two_programs(context):
    """Two programs in full screen at once, ended in both orders: the second finds the 640 x 480 mode set
    and changes nothing, so it gives nothing back; the first gives the desktop's mode back whenever it ends.
    The screen shows the desktop's own mode at the end either way. Each program gets its Esc as a user gives
    it, in its window brought to the front."""
    def end_with_esc(run, full):
        session.tool(["wmctrl", "-i", "-a", full.id])
        time.sleep(0.5)
        session.press_key(full.id, "Escape")
        expect_exit(context, run, EXIT_AFTER_ESC, "Esc")

    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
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


def case_fullscreen_box(context):
    """A message box that does not end the program, shown over the full-screen window (the floor image gone
    before F8: the BMP loader's box): once it is answered, the full-screen window is still shown over the
    whole screen in the 640 x 480 mode, and the program draws on."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    program = "glow"
    run, window = start_with_window(context, session, program, 1)
    if window is None:
        return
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

# ----- desktops as users have them: weston, KWin and sway with XWayland inside the Xvfb -----

# The rows at the top of the screen that a compositor's own drawing changes: weston's desktop-shell panel (its
# clock); KWin and sway here draw no panel.
DESKTOP_PANEL_HEIGHT = {"weston": 32, "kwin": 0, "sway": 0}


def desktop_screenshot(context, session, what, required=True):
    """The whole outer screen: the compositor's desktop as the user sees it. Not `required`, as in a loop that
    tries again, a screenshot that fails (the screen changing while it is read) is no failure of the case."""
    path = os.path.join(context.artefact_dir, "%s_%s_%s.png" % (context.artefact_prefix, context.name, what))
    if not session.screenshot(context.screenshot_tool, path, None):
        context.expect(not required, "no screenshot (%s)" % what)
        return None
    image, reason = read_image(path)
    context.expect(image is not None, "the screenshot %s cannot be read: %s" % (path, reason))
    return image


def window_box(session, desktop, empty, image, x11):
    """Where the program's 640 x 480 picture is on the screen: its window's place on XWayland, or on native
    Wayland (whose windows have no X id) the box where the screen differs from the empty desktop."""
    if x11:
        windows = session.windows_named(WINDOW_TITLE, display=session.xwayland_display)
        if len(windows) != 1:
            return None
        return windows[0].x, windows[0].y, windows[0].x + windows[0].width, windows[0].y + windows[0].height
    return picture_checks.changed_box(empty, image, below=DESKTOP_PANEL_HEIGHT[session.compositor])


def wait_for_desktop_picture(context, session, desktop, empty, program, x11, what):
    """Waits until the program's window shows on the desktop with a picture that passes its checks; the
    screenshot cropped to the window, or None (a failure noted)."""
    deadline = time.monotonic() + WINDOW_TIMEOUT + DRAWING_AGAIN_TIMEOUT
    failures = ["no window"]
    picture = None
    while time.monotonic() < deadline:
        image = desktop_screenshot(context, session, "%s_%s" % (program, what), required=False)
        box = window_box(session, desktop, empty, image, x11) if image is not None else None
        if box is not None and (box[2] - box[0], box[3] - box[1]) == (640, 480):
            picture = image[box[1]:box[3], box[0]:box[2]]
            failures = picture_checks.EFFECT_CHECKS[program](picture, context.key_help())
            if not failures:
                context.log("%s (%s): the window at %r passes the picture checks" % (program, what, box[:2]))
                return picture
        elif box is not None:
            failures = ["the picture's box on the screen is %r, not 640 x 480" % (box,)]
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (%s): %s" % (program, what, failure))
    return None


def wait_for_full_screen(context, session, empty, program):
    """After F8: the picture covers the compositor's whole output (no desktop left to see), scaled from
    640 x 480."""
    deadline = time.monotonic() + WINDOW_TIMEOUT + DRAWING_AGAIN_TIMEOUT
    failures = ["no full-screen picture"]
    while time.monotonic() < deadline:
        image = desktop_screenshot(context, session, "%s_fullscreen" % program, required=False)
        if image is not None:
            failures = picture_checks.check_covers_screen(image, empty)
            if not failures:
                check = picture_checks.EFFECT_CHECKS[program]
                failures = check(picture_checks.scaled_to(image, 640, 480), context.key_help(), scaled=True)
            if not failures:
                context.log("%s: full screen covers the output, the picture scaled to it" % program)
                return True
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (full screen): %s" % (program, failure))
    return False


def case_wayland_lost_connection(context):
    """Each program in a native window on weston loses its compositor (killed): it ends with status 1 and says
    so, as after a lost X connection, not with the 0 of a window the user closed."""
    for program in PROGRAMS:
        session = context.session(compositor="weston")
        if session is None:
            return
        time.sleep(1)  # the desktop's panel and background drawn
        empty = desktop_screenshot(context, session, "%s_empty" % program)
        if empty is None:
            return
        run = context.start(program, session.desktop_environment(x11=False), program)
        if wait_for_desktop_picture(context, session, "wayland", empty, program, False, "window") is None:
            run.stop()
            return
        os.killpg(session.virtual_display.compositor.pid, signal.SIGKILL)
        expect_exit(context, run, 1, "the loss of its Wayland connection")
        context.expect("connection to the Wayland compositor was lost" in run.stderr_text(),
                       "%s said nothing of the lost connection: %r" % (program, run.stderr_text()[-300:]))
        session.close()


def case_wayland_lost_while_opening(context):
    """Each program natively on weston loses its compositor while it opens its window: the compositor is stopped
    once the program makes its first GL context (the window made, not yet shown) and killed a second later,
    while SDL waits for the window's first configure. The program ends with status 1 and says so; it never
    stays in that wait."""
    for program in PROGRAMS:
        session = context.session(compositor="weston")
        if session is None:
            return
        counts = os.path.join(context.scratch, program + "_counts.txt")
        environment = dict(session.desktop_environment(x11=False), LD_PRELOAD=context.shim,
                           VANTRY_SHIM_COUNTS=counts)
        run = context.start(program, environment, program)
        compositor = session.virtual_display.compositor.pid
        opening = wait_until(lambda: read_counts(counts).get("SDL_GL_CreateContext", 0) >= 1 or not run.running(),
                             WINDOW_TIMEOUT)
        os.killpg(compositor, signal.SIGSTOP)
        if not context.expect(opening and run.running(), "%s made no GL context (status %r)"
                              % (program, run.process.poll())):
            os.killpg(compositor, signal.SIGKILL)
            return
        time.sleep(1)
        os.killpg(compositor, signal.SIGKILL)
        expect_exit(context, run, 1, "the loss of its Wayland connection while its window opens")
        context.expect("connection to the Wayland compositor was lost" in run.stderr_text(),
                       "%s said nothing of the lost connection: %r" % (program, run.stderr_text()[-300:]))
        session.close()


def desktop_run(context, session, desktop, empty, program, run, row, protocol=None):
    """One program's steps on the desktop, each noted in `row` once it passed. `protocol`, when given, is
    weston's protocol dump (weston-debug proto) of the program's start; its window must be titled there."""
    x11 = desktop == "xwayland"
    if wait_for_desktop_picture(context, session, desktop, empty, program, x11, "window") is None:
        return
    row["starts"] = row["picture"] = "yes"
    if protocol is not None:
        dump, path = protocol
        stop_process(dump)
        with open(path, encoding="utf-8", errors="replace") as stream:
            titles = set(re.findall(r'xdg_toplevel@\d+\.set_title\("([^"]*)"\)', stream.read()))
        context.log("%s: window titles set on Wayland: %r" % (program, sorted(titles)))
        context.expect(titles == {WINDOW_TITLE}, "%s's Wayland window is titled %r, not %r"
                       % (program, sorted(titles), WINDOW_TITLE))
    time.sleep(1)
    session.press_desktop_key("F8")
    if not wait_for_full_screen(context, session, empty, program):
        context.log("%s: status %r after F8" % (program, run.process.poll()))
        return
    row["F8 in"] = "yes (scaled)"
    if x11:
        full = session.windows_named(WINDOW_TITLE, display=session.xwayland_display)
        context.expect([(w.x, w.y, w.width, w.height) for w in full] == [(0, 0, SCREEN_WIDTH, SCREEN_HEIGHT)],
                       "%s: the full-screen window on XWayland is %r, not one covering the output" % (program, full))
    time.sleep(1)
    session.press_desktop_key("F8")
    if wait_for_desktop_picture(context, session, desktop, empty, program, x11, "windowed_again") is None:
        return
    row["F8 out"] = "yes"
    time.sleep(1)  # as before each F8: the compositor gives the new window the keyboard first
    session.press_desktop_key("Escape")
    row["Esc"] = "%r" % expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


def case_desktop(context, desktop, compositor="weston"):
    """Each program on a Wayland desktop (weston, KWin or sway with XWayland inside the Xvfb), as a user there
    starts it: through XWayland (the default: both DISPLAY and WAYLAND_DISPLAY set) or natively (only
    WAYLAND_DISPLAY). Its picture, from a screenshot of the outer screen; F8 to a full screen that covers the
    output with the picture scaled; F8 back to the window; Esc ends it with 0; the displays' modes are as
    before. The keys go to the compositor's window on the outer screen, whose seat gives them to the window
    that has its focus."""
    session = context.session(compositor=compositor)
    if session is None:
        return
    x11 = desktop == "xwayland"
    xwayland_modes = session.xwayland_shown_modes
    modes_before = xwayland_modes()
    time.sleep(1)  # the desktop's panel and background drawn
    empty = desktop_screenshot(context, session, "empty")
    if empty is None:
        return
    rows = []
    for program in PROGRAMS:
        row = {"starts": "no", "picture": "no", "F8 in": "no", "F8 out": "no", "Esc": "-", "mode after": "-"}
        rows.append((program, row))
        protocol = None
        if not x11 and compositor == "weston":
            # Without libdecor there is no frame to show a title: the title is seen in what the program asks
            # the compositor for.
            path = os.path.join(context.scratch, program + "_protocol.txt")
            protocol = (subprocess.Popen(["weston-debug", "proto", "-o", path],
                                         env=session.desktop_environment(x11=False), stdin=subprocess.DEVNULL,
                                         stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL), path)
            time.sleep(0.5)
        run = context.start(program, session.desktop_environment(x11=x11), program)
        desktop_run(context, session, desktop, empty, program, run, row, protocol)
        if protocol is not None:
            stop_process(protocol[0])
        if run.running():
            context.log("%s: ended, still running after a failed step" % program)
            run.stop()
        outer_same = session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT)
        xwayland_same = xwayland_modes() == modes_before
        context.expect(outer_same, "the outer display's mode is %r after %s" % (session.screen_size(), program))
        context.expect(xwayland_same, "XWayland's modes changed after %s:\nbefore:\n%s\nafter:\n%s"
                       % (program, "\n".join(modes_before), "\n".join(xwayland_modes())))
        row["mode after"] = "unchanged" if outer_same and xwayland_same else "CHANGED"
    for program, row in rows:
        context.log("TABLE | %s %s | %s | %s |" % (compositor, desktop, program, " | ".join(row[key] for key in row)))


# ----- slow drivers: Mesa's softpipe, and zink over lavapipe -----

def slow_drivers(context):
    """The drivers' settings by name; lavapipe is looked for where the Vulkan loader finds drivers, and a case
    without it tests softpipe alone and is reported as skipped (if nothing failed), with the reason."""
    drivers = {"softpipe": {"GALLIUM_DRIVER": "softpipe"}}
    icd = lavapipe.find_icd()
    if icd is None:
        context.skip(lavapipe.MISSING)
    else:
        context.log("zink over lavapipe: %s" % icd)
        drivers["zink"] = lavapipe.zink_environment(icd)
    return drivers


SLOW_START_TIMEOUT = 60  # a start-up of a few frames at 2-5 frames a second, on a loaded machine


def capture_with_harness(context, program, environment, label, ticks=(3960, 4000)):
    """Frames of the program captured by its harness at held tick counts (glow's first frame after a start
    glows white by design, so the last one is judged); the last window picture or None."""
    directory = make_working_directory(context.scratch, label, context.bin_dir)
    pictures = os.path.join(directory, "pictures")
    os.makedirs(pictures)
    harness = os.path.join(os.path.dirname(context.bin_dir), "bench", "harness_" + program)
    run = ProgramRun(context.bin_dir, "harness_" + program, directory, environment,
                     command=[harness, "capture", pictures] + [str(tick) for tick in ticks])
    context.runs.append(run)
    status = run.wait(SLOW_START_TIMEOUT)
    if not context.expect(status == 0, "harness_%s (%s) ended with %r: %s"
                          % (program, label, status, run.stderr_text()[-500:])):
        return None
    image, reason = read_image(os.path.join(pictures, "%s-%d-window.png" % (program, ticks[-1])))
    context.expect(image is not None, "harness_%s (%s) wrote no window picture: %s" % (program, label, reason))
    return image


def case_slow_drivers(context):
    """The capture harness and the programs on Mesa's softpipe and on zink over lavapipe, independent
    rasterisers whose rounding differs from llvmpipe's: their pictures are judged by the effect checks.
    zink's windows read back black under Xvfb, so its programs are judged by their start and Esc, and its
    pictures by the harness (off-screen)."""
    session = context.session(window_manager=True)
    if session is None:
        return
    for driver, settings in slow_drivers(context).items():
        for program in PROGRAMS:
            label = "%s_%s" % (driver, program)
            offscreen = dict(headless_environment(context), **settings)
            image = capture_with_harness(context, program, offscreen, label + "_harness")
            if image is not None:
                check_picture(context, program, image, "harness on %s" % driver)
            # A login session's runtime directory: lavapipe looks there for a Wayland display and complains
            # where there is none.
            on_display = dict(session.environment(), XDG_RUNTIME_DIR=offscreen["XDG_RUNTIME_DIR"], **settings)
            run = context.start(program, on_display, label)
            window = session.wait_for_window(WINDOW_TITLE, SLOW_START_TIMEOUT)
            if not context.expect(window is not None, "%s on %s shows no window (status %r)"
                                  % (program, driver, run.process.poll())):
                continue
            if driver == "softpipe":
                time.sleep(SETTLE_SECONDS)
                check_picture(context, program, context.screenshot(session, label), "on %s" % driver)
            session.press_key(window.id, "Escape")
            expect_exit(context, run, EXIT_AFTER_ESC, "Esc on %s" % driver)
            expect_quiet(context, run)
            context.log("%s on %s: harness picture and program checked" % (program, driver))


def case_short_keys_on_softpipe(context):
    """On softpipe a frame of edges takes about half a second: F8 and Esc pressed for 0.05 s, shorter than a
    frame, are each acted on. F8 to full screen (the display changes to 640 x 480), F8 back, Esc ends with 0."""
    session = context.session(window_manager=True, fullscreen_mode=True)
    if session is None:
        return
    program = "edges"
    run = context.start(program, dict(session.environment(), GALLIUM_DRIVER="softpipe"), program)
    window = session.wait_for_window(WINDOW_TITLE, SLOW_START_TIMEOUT)
    if not context.expect(window is not None, "%s shows no window (status %r)" % (program, run.process.poll())):
        return
    time.sleep(SETTLE_SECONDS)
    session.press_key(window.id, "F8", hold=0.05)
    full = session.wait_for_window(WINDOW_TITLE, SLOW_START_TIMEOUT, other_than=window.id)
    if not context.expect(full is not None, "a 0.05 s F8 was not acted on: no new window (status %r)"
                          % run.process.poll()):
        return
    context.expect(wait_until(lambda: session.screen_size() == (640, 480), 10),
                   "the display mode is %r in full screen, not 640 x 480" % (session.screen_size(),))
    time.sleep(SETTLE_SECONDS)
    session.press_key(full.id, "F8", hold=0.05)
    windowed = session.wait_for_window(WINDOW_TITLE, SLOW_START_TIMEOUT, other_than=full.id)
    if not context.expect(windowed is not None, "the second 0.05 s F8 was not acted on"):
        return
    context.expect(wait_until(lambda: session.screen_size() == (SCREEN_WIDTH, SCREEN_HEIGHT), 10),
                   "the display mode stays %r after going back to a window" % (session.screen_size(),))
    time.sleep(SETTLE_SECONDS)
    session.press_key(windowed.id, "Escape", hold=0.05)
    expect_exit(context, run, EXIT_AFTER_ESC, "a 0.05 s Esc")
    expect_quiet(context, run)


CASES = {
    "fullscreen_lost_connection": case_fullscreen_lost_connection,
    "termination_in_stuck_driver": case_termination_in_stuck_driver,
    "fullscreen_exits_dither": lambda context: case_fullscreen_exits(context, "dither"),
    "fullscreen_exits_glow": lambda context: case_fullscreen_exits(context, "glow"),
    "fullscreen_exits_edges": lambda context: case_fullscreen_exits(context, "edges"),
    "fullscreen_two_programs": case_fullscreen_two_programs,
    "fullscreen_box": case_fullscreen_box,
    "termination_during_box": case_termination_during_box,
    "display_faults": case_display_faults,
    "minimise": case_minimise,
    **{program: (lambda context, program=program: case_program(context, program)) for program in PROGRAMS},
    "window_close": case_window_close,
    "fullscreen_switch": case_fullscreen_switch,
    "fullscreen_refused": case_fullscreen_refused,
    "missing_mesh": case_missing_mesh,
    "missing_help_image": case_missing_help_image,
    "blocked_extension_report": case_blocked_extension_report,
    "headless": case_headless,
    "harness_headless": case_harness_headless,
    "context_refused": case_context_refused,
    "desktop_xwayland": lambda context: case_desktop(context, "xwayland"),
    "desktop_wayland": lambda context: case_desktop(context, "wayland"),
    "wayland_lost_connection": case_wayland_lost_connection,
    "wayland_lost_while_opening": case_wayland_lost_while_opening,
    **{"desktop_%s_%s" % (compositor, desktop): (lambda context, desktop=desktop, compositor=compositor:
                                                 case_desktop(context, desktop, compositor))
       for compositor, desktop in (("kwin", "xwayland"), ("kwin", "wayland"), ("sway", "wayland"))},
    "slow_drivers": case_slow_drivers,
    "short_keys_on_softpipe": case_short_keys_on_softpipe,
    **DISPLAY_MODE_CASES,
    **LAUNCHER_CASES,
    **MUTTER_CASES,
    **MULTI_OUTPUT_CASES,
}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--bin", required=True, help="the directory with the programs and data/")
    parser.add_argument("--screenshot-tool", required=True, help="the window_screenshot tool")
    parser.add_argument("--shim", required=True, help="the display fault shim (a preload library)")
    parser.add_argument("--case", required=True, choices=sorted(CASES))
    arguments = parser.parse_args()
    bin_dir = os.path.abspath(arguments.bin)
    screenshot_tool = os.path.abspath(arguments.screenshot_tool)
    shim = os.path.abspath(arguments.shim)
    needed = [os.path.join(bin_dir, name) for name in (*PROGRAMS, os.path.join("data", "bunny.cnd"))]
    for path in needed + [screenshot_tool, shim]:
        if not os.path.exists(path):
            print("%s is missing; build the programs, window_screenshot and vantry_data first" % path)
            return 1

    context = CaseContext(arguments.case, bin_dir, screenshot_tool, shim, os.getcwd())
    return context.run(CASES[arguments.case])


if __name__ == "__main__":
    sys.exit(main())

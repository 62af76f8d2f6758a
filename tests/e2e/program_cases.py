"""End-to-end cases of a program as started and as it ends: its picture and report, a close or a
termination request, a minimise, missing data files, no display at all, the capture harness off-screen, a
refused context and failing display calls, and a termination request while a message box waits.
"""

import os
import time

from case_environments import FULLSCREEN_QUESTION_CAPTION, headless_environment, shim_environment, zenity_variants
from testkit import picture_checks
from testkit.cases import (EXIT_AFTER_ESC, PLAIN, SETTLE_SECONDS, WINDOW_MANAGER, WINDOW_TIMEOUT, Case,
                           check_animates, check_extension_report, check_picture, expect_exit, expect_quiet,
                           start_with_window, wait_for_program_window)
from testkit.display_fault_shim import presented_frames, read_boxes
from testkit.images import read_image
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import wait_until


def case_program(context, session, run, window):
    """A program as started: its picture, its report, and Esc ends it."""
    program = run.program
    picture = context.screenshot(session, "window")
    check_picture(context, program, picture, "running")
    check_animates(context, session, program, picture, "window_later")
    check_extension_report(context, run)
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    context.expect(not session.windows_named(WINDOW_TITLE), "the window is still shown after the program ended")
    expect_quiet(context, run)


def case_window_close(context, session):
    """Closing the window and a termination request both end a program with status 0."""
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


def case_missing_mesh(context, session):
    """Without data/bunny.cnd the start-up fails: one message box, then exit status 1."""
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


def case_missing_help_image(context, session):
    """Without data/keys.bmp the BMP loader reports it, and the program runs with a white overlay square."""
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


def case_blocked_extension_report(context, session, run, window):
    """extension.txt cannot be written (a directory has that name): the program runs as usual, silently."""
    program = run.program
    check_picture(context, program, context.screenshot(session, "window"), "without extension.txt")
    blocked = os.path.join(run.directory, "extension.txt")
    context.expect(os.path.isdir(blocked) and not os.listdir(blocked),
                   "extension.txt is no longer the empty directory it was")
    session.press_key(window.id, "Escape")
    expect_exit(context, run, EXIT_AFTER_ESC, "Esc")
    expect_quiet(context, run)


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


def case_context_refused(context, session):
    """A display whose server refuses the OpenGL context (indirect rendering, which Xvfb does not allow): the
    program shows its own message for the context and ends with status 1; Xlib does not end it first with
    its error line."""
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


def case_minimise(context, session):
    """A real minimise under openbox: no frame is presented while minimised, Esc is ignored then, and drawing
    resumes as soon as the window is restored; Esc then ends the program with 0."""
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


def case_display_faults(context, session):
    """Faults of the display and driver from outside (the display fault shim): the window cannot be created,
    the scene buffer's context cannot be created, the window's context cannot be made current again after a
    P-buffer's context was made. Each shows its one message and ends the program with status 1."""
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


CASES = {
    **{program: Case(case_program, WINDOW_MANAGER, program=program, settle=SETTLE_SECONDS) for program in PROGRAMS},
    "window_close": Case(case_window_close, WINDOW_MANAGER),
    "minimise": Case(case_minimise, WINDOW_MANAGER),
    "display_faults": Case(case_display_faults, PLAIN),
    "context_refused": Case(case_context_refused, PLAIN),
    "missing_mesh": Case(case_missing_mesh, PLAIN),
    "missing_help_image": Case(case_missing_help_image, PLAIN),
    "blocked_extension_report": Case(case_blocked_extension_report, WINDOW_MANAGER, program="glow",
                                     settle=SETTLE_SECONDS, start_options={"extension_report_blocked": True}),
    "headless": Case(case_headless),
    "harness_headless": Case(case_harness_headless),
    "termination_during_box": Case(case_termination_during_box),
}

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
import shutil
import signal
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # keep the source tree free of __pycache__
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "shim"))

import picture_checks  # noqa: E402
from display_fault_shim import presented_frames, read_boxes  # noqa: E402
from images import read_image  # noqa: E402
from program_run import WINDOW_TITLE, ProgramRun, make_working_directory  # noqa: E402
from x_session import SCREEN_HEIGHT, SCREEN_WIDTH, XSession, wait_until  # noqa: E402

FULLSCREEN_QUESTION_CAPTION = "Vantry: OpenGL"
EXIT_AFTER_ESC = 0  # an end the user asked for, like a close
PICTURE_CHECKS = {
    "dither": picture_checks.check_dither,
    "glow": picture_checks.check_glow,
    "edges": picture_checks.check_edges,
}

# How long the programs get: start-up (window shown), settling before a screenshot, ending after a request.
WINDOW_TIMEOUT = 15
SETTLE_SECONDS = 3
EXIT_TIMEOUT = 10
DRAWING_AGAIN_TIMEOUT = 10


class CaseContext:
    """What every case needs: the binaries, a scratch directory, the failures found so far, and the
    processes and X servers to end afterwards."""

    def __init__(self, name, bin_dir, screenshot_tool, shim, artefact_dir):
        self.name = name
        self.bin_dir = bin_dir
        self.screenshot_tool = screenshot_tool
        self.shim = shim
        self.artefact_dir = artefact_dir
        self.scratch = tempfile.mkdtemp(prefix="vantry-e2e-%s-" % name)
        self.failures = []
        self.runs = []
        self.sessions = []
        self.started = time.monotonic()
        self.help_image = None

    def log(self, text):
        print("[%6.2f s] %s" % (time.monotonic() - self.started, text), flush=True)

    def expect(self, condition, failure):
        if not condition:
            self.failures.append(failure)
            self.log("FAILED: " + failure)
        return bool(condition)

    def session(self, window_manager=False, fullscreen_mode=False):
        session = XSession(self.log)
        self.sessions.append(session)
        if not session.start(window_manager=window_manager, fullscreen_mode=fullscreen_mode):
            self.expect(False, "the X server for the case could not be set up")
            return None
        return session

    def start(self, program, environment, label, **working_directory_options):
        directory = make_working_directory(self.scratch, label, self.bin_dir, **working_directory_options)
        run = ProgramRun(self.bin_dir, program, directory, environment)
        self.runs.append(run)
        self.log("started %s in %s" % (program, directory))
        return run

    # What the names of a case's pictures start with.
    artefact_prefix = "e2e"

    def screenshot(self, session, what):
        path = os.path.join(self.artefact_dir, "%s_%s_%s.png" % (self.artefact_prefix, self.name, what))
        if not self.expect(session.screenshot(self.screenshot_tool, path, WINDOW_TITLE),
                           "no screenshot of the window (%s)" % what):
            return None
        image, reason = read_image(path)
        self.expect(image is not None, "the screenshot %s cannot be read: %s" % (path, reason))
        self.log("screenshot %s" % path)
        return image

    def key_help(self):
        if self.help_image is None:
            self.help_image, reason = read_image(os.path.join(self.bin_dir, "data", "keys.bmp"))
            self.expect(self.help_image is not None, "data/keys.bmp cannot be read: %s" % reason)
        return self.help_image

    def run(self, case, *arguments):
        """Runs one case with this context and ends what it started; the exit status of the case's script."""
        # A termination request (ctest stopping the run) still ends the X server and the programs in order.
        signal.signal(signal.SIGTERM, lambda number, frame: sys.exit("terminated"))
        try:
            case(self, *arguments)
        finally:
            self.finish()
        if self.failures:
            print("%d failure(s) in case %s:" % (len(self.failures), self.name))
            for failure in self.failures:
                print("  - " + failure)
            return 1
        self.log("case %s passed" % self.name)
        return 0

    def finish(self):
        for run in self.runs:
            if run.running():
                self.log("ending %s, still running at the end of the case" % run.program)
            run.stop()
            stderr = run.stderr_text()
            if stderr and self.failures:
                self.log("standard error of %s:\n%s" % (run.program, stderr.rstrip()))
        for session in self.sessions:
            session.close()
        shutil.rmtree(self.scratch, ignore_errors=True)


# ----- steps shared by the cases -----

def wait_for_program_window(context, session, run, other_than=None):
    window = session.wait_for_window(WINDOW_TITLE, WINDOW_TIMEOUT, other_than=other_than)
    if context.expect(window is not None, "%s shows no window within %d s (exit status %r)"
                      % (run.program, WINDOW_TIMEOUT, run.process.poll())):
        context.log("window %r" % window)
        context.expect((window.width, window.height) == (640, 480),
                       "the window's drawing area is %d x %d, not 640 x 480" % (window.width, window.height))
    return window


def start_with_window(context, session, program, settle_seconds, **working_directory_options):
    """Starts `program` on the session and waits for its window, then lets it draw for `settle_seconds`.
    Returns the run and the window, which is None (a failure noted) when none was shown."""
    run = context.start(program, session.environment(), program, **working_directory_options)
    window = wait_for_program_window(context, session, run)
    if window is not None:
        time.sleep(settle_seconds)
    return run, window


def check_picture(context, program, image, what, help_shown=True):
    if image is None:
        return
    for failure in PICTURE_CHECKS[program](image, context.key_help() if help_shown else None):
        context.expect(False, "%s (%s): %s" % (program, what, failure))


def check_extension_report(context, run):
    report = run.extension_report()
    if context.expect(report is not None, "%s wrote no extension.txt" % run.program):
        context.expect(len(report) > 0, "extension.txt is empty")
        # The driver's strings, then the WGL string the platform layer lists: both must be in it.
        for name in (b"GL_ARB_multitexture", b"WGL_ARB_pbuffer"):
            context.expect(name in report, "extension.txt does not list %s" % name.decode())


def expect_exit(context, run, expected, what):
    status = run.wait(EXIT_TIMEOUT)
    if context.expect(status is not None, "%s did not end within %d s after %s: it hangs"
                      % (run.program, EXIT_TIMEOUT, what)):
        context.log("%s ended with status %d after %s" % (run.program, status, what))
        context.expect(status == expected, "%s ended with status %d after %s, expected %d"
                       % (run.program, status, what, expected))
    return status


def expect_quiet(context, run):
    """The programs' only diagnostic output is extension.txt: nothing on standard output or error."""
    output = (run.stdout_text() + run.stderr_text()).strip()
    context.expect(output == "", "%s printed: %r" % (run.program, output[:500]))


def switch_to_full_screen(context, session, run, window, others=()):
    """F8 in the program's window: its new window covers the screen from the corner, and the display changed
    to 640 x 480. The full-screen window, or None when none appeared. `others`: the ids of other programs'
    windows, which have the same title."""
    session.press_key(window.id, "F8")
    full = wait_for_program_window(context, session, run, other_than={window.id, *others})
    if full is None:
        return None
    context.expect(wait_until(lambda: session.screen_size() == (640, 480), 5),
                   "the display mode is %r in full screen, not 640 x 480" % (session.screen_size(),))
    context.expect((full.x, full.y) == (0, 0), "the full-screen window is at %d, %d, not at the screen's corner"
                   % (full.x, full.y))
    return full


def check_drawing_again(context, session, program, first_what, second_what, what):
    """A window opened anew (F8, or Yes to the question): its picture passes the program's checks once the
    start-up's first frames are past, and a second later it has changed, so the program draws on. glow's first
    frame after a start-up glows white by design, and on a loaded machine the next frames can take a while; a
    picture that is still wrong after DRAWING_AGAIN_TIMEOUT is a failure."""
    deadline = time.monotonic() + DRAWING_AGAIN_TIMEOUT
    while True:
        first = context.screenshot(session, first_what)
        if first is None:
            return
        failures = PICTURE_CHECKS[program](first, context.key_help())
        if not failures or time.monotonic() >= deadline:
            break
        time.sleep(0.5)
    for failure in failures:
        context.expect(False, "%s (%s): %s" % (program, what, failure))
    time.sleep(1)
    second = context.screenshot(session, second_what)
    if second is not None:
        context.expect(picture_checks.pictures_differ(first, second),
                       "the window did not change between %s and %s: the program stopped drawing"
                       % (first_what, second_what))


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


def case_headless(context):
    """No DISPLAY: SDL's offscreen driver. A program runs and ends on SIGTERM with status 0, silently; message
    boxes go to standard error as caption and text, with their default answers."""
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY", "WAYLAND_SOCKET", "SDL_VIDEODRIVER"):
        environment.pop(name, None)
    # A runtime directory of its own, as a login session has one: no compositor of the caller's can be found
    # in it, and libwayland, which SDL probes, does not complain about a missing one.
    runtime_directory = os.path.join(context.scratch, "runtime")
    os.makedirs(runtime_directory, mode=0o700)
    environment["XDG_RUNTIME_DIR"] = runtime_directory
    running = context.start("edges", environment, "edges")
    no_mesh = context.start("dither", environment, "dither_no_mesh", missing=("bunny.cnd",))
    no_help = context.start("glow", environment, "glow_no_help", missing=("keys.bmp",))
    time.sleep(2.5)

    context.expect(running.running(), "edges ended without a display (status %r)" % running.process.poll())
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


def case_termination_during_box(context):
    """A termination request while a message box waits for its answer closes the box as the user's close would
    and ends the program: status 1 after the fatal "Vantry" box, 0 after the full-screen question (its No)."""
    session = context.session(window_manager=True)
    if session is None:
        return
    run = context.start("glow", session.environment(), "glow_no_mesh", missing=("bunny.cnd",))
    box = session.wait_for_window("Vantry", WINDOW_TIMEOUT)
    if context.expect(box is not None, "no message box titled 'Vantry' (exit status %r)" % run.process.poll()):
        run.terminate()
        expect_exit(context, run, 1, "SIGTERM while the fatal message is shown")
        context.expect(wait_until(lambda: not session.windows_named("Vantry"), 5), "the message box stays open")
        expect_quiet(context, run)

    # Without a 640 x 480 mode F8 brings the question.
    refusing = context.session(window_manager=True, fullscreen_mode=False)
    if refusing is None:
        return
    run, window = start_with_window(context, refusing, "dither", 1)
    if window is None:
        return
    refusing.press_key(window.id, "F8")
    question = refusing.wait_for_window(FULLSCREEN_QUESTION_CAPTION, WINDOW_TIMEOUT)
    if context.expect(question is not None, "F8 brings no question titled %r" % FULLSCREEN_QUESTION_CAPTION):
        run.terminate()
        expect_exit(context, run, 0, "SIGTERM while the full-screen question is shown")
        context.expect(wait_until(lambda: not refusing.windows_named(FULLSCREEN_QUESTION_CAPTION), 5),
                       "the question stays open")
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


# ----- ways out of full screen -----

GONE_TIMEOUT = 5  # a program ended in full screen is gone, and the desktop's mode back, within this


def end_by_key(key):
    def end(context, session, run, full, trigger):
        session.press_key(full.id, key)
    return end


def end_by_signal(number):
    def end(context, session, run, full, trigger):
        run.process.send_signal(number)
    return end


def end_by_fatal_box(context, session, run, full, trigger):
    # bunny.cnd went before the F8: the full-screen open shows the effect host's fatal box, then exit(1).
    box = session.wait_for_window("Vantry", WINDOW_TIMEOUT)
    if context.expect(box is not None, "%s shows no 'Vantry' box after F8 without bunny.cnd" % run.program):
        context.expect(session.answer_box(box.id, "Return"), "the 'Vantry' box could not be answered")


def end_by_crash(context, session, run, full, trigger):
    open(trigger, "w").close()  # the display fault shim crashes the program at its next frame


def end_by_lost_connection(context, session, run, full, trigger):
    session.tool(["xkill", "-id", full.id])


# (name, how to end, expected exit status, the display fault shim's crash, data files gone before F8)
WAYS_OUT_OF_FULL_SCREEN = (
    ("Esc", end_by_key("Escape"), 0, None, ()),
    ("exit(1) after the fatal box", end_by_fatal_box, 1, None, ("bunny.cnd",)),
    ("SIGTERM", end_by_signal(signal.SIGTERM), 0, None, ()),
    ("SIGKILL", end_by_signal(signal.SIGKILL), -signal.SIGKILL, None, ()),
    ("SIGSEGV with Xlib's lock held", end_by_crash, -signal.SIGSEGV, "xlib-lock", ()),
    ("abort inside malloc", end_by_crash, -signal.SIGABRT, "double-free", ()),
    ("lost X connection", end_by_lost_connection, 1, None, ()),
)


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


CASES = {
    "fullscreen_lost_connection": case_fullscreen_lost_connection,
    "fullscreen_exits_dither": lambda context: case_fullscreen_exits(context, "dither"),
    "fullscreen_exits_glow": lambda context: case_fullscreen_exits(context, "glow"),
    "fullscreen_exits_edges": lambda context: case_fullscreen_exits(context, "edges"),
    "fullscreen_two_programs": case_fullscreen_two_programs,
    "fullscreen_box": case_fullscreen_box,
    "termination_during_box": case_termination_during_box,
    "display_faults": case_display_faults,
    "minimise": case_minimise,
    "dither": lambda context: case_program(context, "dither"),
    "glow": lambda context: case_program(context, "glow"),
    "edges": lambda context: case_program(context, "edges"),
    "window_close": case_window_close,
    "fullscreen_switch": case_fullscreen_switch,
    "fullscreen_refused": case_fullscreen_refused,
    "missing_mesh": case_missing_mesh,
    "missing_help_image": case_missing_help_image,
    "blocked_extension_report": case_blocked_extension_report,
    "headless": case_headless,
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
    needed = [os.path.join(bin_dir, name) for name in ("dither", "glow", "edges", os.path.join("data", "bunny.cnd"))]
    for path in needed + [screenshot_tool, shim]:
        if not os.path.exists(path):
            print("%s is missing; build the programs, window_screenshot and vantry_data first" % path)
            return 1

    context = CaseContext(arguments.case, bin_dir, screenshot_tool, shim, os.getcwd())
    return context.run(CASES[arguments.case])


if __name__ == "__main__":
    sys.exit(main())

"""The steps the end-to-end cases share, on Linux and under Wine: a case's context (its binaries, scratch
directory, failures, and the programs and X servers it ends afterwards), a case's entry in a table of cases
with the opening it shares with others, and starting a program until its window shows, judging its picture,
its exit and its silence, and switching it to full screen.
"""

import dataclasses
import os
import shutil
import signal
import sys
import tempfile
import time

from testkit import picture_checks
from testkit.images import read_image
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import WINDOW_TITLE, MissingProgramFact
from testkit.x_session import XSession, wait_until

EXIT_AFTER_ESC = 0  # an end the user asked for, like a close
SKIPPED_STATUS = 77  # a case that could not test all it is for (ctest's SKIP_RETURN_CODE)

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
        self.skipped = []
        self.runs = []
        self.sessions = []
        self.started = time.monotonic()
        self.help_image = None
        self.judged_as_any_effect = set()

    def log(self, text):
        print("[%6.2f s] %s" % (time.monotonic() - self.started, text), flush=True)

    def skip(self, reason):
        """A real part of the case is missing: what it can test is still tested, and a case without a failure
        ends with SKIPPED_STATUS (ctest's SKIP_RETURN_CODE), never as a pass."""
        self.skipped.append(reason)
        self.log("SKIPPED: " + reason)

    def expect(self, condition, failure):
        if not condition:
            self.failures.append(failure)
            self.log("FAILED: " + failure)
        return bool(condition)

    def session(self, window_manager=False, fullscreen_mode=False, compositor=None, server="xvfb"):
        session = XSession(self.log)
        self.sessions.append(session)
        if not session.start(window_manager=window_manager, fullscreen_mode=fullscreen_mode, compositor=compositor,
                             server=server):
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
        except MissingProgramFact as missing:
            self.expect(False, str(missing))
        finally:
            self.finish()
        if self.failures:
            print("%d failure(s) in case %s:" % (len(self.failures), self.name))
            for failure in self.failures:
                print("  - " + failure)
            return 1
        if self.skipped:
            print("case %s skipped in part: %s" % (self.name, "; ".join(self.skipped)))
            return SKIPPED_STATUS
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


# ----- a table's case and its opening -----

# The X sessions the cases open, by what they need: the bare X server, one with a window manager (openbox:
# frames, focus, minimise), and one with it whose display has the 640 x 480 mode full screen asks for.
PLAIN = {}
WINDOW_MANAGER = {"window_manager": True}
FULL_SCREEN_MODE = {"window_manager": True, "fullscreen_mode": True}


@dataclasses.dataclass(frozen=True)
class Case:
    """One case of a table: its steps and the opening they share with other cases. With `session` (the X
    session's options) the case's session is opened first; with `program` too, that program is started on it
    and its window waited for, then given `settle` seconds to draw. The steps get the context, then the session,
    the run and the window as far as the opening made them, then `arguments`. A failing opening has noted its
    failure, and the steps do not run. Without `session` the steps open what they need themselves."""

    steps: object
    session: dict = None
    program: str = None
    settle: float = 1
    arguments: tuple = ()
    start_options: dict = dataclasses.field(default_factory=dict)

    def __call__(self, context):
        if self.session is None:
            return self.steps(context, *self.arguments)
        session = context.session(**self.session)
        if session is None:
            return None
        if self.program is None:
            return self.steps(context, session, *self.arguments)
        run, window = start_with_window(context, session, self.program, self.settle, **self.start_options)
        if window is None:
            return None
        return self.steps(context, session, run, window, *self.arguments)


# ----- steps shared by the cases -----

def wait_for_program_window(context, session, run, other_than=None):
    window = session.wait_for_window(WINDOW_TITLE, WINDOW_TIMEOUT, other_than=other_than)
    if context.expect(window is not None, "%s shows no window within %d s (exit status %r)"
                      % (run.program, WINDOW_TIMEOUT, run.process.poll())):
        context.log("window %r" % window)
        context.expect((window.width, window.height) == (640, 480),
                       "the window's drawing area is %d x %d, not 640 x 480" % (window.width, window.height))
    return window


FIRST_FRAME_TIMEOUT = 30  # seconds from the window's showing to its first frame, on a slow rasteriser


def wait_for_first_frame(context, session, run, timeout=FIRST_FRAME_TIMEOUT):
    """Waits until the program's window shows a drawn picture, not the one colour of a window nothing has
    drawn into yet: on a slow machine or rasteriser the first frame comes well after the window. A window that
    stays of one colour (a program stopped at a message box, say) is only logged; the case judges it."""
    probe = os.path.join(context.scratch, "first_frame_probe.png")
    drawn = lambda: (session.tool([context.screenshot_tool, "--drawn", probe, WINDOW_TITLE])[0] == 0  # noqa: E731
                     or not run.running())
    if not wait_until(drawn, timeout, interval=0.5):
        context.log("the window of %s still shows one colour %d s after it was shown" % (run.program, timeout))


def start_with_window(context, session, program, settle_seconds, **working_directory_options):
    """Starts `program` on the session and waits for its window and its first frame, then lets it draw for
    `settle_seconds`. Returns the run and the window, which is None (a failure noted) when none was shown."""
    run = context.start(program, session.environment(), program, **working_directory_options)
    window = wait_for_program_window(context, session, run)
    if window is not None:
        wait_for_first_frame(context, session, run)
        time.sleep(settle_seconds)
    return run, window


def picture_failures(context, program, image, help_shown=True, scaled=False):
    """The failures of the program's picture rule (testkit.picture_checks.effect_check) on the image; a program
    without a rule of its own is judged by what any effect shows, which the log says once."""
    check, own = picture_checks.effect_check(program)
    if not own and program not in context.judged_as_any_effect:
        context.judged_as_any_effect.add(program)
        context.log("%s has no picture rule of its own (testkit/picture_checks.py): judged by what any effect shows"
                    % program)
    return check(image, context.key_help() if help_shown else None, scaled=scaled)


def check_picture(context, program, image, what, help_shown=True):
    if image is None:
        return
    for failure in picture_failures(context, program, image, help_shown):
        context.expect(False, "%s (%s): %s" % (program, what, failure))


def check_animates(context, session, program, first, what):
    """A second picture of the window a second after `first` differs from it: the program draws on, as every
    effect's animated light makes it."""
    if first is None:
        return
    time.sleep(1)
    second = context.screenshot(session, what)
    if second is not None:
        context.expect(picture_checks.pictures_differ(first, second),
                       "%s: the window did not change in a second (%s): the program does not animate" % (program, what))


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
    if session.virtual_display.multi_output is not None:
        # Several outputs: the first one's CRTC changes, the screen keeps what the others need.
        context.expect(wait_until(lambda: " 640x480+0+0" in (session.virtual_display.outputs_state() or ""), 5),
                       "the first output is not at 640 x 480 in full screen: %s"
                       % session.virtual_display.outputs_state())
    else:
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
        failures = picture_failures(context, program, first)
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

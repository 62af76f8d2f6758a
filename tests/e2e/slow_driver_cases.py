"""End-to-end cases on Mesa's slower rasterisers: softpipe, and zink over lavapipe.
"""

import os
import time

from case_environments import headless_environment
from testkit import lavapipe
from testkit.cases import (EXIT_AFTER_ESC, FULL_SCREEN_MODE, SETTLE_SECONDS, WINDOW_MANAGER, Case, check_picture,
                           expect_exit, expect_quiet, wait_for_first_frame)
from testkit.images import read_image
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, wait_until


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


def case_slow_drivers(context, session):
    """The capture harness and the programs on Mesa's softpipe and on zink over lavapipe, independent
    rasterisers whose rounding differs from llvmpipe's: their pictures are judged by the effect checks.
    zink's windows read back black under Xvfb, so its programs are judged by their start and Esc, and its
    pictures by the harness (off-screen)."""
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
                wait_for_first_frame(context, session, run, SLOW_START_TIMEOUT)
                time.sleep(SETTLE_SECONDS)
                check_picture(context, program, context.screenshot(session, label), "on %s" % driver)
            session.press_key(window.id, "Escape")
            expect_exit(context, run, EXIT_AFTER_ESC, "Esc on %s" % driver)
            expect_quiet(context, run)
            context.log("%s on %s: harness picture and program checked" % (program, driver))


def case_short_keys_on_softpipe(context, session):
    """On softpipe a frame of edges takes about half a second: F8 and Esc pressed for 0.05 s, shorter than a
    frame, are each acted on. F8 to full screen (the display changes to 640 x 480), F8 back, Esc ends with 0."""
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


# Every case by its name (the ctest entries e2e_<name>), with the opening its steps need (testkit.cases.Case).


CASES = {
    "slow_drivers": Case(case_slow_drivers, WINDOW_MANAGER),
    "short_keys_on_softpipe": Case(case_short_keys_on_softpipe, FULL_SCREEN_MODE),
}

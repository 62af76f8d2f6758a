#!/usr/bin/env python3
"""Starts every program with each of its four data files missing, empty, cut to half its size, replaced by a
hostile file (fuzz/make_corpus.py --hostile), by counts of zero or by two gibibytes of zeros (a sparse file),
in a working directory of its own on a private X server (Xvfb with openbox), and prints what happened as a
table: exit status, crash (signal), hang, the message boxes by caption and whether the program drew. SDL
draws a box's text instead of storing it where X tools can read it, so every case runs a second time without
a display, where a box's caption and text go to standard error. A last case per program makes extension.txt
a directory, so that it cannot be written even by root.

    scripts/hostile_matrix.py [--build build] [--jobs 4] [program...]

Ends with status 1 when a case crashes, hangs, takes more than 10 s to show a picture, or takes a changed
file without telling the user.
"""

import argparse
import concurrent.futures
import os
import signal
import subprocess
import sys
import tempfile
import time

from testkit.python_lookup import MISSING_MESSAGE

try:
    import numpy
except ImportError:
    sys.exit(MISSING_MESSAGE)

from testkit.hostile_data import make_case_directory, make_hostile_files, variants_for
from testkit.images import read_image
from testkit.program_run import ProgramRun
from testkit.programs import DATA_FILES, PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))
CASE_TIMEOUT = 40      # a case that has not ended by then hangs
AFTER_ESC_TIMEOUT = 20
QUIET_SECONDS = 2      # the window shown, and no box, for this long before the picture is looked at
BOX_REPEAT_SECONDS = 3 # a box that stays is answered again after this
SLOW_START_SECONDS = 10
DREW_COLOURS = 16      # a screenshot with fewer distinct colours is still black or blank
HEADLESS_SECONDS = 6   # without a display a program that still runs then is ended with SIGTERM ...
HEADLESS_GRACE = 5     # ... and with SIGKILL this much later
IGNORED_WINDOWS = (WINDOW_TITLE, "Openbox")


def quiet_is_right(file_name, variant):
    """Cases where a program rightly says nothing: without a strip file, or with one that holds no index (its
    count 0, even in two gibibytes of zeros), the mesh is drawn from its triangles; extension.txt is written
    silently or not at all. These must draw."""
    return (file_name == "bunny.strip" and variant in ("missing", "zero_counts", "huge_zeros")
            or file_name == "extension.txt")


def colours(path):
    image, _ = read_image(path)
    return 0 if image is None else len(numpy.unique(image.reshape(-1, 3), axis=0))


def run_on_display(program, bin_dir, directory, screenshot_tool):
    """One case on a display of its own: (exit status or "hang", the boxes' captions in order, how long after
    the start the window first showed a picture, or "-")."""
    session = XSession(lambda text: None)
    if not session.start(window_manager=True, fullscreen_mode=True):
        return "no display", [], "-"
    run = ProgramRun(bin_dir, program, directory, session.environment())
    try:
        started = time.monotonic()
        deadline = started + CASE_TIMEOUT
        boxes, answered = [], {}
        window = None
        window_since = quiet_since = started
        drew = "-"
        while True:
            now = time.monotonic()
            if not run.running():
                status = run.process.returncode
                break
            if now >= deadline:
                status = "hang"
                break
            # Message boxes: every named window but the program's and the window manager's. Each is answered
            # with Return once; one that stays is answered again a few seconds later.
            for box in session.named_windows():
                if box.name in IGNORED_WINDOWS or box.name.startswith("OPENBOX"):
                    continue
                quiet_since = now
                if box.id in answered and now - answered[box.id] < BOX_REPEAT_SECONDS:
                    continue
                if box.id not in answered:
                    boxes.append(box.name)
                answered[box.id] = now
                session.answer_box(box.id, "Return")
            if window is None:
                shown = session.windows_named(WINDOW_TITLE)
                if shown:
                    window, window_since = shown[0], now
            # Running with its window and no box for 2 s: look at it until it shows a picture (a start-up that
            # is still busy shows a black window), then end it with Esc, which only a running main loop sees.
            screenshot = os.path.join(directory, "window.png")
            if (window is not None and drew == "-" and now - window_since >= QUIET_SECONDS
                    and now - quiet_since >= QUIET_SECONDS
                    and session.screenshot(screenshot_tool, screenshot, WINDOW_TITLE)
                    and colours(screenshot) >= DREW_COLOURS):
                drew = "yes, %.1f s" % (now - started)
                session.focus(window.id)
                session.press_key(window.id, "Escape")
                deadline = now + AFTER_ESC_TIMEOUT
            time.sleep(0.2)
        if status == "hang" and drew == "-" and window is not None:
            drew = "no (black for %d s)" % CASE_TIMEOUT
        return status, boxes, drew
    finally:
        run.stop()
        session.close()


def run_headless(program, bin_dir, directory):
    """The same case without a display: boxes print "caption: text" to standard error and answer themselves.
    A program that keeps running is ended with SIGTERM after a few seconds. (status, what it printed), the
    status "ended by SIGTERM" or "HANG" (SIGKILL needed) for one that kept running."""
    environment = dict(os.environ)
    for name in ("DISPLAY", "WAYLAND_DISPLAY"):
        environment.pop(name, None)
    errors = os.path.join(directory, "headless")
    with open(errors, "wb") as sink:
        process = subprocess.Popen([os.path.join(bin_dir, program)], cwd=directory, env=environment,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=sink,
                                   start_new_session=True)
    try:
        status = process.wait(timeout=HEADLESS_SECONDS)
    except subprocess.TimeoutExpired:
        process.send_signal(signal.SIGTERM)
        try:
            process.wait(timeout=HEADLESS_GRACE)
            status = "ended by SIGTERM"
        except subprocess.TimeoutExpired:
            stop_process(process)
            status = "HANG"
    with open(errors, "rb") as stream:
        # Mesa's complaint about the missing XDG_RUNTIME_DIR of a display-less session is left out.
        text = " ".join(line.strip() for line in stream.read().decode("utf-8", "replace").splitlines()
                        if "XDG_RUNTIME_DIR" not in line and line.strip())
    return status, text


def status_text(status):
    if isinstance(status, int) and status < 0:
        return signal.Signals(-status).name
    return str(status)


def run_case(program, file_name, variant, bin_dir, hostile_dir, screenshot_tool, work):
    label = "%s-%s-%s" % (program, file_name, variant.replace(":", "_"))
    data_dir = os.path.join(bin_dir, "data")
    directory = make_case_directory(os.path.join(work, label), data_dir, hostile_dir, file_name, variant)
    status, boxes, drew = run_on_display(program, bin_dir, directory, screenshot_tool)
    headless = make_case_directory(os.path.join(work, label + ".headless"), data_dir, hostile_dir, file_name,
                                   variant)
    headless_status, headless_text = run_headless(program, bin_dir, headless)

    verdicts = []
    if status == "hang":
        verdicts.append("HANG")
    elif status == "no display":
        verdicts.append("NO DISPLAY")
    elif status < 0:
        verdicts.append("CRASH")
    if headless_status == "HANG":
        verdicts.append("HANG without display")
    elif isinstance(headless_status, int) and headless_status < 0:
        verdicts.append("CRASH without display")
    quiet = quiet_is_right(file_name, variant)
    if not boxes and not quiet:
        verdicts.append("SILENT")
    if quiet:
        if file_name == "extension.txt" and not os.path.isdir(os.path.join(directory, "extension.txt")):
            verdicts.append("extension.txt replaced")
        if boxes:
            verdicts.append("unexpected box")
        if not drew.startswith("yes"):
            verdicts.append("did not draw")
    if drew.startswith("yes, ") and float(drew[len("yes, "):-len(" s")]) >= SLOW_START_SECONDS:
        verdicts.append("SLOW START")
    row = "%-6s %-13s %-33s %-6s %-16s %-12s %s" % (
        program, file_name, variant, status_text(status), ", ".join('"%s"' % box for box in boxes) or "none", drew,
        "%s [status %s]" % (headless_text or "(nothing)", headless_status))
    if verdicts:
        row += "  <== " + ", ".join(verdicts)
    subprocess.run(["rm", "-rf", directory, headless])
    return row, bool(verdicts)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--jobs", type=int, default=4, help="cases run at once, each on a display of its own")
    parser.add_argument("programs", nargs="*", default=list(PROGRAMS))
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    bin_dir = os.path.join(build, "bin")
    screenshot_tool = os.path.join(build, "tools", "window_screenshot")
    for needed in [os.path.join(bin_dir, p) for p in options.programs] + \
            [os.path.join(bin_dir, "data", name) for name in DATA_FILES] + [screenshot_tool]:
        if not os.path.exists(needed):
            print("%s is missing; build first." % needed, file=sys.stderr)
            return 2

    work = tempfile.mkdtemp(prefix="vantry-hostile-")
    try:
        hostile_dir = os.path.join(work, "hostile")
        make_hostile_files(hostile_dir)
        cases = [(program, file_name, variant) for program in options.programs
                 for file_name in ("keys.bmp", "floor2.bmp", "bunny.cnd", "bunny.strip")
                 for variant in variants_for(file_name)]
        cases += [(program, "extension.txt", "directory") for program in options.programs]
        with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
            futures = [pool.submit(run_case, *case, bin_dir, hostile_dir, screenshot_tool, work) for case in cases]
            results = []
            for future in futures:
                row, failed = future.result()
                print(row, file=sys.stderr, flush=True)
                results.append((row, failed))
    finally:
        subprocess.run(["rm", "-rf", work])

    print()
    print("%-6s %-13s %-33s %-6s %-16s %-12s %s" % ("program", "file", "variant", "exit", "boxes (caption)", "drew",
                                                   "without display: stderr"))
    print("\n".join(row for row, _ in results))
    print()
    print("exit: the program's status (0 after Esc or a close); a signal name means it crashed. drew: seconds "
          "from the start until a screenshot showed a picture (taken once no box has been open for 2 s); more "
          "than 10 s counts as a failure. Without a display, \"ended by SIGTERM\": still running after 6 s "
          "(that is where it would have drawn).")
    failures = sum(1 for _, failed in results if failed)
    if failures:
        print("FAIL: %d cases crashed, hung, started slowly or took a changed file silently (marked <==)." % failures)
        return 1
    print("PASS: no crash, no hang, every broken file reported.")
    return 0


if __name__ == "__main__":
    sys.exit(main())

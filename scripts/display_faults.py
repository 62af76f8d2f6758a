#!/usr/bin/env python3
"""Each real program with each call to the display and driver failing in turn, as a fault from outside: the
display fault shim (a preload library between the program and SDL) makes the n-th window creation, context
creation or make-current fail, for every such call of the start-up and the first frames. The script answers
every message box as a user would (Return: OK, or Yes to the full-screen question) and prints, per case, what
the user saw: the boxes with their captions and texts, whether the window came up and drew, and how the
program ended.

    scripts/display_faults.py [--build build] [--frames 3] [--jobs 4] [program...]

No case may crash, hang, or end with status 0 without a word. A case in which the program simply draws on
(a failure whose result the programs ignore) is ended with Esc and must end with 0. Ends with status 1 when
any case fails those rules.
"""

import argparse
import concurrent.futures
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from testkit.display_fault_shim import read_boxes, read_counts
from testkit.program_run import copy_data
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, end_with_this_test, stop_process

HERE = os.path.dirname(os.path.abspath(__file__))

FAILING_CALLS = ("SDL_CreateWindow", "SDL_GL_CreateContext", "SDL_GL_MakeCurrent")
BOX_CAPTIONS = ("Vantry", "Vantry: Error", "Vantry: Win Error", "Vantry: OGL Error", "Vantry: OpenGL", "Error")
CASE_TIMEOUT = 20      # a program that has neither ended, nor drawn on, nor shown a box by then hangs
DRAWS_ON_FRAMES = 30   # frames presented after the failure that count as drawing on


class Run:
    """One start of a program on its own display, with the shim preloaded."""

    def __init__(self, program, bin_dir, shim, settings, log):
        self.session = XSession(log)
        self.directory = tempfile.mkdtemp(prefix="vantry-fault-%s-" % program)
        self.counts = os.path.join(self.directory, "counts.txt")
        self.boxes = os.path.join(self.directory, "boxes.txt")
        self.process = None
        if not self.session.start():
            return
        copy_data(os.path.join(bin_dir, "data"), self.directory)
        environment = self.session.environment()
        environment.update(LD_PRELOAD=shim, VANTRY_SHIM_COUNTS=self.counts, VANTRY_SHIM_BOXES=self.boxes, **settings)
        self.stderr = open(os.path.join(self.directory, "stderr.txt"), "w+b")
        self.process = subprocess.Popen([os.path.join(bin_dir, program)], cwd=self.directory, env=environment,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=self.stderr,
                                        start_new_session=True, preexec_fn=end_with_this_test)

    def frames(self):
        return read_counts(self.counts).get("SDL_GL_SwapWindow", 0)

    def open_boxes(self):
        found = []
        for caption in BOX_CAPTIONS:
            found += self.session.windows_named(caption)
        return found

    def program_window(self):
        windows = self.session.windows_named(WINDOW_TITLE)
        return windows[0] if windows else None

    def stderr_text(self):
        self.stderr.seek(0)
        return self.stderr.read().decode("utf-8", "replace").strip()

    def close(self):
        if self.process is not None:
            stop_process(self.process)
            self.stderr.close()
        self.session.close()
        shutil.rmtree(self.directory, ignore_errors=True)


def count_calls(program, bin_dir, shim, frames, log):
    """How often the start-up and the first `frames` frames call each function, as the shim counts them."""
    run = Run(program, bin_dir, shim, {"VANTRY_SHIM_COUNT_FRAMES": str(frames)}, log)
    try:
        if run.process is None:
            return None
        deadline = time.monotonic() + CASE_TIMEOUT
        while run.frames() < frames and time.monotonic() < deadline and run.process.poll() is None:
            time.sleep(0.05)
        counts = read_counts(run.counts)
        window = run.program_window()
        if window is not None:
            run.session.press_key(window.id, "Escape")
        return counts if counts.get("SDL_GL_SwapWindow", 0) >= frames else None
    finally:
        run.close()


def run_case(program, function, call, bin_dir, shim, log):
    run = Run(program, bin_dir, shim, {"VANTRY_SHIM_FAIL": "%s:%d" % (function, call)}, log)
    result = dict(program=program, function=function, call=call, boxes=[], window=False, drew=0, status=None,
                  ended_by_esc=False, hang=False)
    try:
        if run.process is None:
            result["problem"] = "no display"
            return result
        answered = set()
        last_change = time.monotonic()
        failed_at_frames = None
        previous_frames = 0
        while True:
            status = run.process.poll()
            if status is not None:
                result["status"] = status
                break
            for box in run.open_boxes():
                if box.id not in answered:
                    answered.add(box.id)
                    time.sleep(0.2)  # as a user reads it
                    run.session.answer_box(box.id, "Return")
                    last_change = time.monotonic()
            window = run.program_window()
            result["window"] |= window is not None
            counts = read_counts(run.counts)
            if failed_at_frames is None and counts.get(function, 0) >= call:
                failed_at_frames = counts.get("SDL_GL_SwapWindow", 0)
            frames = counts.get("SDL_GL_SwapWindow", 0)
            if failed_at_frames is not None and window is not None and frames - failed_at_frames >= DRAWS_ON_FRAMES:
                # The failure is behind the program and it draws on: the user ends it with Esc.
                result["drew"] = frames - failed_at_frames
                run.session.press_key(window.id, "Escape")
                try:
                    result["status"] = run.process.wait(timeout=10)
                    result["ended_by_esc"] = True
                except subprocess.TimeoutExpired:
                    result["hang"] = True
                break
            if frames != previous_frames:
                previous_frames = frames
                last_change = time.monotonic()
            if time.monotonic() - last_change > CASE_TIMEOUT:
                result["hang"] = True
                break
            time.sleep(0.05)
        result["boxes"] = read_boxes(run.boxes)
        result["stderr"] = run.stderr_text()
        if result["drew"] == 0 and failed_at_frames is not None:
            result["drew"] = read_counts(run.counts).get("SDL_GL_SwapWindow", 0) - failed_at_frames
        return result
    finally:
        run.close()


def verdict(result):
    if "problem" in result:
        return False, result["problem"]
    if result["hang"]:
        return False, "HANGS"
    status = result["status"]
    if status is None:
        return False, "no status"
    if status < 0:
        return False, "CRASHED (%s)" % signal.Signals(-status).name
    if result["ended_by_esc"]:
        return status == 0, "drew on; Esc ended it with %d" % status
    if status == 0:
        return False, "ENDED WITH 0 WITHOUT A WORD" if not result["boxes"] else "ended with 0 after a message"
    return True, "ended with %d%s" % (status, "" if result["boxes"] else " without a message")


def describe(result):
    boxes = "; ".join("[%s] %s" % box if len(box) == 2 else box[0] for box in result["boxes"]) or "no message"
    window = "window shown" if result["window"] else "no window"
    return "%s; %s" % (boxes, window)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--frames", type=int, default=3, help="how many first frames' calls fail in turn")
    parser.add_argument("--jobs", type=int, default=4, help="cases run at once, each on a display of its own")
    parser.add_argument("--shim", help="the shim library (default: the one in the build)")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("programs", nargs="*", default=list(PROGRAMS))
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    bin_dir = os.path.join(build, "bin")
    shim = os.path.abspath(options.shim or os.path.join(build, "tests", "shim", "libvantry_display_fault_shim.so"))
    for needed in [os.path.join(bin_dir, p) for p in options.programs] + [shim]:
        if not os.path.exists(needed):
            print("%s is missing: build first (source scripts/common.sh; vantry_build)" % needed)
            return 1
    log = (lambda text: print("  " + text, flush=True)) if options.verbose else (lambda text: None)

    cases = []
    for program in options.programs:
        counts = count_calls(program, bin_dir, shim, options.frames, log)
        if counts is None:
            print("%s: the calls of its first %d frames could not be counted" % (program, options.frames))
            return 1
        print("%s: start-up and %d frames call %s" % (program, options.frames, ", ".join(
            "%s %d times" % (function, counts.get(function, 0)) for function in FAILING_CALLS)), flush=True)
        for function in FAILING_CALLS:
            cases += [(program, function, call) for call in range(1, counts.get(function, 0) + 1)]

    print()
    print("%-6s %-22s %4s  %-48s %s" % ("", "failing call", "n", "verdict", "what the user saw"))
    failures = 0
    summary = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=options.jobs) as pool:
        futures = [pool.submit(run_case, program, function, call, bin_dir, shim, log)
                   for program, function, call in cases]
        for future in futures:
            result = future.result()
            good, text = verdict(result)
            failures += 0 if good else 1
            key = text if good else "FAILED: " + text
            summary[key] = summary.get(key, 0) + 1
            print("%-6s %-22s %4d  %-48s %s" % (result["program"], result["function"], result["call"],
                                                ("ok: " if good else "FAILED: ") + text, describe(result)),
                  flush=True)
            if not good and result.get("stderr"):
                print("       standard error: %s" % result["stderr"][:400].replace("\n", " | "))
    print()
    print("%d cases, %d failed" % (len(cases), failures))
    for key in sorted(summary):
        print("  %4d  %s" % (summary[key], key))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())

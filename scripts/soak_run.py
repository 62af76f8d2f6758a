#!/usr/bin/env python3
"""Runs a program for a number of minutes on a private X server (Xvfb with openbox) and samples its resident
memory (VmRSS, the median of ten samples over a second) every 10 seconds. Beside it, the program's harness
(bench/harness_<program> in the build, when it is built) draws the same frames for as long and reports from
inside the process the allocator's bytes in use and the GL objects every 10 seconds.

    scripts/soak_run.py build/bin/<program> <minutes, at least 2>

Prints the series and the drift from the minute after the first one to the last minute (the median of each).
Ends with status 1 when the memory grows by more than 1 MiB after the first minute, when the harness's object
counts change, when the program ends, crashes or hangs, or when Esc does not end it with status 0.
"""

import os
import re
import subprocess
import sys
import tempfile
import time

from testkit import process_memory
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, end_with_this_test, stop_process

DRIFT_LIMIT_KIB = 1024
SAMPLE_SECONDS = 10


def usage():
    print("Usage: %s <path of a program: %s> <minutes, at least 2>" % (sys.argv[0], ", ".join(PROGRAMS)),
          file=sys.stderr)
    return 2


def harness_for(program_path):
    """bench/harness_<program> of the build whose bin/ holds the program, or None."""
    build = os.path.dirname(os.path.dirname(program_path))
    path = os.path.join(build, "bench", "harness_" + os.path.basename(program_path))
    return path if os.access(path, os.X_OK) else None


def main():
    if len(sys.argv) != 3 or not sys.argv[2].isdigit() or int(sys.argv[2]) < 2:
        return usage()
    program_path = os.path.abspath(sys.argv[1])
    if not (os.path.isfile(program_path) and os.access(program_path, os.X_OK)):
        return usage()
    if os.path.basename(program_path) not in PROGRAMS:
        print("%s is none of the programs that programs/programs.txt lists" % program_path, file=sys.stderr)
        return usage()
    minutes = int(sys.argv[2])
    name = os.path.basename(program_path)
    bin_dir = os.path.dirname(program_path)

    session = XSession(lambda text: None)
    scratch = tempfile.mkdtemp(prefix="vantry-soak-")
    run = harness = None
    try:
        if not session.start(window_manager=True, fullscreen_mode=True):
            print("FAIL: no virtual display")
            return 1
        run = ProgramRun(bin_dir, name, make_working_directory(scratch, name, bin_dir), session.environment())
        window = session.wait_for_window(WINDOW_TITLE, 30)
        if window is None:
            print("FAIL: %s: no window (status %r)" % (name, run.process.poll()))
            return 1
        print("%s, pid %d, on display %s, for %d minutes; VmRSS in KiB every %d s"
              % (name, run.process.pid, session.display, minutes, SAMPLE_SECONDS), flush=True)
        harness_path = harness_for(program_path)
        census = os.path.join(scratch, "census.txt")
        if harness_path is not None:
            with open(census, "wb") as output:
                harness = subprocess.Popen([harness_path, "run", str(minutes * 60)], cwd=bin_dir,
                                           env=session.environment(), stdin=subprocess.DEVNULL, stdout=output,
                                           stderr=subprocess.STDOUT, preexec_fn=end_with_this_test)

        failed = False
        samples = []
        start = time.monotonic()
        for tick in range(minutes * 60 // SAMPLE_SECONDS + 1):
            # Samples on the 10-second grid from the start, whatever the sampling itself costs.
            while time.monotonic() - start < tick * SAMPLE_SECONDS:
                time.sleep(0.5)
            if not run.running():
                print("FAIL: %s ended after %d s with status %r" % (name, tick * SAMPLE_SECONDS, run.process.poll()))
                failed = True
                break
            value = process_memory.settled_rss_kib(run.process.pid)
            if value is None:
                continue  # it ended during the sample: seen at the next tick
            samples.append(value)
            print("%5d s  %d" % (tick * SAMPLE_SECONDS, value), flush=True)

        print("%s series: %s" % (name, " ".join(str(value) for value in samples)))
        if not failed:
            # One sample moves by about a megabyte from one tick to the next, with what the driver holds at that
            # moment, so the memory after the first minute and at the end are each the median of a minute's
            # samples (fewer in a short run, so that the two do not overlap).
            first_index = 60 // SAMPLE_SECONDS
            span = min(60 // SAMPLE_SECONDS + 1, (len(samples) - first_index) // 2)
            after_minute = process_memory.median(samples[first_index:first_index + span])
            last = process_memory.median(samples[-span:])
            drift = last - after_minute
            print("%s: VmRSS at 1 min %d KiB, at %d min %d KiB (each the median of %d samples), drift %d KiB"
                  % (name, after_minute, minutes, last, span, drift))
            # Still answering: the window is there, and Esc ends it.
            session.focus(window.id)
            session.press_key(window.id, "Escape")
            status = run.wait(30)
            if status is None:
                print("FAIL: %s did not end within 30 s of Esc" % name)
                failed = True
            else:
                print("%s: ended on Esc with status %d" % (name, status))
                if status != 0:
                    print("FAIL: %s ended with %d after Esc, not 0" % (name, status))
                    failed = True
            if drift > DRIFT_LIMIT_KIB:
                print("FAIL: %s's resident memory grew by more than 1 MiB after the first minute" % name)
                failed = True
        if harness is not None:
            try:
                status = harness.wait(timeout=120)
            except subprocess.TimeoutExpired:
                status = None
            with open(census, encoding="utf-8", errors="replace") as stream:
                lines = stream.read().splitlines()
            if status is None:
                print("FAIL: the harness did not end")
                failed = True
            else:
                print("%s run, inside the process, at every minute:" % os.path.basename(harness_for(program_path)))
                ticks = [line for line in lines if re.match(r"^ *[0-9]*0 s", line)]
                print("\n".join(ticks[::6] + lines[-1:]))
                if status != 0:
                    print("FAIL: the harness's object counts changed or it failed (status %d)" % status)
                    failed = True
        errors = run.stderr_text().strip()
        if errors:
            print("%s standard error:\n%s" % (name, errors))
        if not failed:
            print("PASS: %s" % name)
        return 1 if failed else 0
    finally:
        if run is not None:
            run.stop()
        stop_process(harness)
        session.close()
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    sys.exit(main())

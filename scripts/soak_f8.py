#!/usr/bin/env python3
"""Switches a program between windowed and full-screen display a hundred times with F8 on a private X server
(Xvfb with openbox) and compares its memory after the first switch with that after the hundredth.

    scripts/soak_f8.py build/bin/<program> [switches: a whole number from 1, default 100]

The program runs in a working directory of its own with data/ copied from beside it. From outside are
measured resident memory (VmRSS; after each switch the median of ten samples over a second), anonymous memory
(smaps_rollup: heap, mmap'd chunks and the driver's buffers), the brk heap, open file descriptors and memory
mappings. GL objects can only be counted inside the process: the program's harness (bench/harness_<program>
in the build) then makes the same switches in-process and counts, after each, the windows, contexts and
P-buffers and the GL objects of all three contexts. Ends with status 1 when the resident memory after the
last switches exceeds that after the first by more than 1 MiB (each the median of ten switches), when the
screen mode is not the expected one after a switch, when the counts change, or when the program hangs,
crashes or does not switch.
"""

import os
import re
import subprocess
import sys
import tempfile

from testkit import process_memory
from testkit.program_run import ProgramRun, make_working_directory
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import SCREEN_HEIGHT, SCREEN_WIDTH, XSession

GROWTH_LIMIT_KIB = 1024
SAMPLED_SWITCHES = (1, 2, 10, 50)


def usage():
    print("Usage: %s <path of a program: %s> [switches: a whole number from 1, default 100]"
          % (sys.argv[0], ", ".join(PROGRAMS)), file=sys.stderr)
    return 2


def main():
    if len(sys.argv) not in (2, 3):
        return usage()
    switches = sys.argv[2] if len(sys.argv) == 3 else "100"
    if not switches.isdigit() or int(switches) < 1:
        return usage()
    switches = int(switches)
    program_path = os.path.abspath(sys.argv[1])
    if not (os.path.isfile(program_path) and os.access(program_path, os.X_OK)):
        return usage()
    if os.path.basename(program_path) not in PROGRAMS:
        print("%s is none of the programs that programs/programs.txt lists" % program_path, file=sys.stderr)
        return usage()
    name = os.path.basename(program_path)
    bin_dir = os.path.dirname(program_path)

    session = XSession(lambda text: None)
    scratch = tempfile.mkdtemp(prefix="vantry-soak-f8-")
    run = None
    try:
        if not session.start(window_manager=True, fullscreen_mode=True):
            print("FAIL: no virtual display")
            return 1
        run = ProgramRun(bin_dir, name, make_working_directory(scratch, name, bin_dir), session.environment())
        pid = run.process.pid
        window = session.wait_for_window(WINDOW_TITLE, 30)
        if window is None:
            print("FAIL: no window appeared (status %r)\n%s" % (run.process.poll(), run.stderr_text()))
            return 1
        print("%s, pid %d, on display %s; %d switches with F8" % (name, pid, session.display, switches), flush=True)

        def sample(label):
            print("%-22s %s" % (label, process_memory.sample_line(pid)), flush=True)

        sample("at start (windowed)")
        rss_series = []
        retries = mode_mismatches = 0
        for switch in range(1, switches + 1):
            new_window = None
            for _ in range(3):
                session.focus(window.id)
                session.press_key(window.id, "F8")
                # The old window goes and a new one comes when the reopen has finished.
                new_window = session.wait_for_window(WINDOW_TITLE, 20, other_than=window.id)
                if new_window is not None or not run.running():
                    break
                retries += 1
            if new_window is None:
                status = run.wait(1)
                if status is not None:
                    print("FAIL: the program ended during switch %d with status %d" % (switch, status))
                else:
                    print("FAIL: switch %d did not finish (no new window within 60 s)" % switch)
                print(run.stderr_text())
                return 1
            window = new_window
            # Sampling takes two seconds, in which the new window's first frames run, so that the next key
            # arrives in the main loop.
            rss_series.append(process_memory.settled_rss_kib(pid))
            expected = (640, 480) if switch % 2 == 1 else (SCREEN_WIDTH, SCREEN_HEIGHT)
            if session.screen_size() != expected:
                mode_mismatches += 1
            if switch in SAMPLED_SWITCHES:
                sample("after switch %d%s" % (switch, {1: " (full)", 2: " (window)"}.get(switch, "")))
        sample("after switch %d" % switches)
        print("VmRSS after each switch (KiB): %s" % " ".join(str(value) for value in rss_series))
        if retries:
            print("note: %d F8 presses were not acted on and were repeated" % retries)
        failed = False
        if mode_mismatches:
            print("FAIL: the screen mode was not the expected one after %d switches" % mode_mismatches)
            failed = True

        session.focus(window.id)
        session.press_key(window.id, "Escape")
        status = run.wait(30)
        if status is None:
            print("FAIL: the program did not end within 30 s of Esc")
            failed = True
        else:
            print("Esc: the program ended with status %d" % status)
            if status != 0:
                print("FAIL: Esc ended the program with %d, not 0" % status)
                failed = True
        size = session.screen_size()
        print("screen size after the end: %s (reset to %dx%d if not)" % (size, SCREEN_WIDTH, SCREEN_HEIGHT))
        session.reset_screen_mode()
        errors = run.stderr_text().strip()
        if errors:
            print("standard error:\n" + errors)

        harness = os.path.join(os.path.dirname(bin_dir), "bench", "harness_" + name)
        if os.access(harness, os.X_OK):
            print("GL objects: %s switches %d" % (os.path.basename(harness), switches), flush=True)
            census = subprocess.run([harness, "switches", str(switches)], cwd=bin_dir, env=session.environment(),
                                    stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                    text=True, errors="replace")
            lines = census.stdout.splitlines()
            print("\n".join(line for line in lines if re.match(r"^(opened|switch +1 )", line)))
            print("\n".join(line for line in lines
                            if re.match(r"^(switch +%d |closed|after|median)" % switches, line)))
            if census.returncode != 0:
                print("FAIL: the object counts changed or a reopening failed:\n" + "\n".join(lines[-5:]))
                failed = True
        else:
            print("note: no %s, GL objects not counted" % harness)

        print("VmRSS after switch 1: %d KiB, after switch %d: %d KiB, difference: %d KiB"
              % (rss_series[0], switches, rss_series[-1], rss_series[-1] - rss_series[0]))
        # One sample moves by up to a megabyte or so from one switch to the next, with what the driver holds at
        # that moment and where the allocator put the new window's memory, so the memory after the first
        # switches and after the last ones is each the median of ten switches. A leak of 10 KiB per switch
        # shows as 1 MiB.
        window_size = 10 if switches >= 20 else 1
        first = process_memory.median(rss_series[:window_size])
        last = process_memory.median(rss_series[-window_size:])
        print("VmRSS median of switches 1-%d: %d KiB, of switches %d-%d: %d KiB, difference: %d KiB"
              % (window_size, first, switches - window_size + 1, switches, last, last - first))
        print("VmRSS range over all switches: %d to %d KiB" % (min(rss_series), max(rss_series)))
        if last - first > GROWTH_LIMIT_KIB:
            print("FAIL: resident memory grew by more than 1 MiB over %d switches" % (switches - 1))
            failed = True
        if not failed:
            print("PASS")
        return 1 if failed else 0
    finally:
        if run is not None:
            run.stop()
        session.close()
        subprocess.run(["rm", "-rf", scratch])


if __name__ == "__main__":
    sys.exit(main())

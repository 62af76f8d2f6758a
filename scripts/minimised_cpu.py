#!/usr/bin/env python3
"""Processor time of a minimised program: each real program runs on a private display with openbox, is
minimised with xdotool, and its user and system time is read from /proc over a few seconds. Its presented
frames are counted from outside by the display fault shim (no fault armed), before, during and after.

    scripts/minimised_cpu.py [--build build] [--seconds 5] [program...]

Prints one line per program: frames per second while shown, processor use and frames while minimised, how
long after the restore the next frame came, and the exit status after Esc. Ends with status 1 when a
minimised program used 2 % of a core or more, presented a frame, or did not draw again after the restore.
"""

import argparse
import os
import subprocess
import sys
import tempfile
import time

from testkit.display_fault_shim import presented_frames
from testkit.programs import PROGRAMS, WINDOW_TITLE
from testkit.x_session import XSession, end_with_this_test, stop_process, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))

CPU_LIMIT = 0.02
TICKS = os.sysconf("SC_CLK_TCK")


def processor_seconds(pid):
    """User plus system time of the process so far, from /proc/<pid>/stat."""
    with open("/proc/%d/stat" % pid) as stat:
        fields = stat.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def measure(program, bin_dir, shim, seconds, log):
    session = XSession(log)
    if not session.start(window_manager=True):
        return None, "no display"
    scratch = tempfile.mkdtemp(prefix="vantry-minimised-")
    os.symlink(os.path.join(bin_dir, "data"), os.path.join(scratch, "data"))
    counts = os.path.join(scratch, "counts.txt")
    environment = session.environment()
    environment.update(LD_PRELOAD=shim, VANTRY_SHIM_COUNTS=counts)
    process = subprocess.Popen([os.path.join(bin_dir, program)], cwd=scratch, env=environment,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               preexec_fn=end_with_this_test)
    try:
        window = session.wait_for_window(WINDOW_TITLE, 15)
        if window is None:
            return None, "no window (status %r)" % process.poll()
        time.sleep(1)
        shown_start, shown_frames = time.monotonic(), presented_frames(counts)
        time.sleep(2)
        shown_rate = (presented_frames(counts) - shown_frames) / (time.monotonic() - shown_start)

        session.tool(["xdotool", "windowminimize", window.id])
        if not wait_until(lambda: not session.is_viewable(window.id), 5):
            return None, "the window manager did not minimise the window"
        time.sleep(1)  # the frame in flight and the window messages of the minimise
        start, start_cpu, start_frames = time.monotonic(), processor_seconds(process.pid), presented_frames(counts)
        session.tool(["xdotool", "key", "--window", window.id, "Escape"])  # ignored while minimised
        time.sleep(seconds)
        wall = time.monotonic() - start
        cpu = processor_seconds(process.pid) - start_cpu
        minimised_frames = presented_frames(counts) - start_frames
        still_running = process.poll() is None

        before_restore = presented_frames(counts)
        restored_at = time.monotonic()
        session.tool(["wmctrl", "-i", "-a", window.id])
        resumed = wait_until(lambda: presented_frames(counts) > before_restore, 5, interval=0.005)
        resume_delay = time.monotonic() - restored_at if resumed else None
        time.sleep(0.5)
        session.press_key(window.id, "Escape")
        try:
            status = process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            status = None
        return dict(shown_rate=shown_rate, cpu_share=cpu / wall, wall=wall, minimised_frames=minimised_frames,
                    esc_ignored=still_running, resume_delay=resume_delay, status=status), None
    finally:
        stop_process(process)
        session.close()
        subprocess.run(["rm", "-rf", scratch])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--seconds", type=float, default=5.0, help="how long each program stays minimised")
    parser.add_argument("--verbose", action="store_true")
    parser.add_argument("programs", nargs="*", default=list(PROGRAMS))
    options = parser.parse_args()
    build = os.path.abspath(options.build)
    bin_dir = os.path.join(build, "bin")
    shim = os.path.join(build, "tests", "shim", "libvantry_display_fault_shim.so")
    for needed in [os.path.join(bin_dir, p) for p in options.programs] + [shim]:
        if not os.path.exists(needed):
            print("%s is missing: build first (source scripts/common.sh; vantry_build)" % needed)
            return 1
    log = (lambda text: print("  " + text, flush=True)) if options.verbose else (lambda text: None)

    print("%-7s %12s %16s %18s %12s %16s %6s" % ("program", "shown fps", "minimised CPU", "minimised frames",
                                                 "Esc ignored", "first frame after", "exit"))
    print("%-7s %12s %16s %18s %12s %16s %6s" % ("", "", "(share of a core)", "", "", "restore (ms)", ""))
    failed = False
    for program in options.programs:
        result, problem = measure(program, bin_dir, shim, options.seconds, log)
        if result is None:
            print("%-7s %s" % (program, problem))
            failed = True
            continue
        delay = "%.0f" % (result["resume_delay"] * 1000) if result["resume_delay"] is not None else "never"
        cpu = "%.2f%% (%.0f ms)" % (result["cpu_share"] * 100, result["cpu_share"] * result["wall"] * 1000)
        print("%-7s %12.1f %16s %18d %12s %16s %6s" % (
            program, result["shown_rate"], cpu, result["minimised_frames"],
            "yes" if result["esc_ignored"] else "NO", delay, result["status"]))
        failed |= (result["cpu_share"] >= CPU_LIMIT or result["minimised_frames"] != 0 or not result["esc_ignored"]
                   or result["resume_delay"] is None or result["status"] != 0)
    print("(%.0f s minimised each; processor time from /proc/<pid>/stat, frames counted by the display fault shim)"
          % options.seconds)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())

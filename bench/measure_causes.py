#!/usr/bin/python3
"""Where a frame's time goes, per step and per thread, for each program on one virtual X display.

Usage: PYTHONPATH=scripts bench/measure_causes.py <build directory> [--programs NAME,...] [--frames N] [--seconds S]
                               [--no-perf] [--json FILE]

1. harness_<program> threads N: each step of the frame run on its own and finished (glFinish), the present
   included: wall time, the main thread's time on a processor and off it (off: waiting for the rasteriser
   threads or the X server), the rasteriser threads' busy time, how many of them ran (more than 20 us) and
   how often they were put on a processor (wake-ups), the presenting thread's time; then what each
   wglMakeCurrent (P-buffer or window), wglBindTexImageARB, wglReleaseTexImageARB and SwapBuffers costs,
   measured inside the platform layer. The scene buffer's side (64 x 64 in glow, 512 x 512 in dither and
   edges) says which target the scene step's rasterisers drew.
2. perf record of harness_<program> bench (the frames as the program runs them, S seconds): the share of
   the samples per thread group (main thread, rasteriser threads, the rest) and, in each, per kind of code:
   the compiled shaders (JIT code without symbols), the driver, the kernel (of which wake-ups, sleeps and
   barriers: futex and the scheduler), the C library (memset and copies). Needs linux-perf and the right to
   record (root, or kernel.perf_event_paranoid <= 1); without it that part is left out.
The load average is printed with the figures: on a shared machine they move with it.
"""

import argparse
import collections
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

from testkit.programs import PROGRAMS, harness_path
from testkit.virtual_display import VirtualDisplay

# Kernel symbols of sleeping, waking and synchronising threads.
WAKE_SYMBOLS = re.compile(r"futex|schedule|__switch_to|finish_task_switch|try_to_wake_up|wake_up|"
                          r"pick_next|dequeue|enqueue|select_task_rq|ttwu|do_idle|native_queued_spin|raw_spin_unlock_irq")



def thread_figures(build, program, frames, env):
    done = subprocess.run([harness_path(build, program), "threads", str(frames)], cwd=os.path.join(build, "bin"), env=env,
                          capture_output=True, text=True, timeout=600)
    lines = [line for line in done.stdout.splitlines() if line.startswith("{")]
    if done.returncode != 0 or not lines:
        sys.exit(f"harness_{program} threads ended with {done.returncode}: {done.stderr}")
    return json.loads(lines[-1])


def print_threads(result):
    print(f"\n{result['program']}: scene buffer {result['buffer_side']} x {result['buffer_side']}, "
          f"{result['rasteriser_threads']} rasteriser threads, {result['frames']} frames, each step finished "
          "(ms per frame)")
    header = ["step", "wall", "main on CPU", "main off CPU", "rasterisers busy", "rasterisers that ran",
              "rasteriser wake-ups", "busy per wake-up (us)", "presenting thread"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for step in result["steps"]:
        wakes = step["rasteriser_wake_ups"]
        per_wake = 1000 * step["rasteriser_busy_ms"] / wakes if wakes >= 1 else 0
        print("| " + " | ".join([step["step"], f"{step['wall_ms']:.2f}", f"{step['main_cpu_ms']:.2f}",
                                 f"{max(0.0, step['main_off_cpu_ms']):.2f}", f"{step['rasteriser_busy_ms']:.2f}",
                                 f"{step['rasterisers_busy']:.1f}", f"{wakes:.0f}", f"{per_wake:.0f}",
                                 f"{step['present_thread_ms']:.2f}"]) + " |")
    total = {key: sum(step[key] for step in result["steps"])
             for key in ("wall_ms", "main_cpu_ms", "main_off_cpu_ms", "rasteriser_busy_ms")}
    print(f"| frame | {total['wall_ms']:.2f} | {total['main_cpu_ms']:.2f} | {total['main_off_cpu_ms']:.2f} | "
          f"{total['rasteriser_busy_ms']:.2f} | | | | |")
    busy = result["rasteriser_busy_ms_per_thread"]
    if busy:
        print("rasteriser busy ms per frame, per thread: " + " ".join(f"{value:.2f}" for value in busy))
    print("platform calls: " + "; ".join(f"{call['call']} {call['per_frame']:.0f} per frame, {call['us_each']:.0f} us each"
                                         for call in result["calls"] if call["per_frame"] > 0))


def perf_profile(build, program, seconds, env):
    """Shares of the samples by thread group and kind of code, in percent of all samples."""
    if shutil.which("perf") is None:
        return None, "perf is missing (apt-get install linux-perf)"
    with tempfile.TemporaryDirectory() as folder:
        data = os.path.join(folder, "perf.data")
        record = subprocess.run(["perf", "record", "-F", "1999", "-o", data, "--", harness_path(build, program), "bench",
                                 "--seconds", str(seconds), "--repetitions", "1"], cwd=os.path.join(build, "bin"),
                                env=env, capture_output=True, text=True, timeout=600)
        if record.returncode != 0:
            return None, f"perf record failed: {record.stderr.strip()[-300:]}"
        report = subprocess.run(["perf", "report", "-i", data, "--stdio", "--no-children", "--sort", "pid,dso,sym",
                                 "--percent-limit", "0"],
                                capture_output=True, text=True, timeout=600)
    shares = collections.defaultdict(float)
    main_tid = None
    for line in report.stdout.splitlines():
        match = re.match(r"\s*([\d.]+)%\s+(\d+):(\S+)\s+(.+?)\s+\[(.)\]\s+(.*)", line)
        if not match:
            continue
        share, tid, comm, dso, level, symbol = match.groups()
        share = float(share)
        if comm.startswith("llvmpipe"):
            group = "rasteriser threads"
        elif comm.startswith("harness_"):
            group = "main thread"
            main_tid = tid
        elif comm.startswith("present"):
            group = "presenting thread"
        else:
            group = "other threads"
        if level == "k":
            kind = "kernel: wake-ups, sleeps, barriers" if WAKE_SYMBOLS.search(symbol) else "kernel: other"
        elif dso.startswith("[unknown]") or dso.startswith("perf-") or dso.startswith("[JIT]"):
            kind = "compiled shaders and vertex code (JIT)"
        elif "libc" in dso:
            kind = "C library (memset, copies)"
        elif "gallium" in dso or "_dri" in dso or "libLLVM" in dso or "mesa" in dso.lower():
            kind = "driver"
        else:
            kind = "other libraries"
        shares[(group, kind)] += share
    return {"shares": {f"{group} / {kind}": value for (group, kind), value in sorted(shares.items())},
            "main_tid": main_tid}, None


def print_profile(program, profile, problem):
    if profile is None:
        print(f"{program}: no profile: {problem}")
        return
    print(f"\n{program}: perf samples by thread group and kind of code (% of all samples)")
    groups = collections.defaultdict(float)
    for name, value in profile["shares"].items():
        groups[name.split(" / ")[0]] += value
    for group, total in sorted(groups.items(), key=lambda item: -item[1]):
        print(f"  {group}: {total:.1f} %")
        for name, value in sorted(profile["shares"].items(), key=lambda item: -item[1]):
            if name.startswith(group + " / ") and value >= 0.5:
                print(f"      {name.split(' / ', 1)[1]}: {value:.1f} %")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--frames", type=int, default=200)
    parser.add_argument("--seconds", type=float, default=3)
    parser.add_argument("--no-perf", action="store_true")
    parser.add_argument("--json", help="write every figure to this file")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    programs = [name for name in args.programs.split(",") if name in PROGRAMS]
    results = {"load_average_at_start": os.getloadavg()[0], "programs": {}}
    with VirtualDisplay() as display:
        env = display.environment()
        for program in programs:
            figures = thread_figures(build, program, args.frames, env)
            print_threads(figures)
            entry = {"threads": figures}
            if not args.no_perf:
                profile, problem = perf_profile(build, program, args.seconds, env)
                print_profile(program, profile, problem)
                entry["perf"] = profile
            results["programs"][program] = entry
    results["load_average_at_end"] = os.getloadavg()[0]
    print(f"\nload average {results['load_average_at_start']:.1f} -> {results['load_average_at_end']:.1f} "
          f"({os.cpu_count()} processors)")
    if args.json:
        with open(args.json, "w") as out:
            json.dump(results, out, indent=1)


if __name__ == "__main__":
    main()

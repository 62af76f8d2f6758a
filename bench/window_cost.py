#!/usr/bin/python3
"""How a frame's cost grows with the window's size and with the driver's rasteriser threads, for each program
and its floor frame, started and counted as bench/run_benchmark.py does.

Usage: PYTHONPATH=scripts bench/window_cost.py <build directory> [--sizes WxH,...] [--threads N,...]
                              [--rounds R] [--seconds S] [--warmup W] [--programs NAME,...] [--json FILE]

Every setting is one window size with the driver's rasteriser threads left as they are (LP_NUM_THREADS as the
caller set it), or 640 x 480 with LP_NUM_THREADS=N. The window is resized by `xdotool windowsize` as soon as it
is mapped, before the warm-up ends; the program and its floor read the new size at their next frame. The settings
take turns within each round and the rounds repeat, so a change of the machine's load meets all of them.
Per setting: the median frame time and processor time per frame (all threads), and the ratios against the
first setting, paired within each round. The screen is 1920 x 1080 so that the largest window fits.
"""

import argparse
import json
import os
import statistics
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import run_benchmark  # noqa: E402
from testkit import virtual_display  # noqa: E402
from testkit.programs import PROGRAMS  # noqa: E402


def resize_when_mapped(env, size, deadline):
    """Resizes the subject's window to `size` once it is mapped: the mapped windows of the private display that
    name their process (_NET_WM_PID)."""
    width, height = size
    plain = {key: value for key, value in env.items() if key != "LD_PRELOAD"}
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ""], env=plain,
                               capture_output=True, text=True)
        windows = [window for window in found.stdout.split()
                   if subprocess.run(["xdotool", "getwindowpid", window], env=plain,
                                     capture_output=True).returncode == 0]
        if windows:
            for window in windows:
                subprocess.run(["xdotool", "windowsize", window, str(width), str(height)], env=plain,
                               capture_output=True)
            return
        time.sleep(0.1)


def settings_of(args):
    sizes = [tuple(int(part) for part in text.split("x")) for text in args.sizes.split(",") if text]
    listed = [(f"{w} x {h}", (w, h), None) for w, h in sizes]
    listed += [(f"640 x 480, LP_NUM_THREADS={n}", (640, 480), n) for n in args.threads.split(",") if n]
    return listed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--sizes", default="640x480,1280x720,1920x1000")
    parser.add_argument("--threads", default="1,2,4,8")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=2.5)
    parser.add_argument("--warmup", type=float, default=1.5)
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--json", default="window_cost.json")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    args.preload = os.path.join(build, "bench", "libvantry_frame_counter.so")
    programs = [name for name in args.programs.split(",") if name]
    listed = [entry for entry in run_benchmark.subjects(build, None, programs, ("program", "floor"))
              if entry[2] != "glmark2"]
    settings = settings_of(args)
    virtual_display.SCREEN_WIDTH, virtual_display.SCREEN_HEIGHT = 1920, 1080
    runs = {}
    loads = []
    with virtual_display.VirtualDisplay() as display:
        base_env = display.environment()
        for round_number in range(1, args.rounds + 1):
            for label, size, threads in settings:
                env = dict(base_env)
                if threads is not None:
                    env["LP_NUM_THREADS"] = str(threads)
                for name, program, kind, what, bin_dir in listed:
                    loads.append(os.getloadavg()[0])
                    resizer = threading.Thread(target=resize_when_mapped,
                                               args=(env, size, time.monotonic() + 30))
                    resizer.start()
                    result, problems, _ = run_benchmark.run_once(bin_dir, name, program, kind, what, args, env)
                    resizer.join()
                    if result is None or problems:
                        sys.exit(f"{label}, {name}: {'; '.join(problems) or 'no frames'}")
                    runs.setdefault((label, name), []).append(result)
                    print(f"round {round_number}: {label}: {name}: {result['frame_ms_median']:.2f} ms, "
                          f"{result['cpu_ms_per_frame']:.2f} ms CPU per frame (load {loads[-1]:.1f})", flush=True)
    first = settings[0][0]
    print(f"\nMedians; ratios against {first}, paired per round (range in brackets); load average "
          f"{min(loads):.1f} to {max(loads):.1f}:")
    header = ["subject", "setting", "frame ms", "CPU ms per frame", "frame / first", "CPU / first"]
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    table = []
    for name, *_ in listed:
        for label, *_ in settings:
            own, base = runs[(label, name)], runs[(first, name)]

            def ratio(key):
                values = [a[key] / b[key] for a, b in zip(own, base)]
                return statistics.median(values), min(values), max(values)
            frame, cpu = ratio("frame_ms_median"), ratio("cpu_ms_per_frame")
            row = {"subject": name, "setting": label,
                   "frame_ms": statistics.median(run["frame_ms_median"] for run in own),
                   "cpu_ms_per_frame": statistics.median(run["cpu_ms_per_frame"] for run in own),
                   "frame_per_first": frame, "cpu_per_first": cpu}
            table.append(row)
            print(f"| {name} | {label} | {row['frame_ms']:.2f} | {row['cpu_ms_per_frame']:.2f} | "
                  f"{frame[0]:.2f} ({frame[1]:.2f}-{frame[2]:.2f}) | {cpu[0]:.2f} ({cpu[1]:.2f}-{cpu[2]:.2f}) |")
    with open(args.json, "w") as out:
        json.dump({"command": " ".join(sys.argv), "loads": loads, "table": table,
                   "date": time.strftime("%Y-%m-%d %H:%M")}, out, indent=1)
    print(f"written: {os.path.abspath(args.json)}")


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Runs the benchmark's frame check on the real programs many times, to show that it raises no false alarm.

Usage: PYTHONPATH=scripts bench/frame_check_soak.py <build> [--runs N] [--seconds S] [--warmup W]
                              [--programs dither,glow,edges] [--preload FILE] [--with-floor]

Each round starts every program once as the benchmark does (the frame counter preloaded, W seconds of
warm-up, S seconds measured, then the driver's check) and applies the benchmark's own check. A run that fails
it, or presents no frames, is an alarm: the programs draw the bunny in every frame, so every alarm is false.
Prints each alarm and, at the end, the runs, the alarms and the load average seen. Exit status 1 with any.
"""

import argparse
import os
import sys
from types import SimpleNamespace

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import run_benchmark  # noqa: E402
from testkit.programs import PROGRAMS  # noqa: E402
from testkit.virtual_display import VirtualDisplay  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--runs", type=int, default=30)
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--programs", default=",".join(PROGRAMS))
    parser.add_argument("--preload", help="the frame counter library (default: the build's)")
    parser.add_argument("--with-floor", action="store_true", help="check each program's floor frame too")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    preload = os.path.abspath(args.preload or os.path.join(build, "bench", "libvantry_frame_counter.so"))
    programs = [name for name in args.programs.split(",") if name]
    kinds = ("program", "floor") if args.with_floor else ("program",)
    listed = [entry for entry in run_benchmark.subjects(build, None, programs, kinds) if entry[2] != "glmark2"]
    options = SimpleNamespace(seconds=args.seconds, warmup=args.warmup, preload=preload)
    runs = alarms = 0
    loads = []
    with VirtualDisplay() as display:
        env = display.environment()
        for round_number in range(1, args.runs + 1):
            for name, program, kind, what, bin_dir in listed:
                loads.append(os.getloadavg()[0])
                result, problems, _ = run_benchmark.run_once(bin_dir, name, program, kind, what, options, env)
                runs += 1
                if problems or result is None:
                    alarms += 1
                    print(f"round {round_number}: {name}: ALARM: {'; '.join(problems)}", flush=True)
                else:
                    print(f"round {round_number}: {name}: {result['frames']} frames checked, "
                          f"{result['fps']:.1f} fps (load {loads[-1]:.1f})", flush=True)
    print(f"{runs} runs, {alarms} alarms; load average at the runs' starts {min(loads):.1f} to {max(loads):.1f}")
    sys.exit(1 if alarms else 0)


if __name__ == "__main__":
    main()

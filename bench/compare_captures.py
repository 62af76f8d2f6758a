#!/usr/bin/python3
"""Compares the capture harness's pictures of two builds byte for byte: a change to the platform or the driver
path must leave every picture as it was.

Usage: PYTHONPATH=scripts bench/compare_captures.py <build> <other build> [--ticks T ...] [--keep DIRECTORY]
       PYTHONPATH=scripts bench/compare_captures.py <build> --floor [--ticks T ...] [--keep DIRECTORY]

Each program's harness (harness_<program> capture) renders the same held tick counts in both builds, once on a
private virtual X display (the window path the programs take) and once without a display (SDL's off-screen
path), and writes the window and both P-buffer images. Exit status 0 when every file is byte-identical.
With --floor, the build's program frames are compared with its floor frames (harness_<program>
floor-capture: the same draws in one context, framebuffer objects for the P-buffers): the floor the
benchmark measures against must draw exactly what the program draws.
"""

import argparse
import hashlib
import os
import shutil
import subprocess
import sys
import tempfile

from testkit.programs import PROGRAMS, harness_path
from testkit.virtual_display import VirtualDisplay

# The start-up frames, a moving light and glow's spread, and a late tick.
DEFAULT_TICKS = ["0", "1000", "3960", "12345", "60000"]



def capture(build, program, ticks, folder, env, mode="capture"):
    os.makedirs(folder)
    done = subprocess.run([harness_path(build, program), mode, folder] + ticks, cwd=os.path.join(build, "bin"),
                          env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=300)
    if done.returncode != 0:
        sys.exit(f"{harness_path(build, program)} {mode} ended with {done.returncode}: {done.stderr}")
    return {name: hashlib.sha256(open(os.path.join(folder, name), "rb").read()).hexdigest()
            for name in sorted(os.listdir(folder))}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("other", nargs="?")
    parser.add_argument("--floor", action="store_true", help="compare the build's programs with its floor frames")
    parser.add_argument("--ticks", nargs="+", default=DEFAULT_TICKS)
    parser.add_argument("--keep", help="keep the pictures in this directory")
    args = parser.parse_args()
    if (args.other is None) == (not args.floor):
        parser.error("give another build or --floor")
    builds = [os.path.abspath(args.build), os.path.abspath(args.other or args.build)]
    modes = ["capture", "floor-capture" if args.floor else "capture"]
    root = tempfile.mkdtemp(prefix="captures-")
    differing = compared = 0
    try:
        headless = {key: value for key, value in os.environ.items() if key not in ("DISPLAY", "WAYLAND_DISPLAY")}
        with VirtualDisplay() as display:
            for path_name, env in (("x11", display.environment()), ("offscreen", headless)):
                for program in PROGRAMS:
                    sums = [capture(build, program, args.ticks, os.path.join(root, f"{side}-{path_name}-{program}"), env,
                                    mode) for side, build, mode in zip(("a", "b"), builds, modes)]
                    if sorted(sums[0]) != sorted(sums[1]):
                        print(f"{path_name} {program}: different files: {sorted(sums[0])} / {sorted(sums[1])}")
                        differing += 1
                    for name in sorted(sums[0]):
                        compared += 1
                        if sums[0][name] != sums[1].get(name):
                            differing += 1
                            print(f"{path_name} {program}: {name} differs")
        print(f"{compared} pictures compared{' with the floor frames' if args.floor else ''} "
              f"({len(PROGRAMS)} programs, ticks {' '.join(args.ticks)}, "
              f"on X and off-screen): {'all byte-identical' if differing == 0 else f'{differing} differ'}")
    finally:
        if args.keep:
            shutil.copytree(root, args.keep, dirs_exist_ok=True)
        shutil.rmtree(root)
    sys.exit(0 if differing == 0 else 1)


if __name__ == "__main__":
    main()

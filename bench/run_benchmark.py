#!/usr/bin/env python3
"""Benchmarks the three programs and glmark2 on one virtual X display, prints one table and writes JSON.

Usage: bench/run_benchmark.py <build directory> [--seconds S] [--repetitions R] [--json FILE]

Each program runs its real frame code at 640 x 480 through harness_<program> (after a warm-up, R runs of
S seconds, median reported), alone and with only the mesh draws its frame must make; glmark2 runs
build:model=bunny:use-vbo=false, effect2d with an edge kernel and desktop blur at 640 x 480.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time

PROGRAMS = ["dither", "glow", "edges"]
GLMARK2 = {
    "build:model=bunny:use-vbo=false": "build:model=bunny:use-vbo=false",
    "effect2d (edge kernel)": "effect2d:kernel=0,1,0;1,-4,1;0,1,0;",
    "desktop blur": "desktop:effect=blur",
}


def start_display():
    for number in range(141, 190):
        if os.path.exists(f"/tmp/.X11-unix/X{number}") or os.path.exists(f"/tmp/.X{number}-lock"):
            continue
        server = subprocess.Popen(["Xvfb", f":{number}", "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                                  stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(50):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                return server, f":{number}"
            time.sleep(0.1)
        server.kill()
    sys.exit("no free display for Xvfb")


def harness(build_dir, program, mode, seconds, repetitions, env):
    command = [os.path.join(build_dir, "bench", f"harness_{program}"), "bench", "--seconds", str(seconds),
               "--repetitions", str(repetitions)]
    if mode == "mesh-only":
        command.append("--mesh-only")
    # The harness reads ./data, which lies beside the programs in the build's bin/.
    output = subprocess.run(command, cwd=os.path.join(build_dir, "bin"), env=env, check=True, capture_output=True, text=True,
                            timeout=120 + seconds * (repetitions + 2) * 2).stdout
    return json.loads(output.strip().splitlines()[-1])


def glmark2(description, seconds, env):
    if shutil.which("glmark2") is None:
        return None
    output = subprocess.run(["glmark2", "-s", "640x480", "-b", f"{description}:duration={seconds}"], env=env,
                            capture_output=True, text=True, timeout=60 + seconds * 3).stdout
    match = re.search(r"FPS: (\d+) FrameTime: ([\d.]+) ms", output)
    return {"fps": float(match.group(1)), "frame_ms": float(match.group(2))} if match else None


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next(line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return {"cpu": model, "cores": os.cpu_count(), "renderer": "Mesa llvmpipe (software), Xvfb 1024x768x24"}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--json", default="benchmark.json")
    args = parser.parse_args()
    build_dir = os.path.abspath(args.build)

    server, display = start_display()
    env = dict(os.environ, DISPLAY=display)
    try:
        results = {"machine": machine(), "programs": {}, "glmark2": {}}
        for program in PROGRAMS:
            results["programs"][program] = {
                mode: harness(build_dir, program, mode, args.seconds, args.repetitions, env)
                for mode in ("program", "mesh-only")}
        for name, description in GLMARK2.items():
            runs = [glmark2(description, args.seconds, env) for _ in range(args.repetitions)]
            runs = [run for run in runs if run]
            if runs:
                runs.sort(key=lambda run: run["fps"])
                results["glmark2"][name] = runs[len(runs) // 2]
    finally:
        server.terminate()

    bunny = results["glmark2"].get("build:model=bunny:use-vbo=false")
    rows = []
    for program in PROGRAMS:
        own = results["programs"][program]["program"]
        mesh = results["programs"][program]["mesh-only"]
        startup = own["startup_ms"]
        rows.append([program, f"{own['fps']:.1f}", f"{own['frame_ms_median']:.2f}", f"{own['frame_ms_p99']:.2f}",
                     f"{mesh['frame_ms_median']:.2f}", f"{own['frame_ms_median'] / mesh['frame_ms_median']:.2f}",
                     f"{own['fps'] / bunny['fps']:.2f}" if bunny else "-",
                     f"{startup['to_first_frame']:.0f} ({startup['open_window_contexts_and_effect']:.0f} / "
                     f"{startup['data_preparation']:.0f} / {startup['first_frame']:.0f})",
                     f"{own['allocations_per_frame']['ours']:.0f} / {own['allocations_per_frame']['driver_and_sdl']:.0f}"])
    header = ["program", "fps", "median ms", "p99 ms", "mesh-only ms", "frame / mesh", "fps / glmark2 bunny",
              "first frame ms (open / data / draw)", "allocs per frame (ours / driver+SDL)"]
    widths = [max(len(header[i]), *(len(row[i]) for row in rows)) for i in range(len(header))]
    print(" | ".join(h.ljust(w) for h, w in zip(header, widths)))
    print("-|-".join("-" * w for w in widths))
    for row in rows:
        print(" | ".join(c.ljust(w) for c, w in zip(row, widths)))
    print()
    for name, run in results["glmark2"].items():
        print(f"glmark2 {name}: {run['fps']:.0f} fps, {run['frame_ms']:.2f} ms")
    print(f"machine: {results['machine']['cpu']}, {results['machine']['cores']} cores, {results['machine']['renderer']}")
    with open(args.json, "w") as out:
        json.dump(results, out, indent=2)
    print(f"written: {os.path.abspath(args.json)}")


if __name__ == "__main__":
    main()

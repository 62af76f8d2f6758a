#!/usr/bin/python3
"""Benchmarks the three programs as a user starts them against glmark2, on one virtual X display.

Usage: bench/run_benchmark.py <build directory> [--seconds S] [--warmup W] [--repetitions R] [--json FILE]
                              [--plot FILE] [--preload FILE] [--keep-going] [--baseline OTHER_BUILD]

Every subject is started as its own process and its presented frames are counted from outside by a preloaded
library (libvantry_frame_counter.so, built in the build's bench/): the wall clock, the process's CPU time and
its main thread's CPU time at each swap, after W seconds of warm-up, for S seconds. The subjects of one
repetition run one after the other and the repetitions alternate, so a change of load on the machine meets
all of them:
  - glmark2 build:model=bunny:use-vbo=false, effect2d with an edge kernel, desktop blur (640 x 480 window);
  - each program (<build>/bin/<program>, working directory <build>/bin, which holds data/);
  - each program's harness loop (harness_<program> bench), and the same with only its mesh draws
    (harness_<program> bench --mesh-only);
  - with --baseline, the same programs and harnesses of another build, each right after this build's, so that
    a change is measured before and after in one run.
Every run of a program or harness checks its own frames: each measured frame must have drawn the mesh from a
vertex array as often as the program draws it (once, in glow twice), and after the measured frames the driver
counts the fragments and primitives of the next frames' mesh draws. A run that fails a check stops the
benchmark with a message (with --keep-going it is marked in the table and the exit status is 1).
Medians over the repetitions are reported; the JSON holds every run, the plot the frame times of one.
"""

import argparse
import json
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

from testkit.programs import PROGRAMS
from testkit.virtual_display import VirtualDisplay

# Mesh draws per frame: glow draws the bunny into the scene buffer (depth only) and into the window.
MESH_DRAWS = {"dither": 1, "glow": 2, "edges": 1}
GLMARK2 = {
    "bunny": "build:model=bunny:use-vbo=false",
    "effect2d": "effect2d:kernel=0,1,0;1,-4,1;0,1,0;",
    "blur": "desktop:effect=blur",
}
# Fewer fragments than this per checked mesh draw means the bunny was not on the screen.
MIN_SAMPLES_PER_DRAW = 2000


def harness_path(build, program):
    """Harnesses live in the build's bench/ folder (older trees: bin/)."""
    for folder in ("bench", "bin"):
        path = os.path.join(build, folder, f"harness_{program}")
        if os.path.exists(path):
            return path
    sys.exit(f"no harness_{program} in {build}")


def read_record(path):
    summary, frames = {}, []
    with open(path) as record:
        for line in record:
            fields = line.split()
            if fields[0] == "frame":
                frames.append([int(value) for value in fields[1:]])
            else:
                summary[fields[0]] = int(fields[1])
    return summary, frames


def figures(frames):
    walls = [frame[0] for frame in frames]
    times = [(b - a) / 1e6 for a, b in zip(walls, walls[1:])]
    count = len(times)
    ordered = sorted(times)
    elapsed = (walls[-1] - walls[0]) / 1e9
    return {
        "frames": count,
        "fps": count / elapsed,
        "frame_ms_median": statistics.median(times),
        "frame_ms_p99": ordered[min(count - 1, int(0.99 * count))],
        "cpu_ms_per_frame": (frames[-1][1] - frames[0][1]) / 1e6 / count,
        "main_thread_cpu_ms_per_frame": (frames[-1][2] - frames[0][2]) / 1e6 / count,
        "frame_times_ms": times,
    }


def check_frames(subject, program, summary, frames):
    """The reasons why this run's frames are not the program's frames; empty when they are."""
    draws = MESH_DRAWS[program]
    problems = []
    if summary["null_vertex_array_draws"]:
        problems.append(f"{summary['null_vertex_array_draws']} mesh draws without vertex array")
    wrong = [frame for frame in frames[1:] if frame[4] != draws or frame[3] == 0]
    if wrong:
        problems.append(f"{len(wrong)} of {len(frames) - 1} frames drew the mesh {wrong[0][4]} times "
                        f"({wrong[0][3]} triangles) instead of {draws}")
    checked = summary["checked_draws"]
    if checked < draws * summary["checked_frames"] or checked == 0:
        problems.append(f"the driver saw {checked} mesh draws in {summary['checked_frames']} checked frames")
    elif summary["checked_samples_passed"] < MIN_SAMPLES_PER_DRAW * checked:
        problems.append(f"the checked mesh draws passed only {summary['checked_samples_passed']} fragments")
    elif summary["checked_primitives"] < checked * max(frame[3] for frame in frames) // draws:
        problems.append(f"the driver drew {summary['checked_primitives']} primitives in {checked} mesh draws")
    return [f"{subject}: {problem}" for problem in problems]


def run_subject(command, cwd, env, seconds, warmup, check, preload, timeout, ends_by_itself):
    """Runs one subject until its record is written, ends it with SIGTERM unless it ends by itself, and returns
    (summary, frames, exit status, output)."""
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, "frames.txt")
        run_env = dict(env, LD_PRELOAD=preload, VANTRY_FRAME_LOG=record, VANTRY_FRAME_WARMUP=str(warmup),
                       VANTRY_FRAME_SECONDS=str(seconds), VANTRY_FRAME_CHECK="1" if check else "0")
        process = subprocess.Popen(command, cwd=cwd, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        deadline = time.monotonic() + timeout
        while not os.path.exists(record) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        if process.poll() is None and os.path.exists(record) and not ends_by_itself:
            process.send_signal(signal.SIGTERM)
        try:
            output, _ = process.communicate(timeout=max(5, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
        if not os.path.exists(record) or os.path.getsize(record) == 0:
            return None, None, process.returncode, output
        summary, frames = read_record(record)
    return summary, frames, process.returncode, output


def subjects(build, baseline=None):
    """(name, program, kind, command or glmark2 scene, working directory); with a baseline build, each of its
    programs and harnesses runs right after the same one of the build, named "baseline ..."."""
    builds = [("", build)] + ([("baseline ", baseline)] if baseline else [])
    listed = [("glmark2 bunny", None, "glmark2", "bunny", os.path.join(build, "bin"))]
    for program in PROGRAMS:
        for kind, extra in (("program", []), ("harness", ["bench"]), ("mesh-only", ["bench", "--mesh-only"])):
            for prefix, tree in builds:
                bin_dir = os.path.join(tree, "bin")
                if kind == "program":
                    listed.append((prefix + program, program, kind, [os.path.join(bin_dir, program)], bin_dir))
                else:
                    name = prefix + f"harness_{program}" + (" --mesh-only" if kind == "mesh-only" else "")
                    listed.append((name, program, kind, [harness_path(tree, program)] + extra, bin_dir))
    listed += [("glmark2 effect2d", None, "glmark2", "effect2d", os.path.join(build, "bin")),
               ("glmark2 blur", None, "glmark2", "blur", os.path.join(build, "bin"))]
    return listed


def run_once(bin_dir, name, program, kind, what, args, env):
    timeout = args.warmup + args.seconds + 60
    if kind == "glmark2":
        duration = args.warmup + args.seconds + 3
        command = ["glmark2", "-s", "640x480", "-b", f"{GLMARK2[what]}:duration={duration}"]
        summary, frames, status, output = run_subject(command, bin_dir, env, args.seconds, args.warmup, False,
                                                      args.preload, timeout, True)
        if frames is None or len(frames) < 2:
            return None, [f"{name}: no frames presented (exit status {status})"], status
        return figures(frames), [], status
    command = list(what)
    if kind != "program":
        # The harness ends by itself after its own loop, which outlasts the measured frames, and prints JSON.
        command += ["--seconds", str(args.warmup + args.seconds + 2), "--repetitions", "1"]
    summary, frames, status, output = run_subject(command, bin_dir, env, args.seconds, args.warmup, True,
                                                  args.preload, timeout, kind != "program")
    if frames is None or len(frames) < 2:
        return None, [f"{name}: no frames presented (exit status {status})\n{output}"], status
    problems = check_frames(name, program, summary, frames)
    if status != 0:
        problems.append(f"{name}: exit status {status}")
    result = figures(frames)
    result["allocations_by_executable"] = summary["executable_allocations"] / max(1, result["frames"])
    result["checked"] = {key: summary[key] for key in summary if key.startswith("checked") or key.startswith("null")}
    result["mesh_triangles_per_frame"] = frames[-1][3]
    if kind != "program":
        lines = [line for line in output.splitlines() if line.startswith("{")]
        if lines:
            own = json.loads(lines[-1])
            result["harness_json"] = own
            # The harness wraps malloc itself, so its own count of our allocations is the one to read.
            result["allocations_by_executable"] = own["allocations_per_frame"]["ours"]
    return result, problems, status


def median_run(runs):
    if not runs:
        return None
    keys = ["fps", "frame_ms_median", "frame_ms_p99", "cpu_ms_per_frame", "main_thread_cpu_ms_per_frame"]
    merged = {key: statistics.median(run[key] for run in runs) for key in keys}
    if "allocations_by_executable" in runs[0]:
        merged["allocations_by_executable"] = max(run["allocations_by_executable"] for run in runs)
    merged["fps_runs"] = [round(run["fps"], 2) for run in runs]
    return merged


def machine():
    model = "unknown"
    try:
        with open("/proc/cpuinfo") as cpuinfo:
            model = next(line.split(":", 1)[1].strip() for line in cpuinfo if line.startswith("model name"))
    except (OSError, StopIteration):
        pass
    return {"cpu": model, "cores": os.cpu_count(), "display": "Xvfb (scripts/virtual_display.py)", "date": time.strftime("%Y-%m-%d %H:%M"),
            "load_average_at_start": os.getloadavg()[0]}


def print_table(prefix, medians, bunny, failures, build):
    def fps(run):
        return f"{run['fps']:.1f}" if run else "-"

    header = ["program", "fps", "/ glmark2 bunny", "harness loop fps", "program / harness", "median / p99 ms",
              "CPU ms per frame (main thread)", "mesh-only fps", "allocations per frame by our code"]
    rows = []

    def failed(name):
        return any(problem.split(":", 1)[0] == name for problem in failures)

    def marked(text, name):
        return text + (" (no bunny)" if failed(name) else "")

    for program in PROGRAMS:
        own = medians[prefix + program]
        loop = medians[prefix + f"harness_{program}"]
        mesh = medians[prefix + f"harness_{program} --mesh-only"]
        rows.append([marked(program, prefix + program), f"{own['fps']:.1f}", f"{own['fps'] / bunny:.2f}",
                     marked(fps(loop), prefix + f"harness_{program}"), f"{own['fps'] / loop['fps']:.2f}" if loop else "-",
                     f"{own['frame_ms_median']:.2f} / {own['frame_ms_p99']:.2f}",
                     f"{own['cpu_ms_per_frame']:.1f} ({own['main_thread_cpu_ms_per_frame']:.1f})",
                     marked(fps(mesh), prefix + f"harness_{program} --mesh-only"),
                     f"{own['allocations_by_executable']:.0f}"
                     + (f" (harness {loop['allocations_by_executable']:.0f})" if loop else "")])
    print()
    print(f"{prefix or 'build '}{build}:")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for row in rows:
        print("| " + " | ".join(row) + " |")
    print()


def plot(results, path):
    try:
        import matplotlib
    except ImportError:
        sys.exit("the plot needs Debian's python3-matplotlib (run the script with /usr/bin/python3)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    figure, axes = plt.subplots(len(PROGRAMS), 1, figsize=(8, 2.4 * len(PROGRAMS)), sharex=True)
    for axis, program in zip(axes, PROGRAMS):
        for name, label in ((program, program), (f"harness_{program}", "harness loop"), ("glmark2 bunny", "glmark2 bunny")):
            runs = results["runs"][name]
            if not runs:
                continue
            times = runs[-1]["frame_times_ms"]
            elapsed = [sum(times[:i + 1]) / 1000 for i in range(len(times))]
            axis.plot(elapsed, times, linewidth=0.7, label=label)
        axis.set_ylabel("frame ms")
        axis.set_title(program, fontsize=9)
        axis.legend(fontsize=7, loc="upper right")
        axis.set_ylim(bottom=0)
    axes[-1].set_xlabel("seconds into the measured run (last repetition)")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--seconds", type=float, default=5)
    parser.add_argument("--warmup", type=float, default=2)
    parser.add_argument("--repetitions", type=int, default=3)
    parser.add_argument("--json", default="benchmark.json")
    parser.add_argument("--plot", help="PNG of the frame times of each program against glmark2's bunny")
    parser.add_argument("--preload", help="the frame counter library (default: the build's)")
    parser.add_argument("--keep-going", action="store_true", help="report failed checks instead of stopping")
    parser.add_argument("--baseline", help="another build whose programs and harnesses run alternately with these")
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    args.preload = os.path.abspath(args.preload or os.path.join(build, "bench", "libvantry_frame_counter.so"))
    if not os.path.exists(args.preload):
        sys.exit(f"no frame counter at {args.preload}")
    if shutil.which("glmark2") is None:
        sys.exit("glmark2 is missing: apt-get install glmark2-x11")
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    listed = subjects(build, baseline)

    display = VirtualDisplay().start()
    env = display.environment()
    results = {"machine": machine(), "command": " ".join(sys.argv), "runs": {name: [] for name, *_ in listed}}
    failures = []
    try:
        for repetition in range(args.repetitions):
            for name, program, kind, what, bin_dir in listed:
                result, problems, _ = run_once(bin_dir, name, program, kind, what, args, env)
                if result is not None:
                    results["runs"][name].append(result)
                print(f"repetition {repetition + 1}: {name}: " + (f"{result['fps']:.1f} fps" if result else "-")
                      + (f"  FAILED: {'; '.join(problems)}" if problems else ""), flush=True)
                if problems and not args.keep_going:
                    sys.exit("\n".join(problems))
                failures += problems
    finally:
        display.close()
    results["machine"]["load_average_at_end"] = os.getloadavg()[0]
    results["medians"] = {name: median_run(runs) for name, runs in results["runs"].items()}
    results["failures"] = failures

    medians = results["medians"]
    bunny = medians["glmark2 bunny"]["fps"]
    for prefix in [""] + (["baseline "] if baseline else []):
        print_table(prefix, medians, bunny, failures, baseline if prefix else build)
    for name in GLMARK2:
        run = medians[f"glmark2 {name}"]
        if run is None:
            continue
        print(f"glmark2 {GLMARK2[name]}: {run['fps']:.1f} fps, median / p99 {run['frame_ms_median']:.2f} / "
              f"{run['frame_ms_p99']:.2f} ms, CPU {run['cpu_ms_per_frame']:.1f} ms per frame")
    info = results["machine"]
    print(f"machine: {info['cpu']}, {info['cores']} cores, {info['display']}, {info['date']}, load average "
          f"{info['load_average_at_start']:.1f} -> {info['load_average_at_end']:.1f}")
    with open(args.json, "w") as out:
        json.dump(results, out, indent=1)
    print(f"written: {os.path.abspath(args.json)}")
    if args.plot:
        plot(results, args.plot)
        print(f"written: {os.path.abspath(args.plot)}")
    if failures:
        print("\n".join(["FAILED CHECKS:"] + failures), file=sys.stderr)
        sys.exit(1)


if __name__ == "__main__":
    main()

#!/usr/bin/python3
"""Benchmarks the three programs as a user starts them against glmark2, on one virtual X display.

Usage: PYTHONPATH=scripts bench/run_benchmark.py <build directory> [--seconds S] [--warmup W] [--repetitions R] [--json FILE]
                              [--plot FILE] [--preload FILE] [--keep-going] [--baseline OTHER_BUILD]
                              [--programs NAME,...] [--without-harness-loop]
       (NAME: programs of programs/programs.txt, all of them by default)
       PYTHONPATH=scripts bench/run_benchmark.py <build directory> --frame-check-rounds N [--with-floor] [...]

Every subject is started as its own process and its presented frames are counted from outside by a preloaded
library (libvantry_frame_counter.so, built in the build's bench/): the wall clock, the process's CPU time and
its main thread's CPU time at each swap, after W seconds of warm-up, for S seconds. The subjects of one
repetition run one after the other and the repetitions alternate, so a change of load on the machine meets
all of them:
  - glmark2 build:model=bunny:use-vbo=false, effect2d with an edge kernel, desktop blur (640 x 480 window);
  - each program (<build>/bin/<program>, working directory <build>/bin, which holds data/), and right after
    it its floor frame (harness_<program> floor: the same draws in the same order in one context, with
    framebuffer objects for the P-buffers; its pictures equal the program's, see compare_captures.py --floor);
  - each program's harness loop (harness_<program> bench), and the same with only its mesh draws
    (harness_<program> bench --mesh-only);
  - with --baseline, the same programs and harnesses of another build, each right after this build's, so that
    a change is measured before and after in one run.
Every run of a program, floor frame or harness checks its own frames: each measured frame must have drawn the mesh from a
vertex array as often as the program draws it (once, in glow twice), and after the measured frames the driver
counts the fragments and primitives of the next frames' mesh draws. A run that fails a check stops the
benchmark with a message (with --keep-going it is marked in the table and the exit status is 1).
Medians over the repetitions are reported; the JSON holds every run, the plot the frame times of one.
Every run also counts the process's page faults per frame, which must stay under MAX_FAULTS_PER_FRAME.
A second table sets each program against its floor frame: the frame time and the processor time per frame
(all threads), each as the median of the ratios of the pairs that ran one after the other (goals: 1.05 at
most), the page faults per frame, and the floor against glmark2's bunny plus effect2d, for context.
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

from testkit.programs import PROGRAMS, harness_path, folder_fact
from testkit.virtual_display import VirtualDisplay

GLMARK2 = {
    "bunny": "build:model=bunny:use-vbo=false",
    "effect2d": "effect2d:kernel=0,1,0;1,-4,1;0,1,0;",
    "blur": "desktop:effect=blur",
}
# Fewer fragments than this per checked mesh draw means the bunny was not on the screen.
MIN_SAMPLES_PER_DRAW = 2000
# A frame that reuses the heap faults a few pages at most; one whose driver blocks go back to the system
# and come again faults thousands (several megabytes of vertex and bin storage).
MAX_FAULTS_PER_FRAME = 100
# The kinds of thread whose processor time the frame counter reports.
THREAD_GROUPS = ("main", "rasterisers", "present", "other")
# The goals against the floor frame (the same draws in one context), paired per repetition.
GOAL_FRAME_PER_FLOOR = 1.05
GOAL_CPU_PER_FLOOR = 1.03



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
        "minor_faults_per_frame": (frames[-1][5] - frames[0][5]) / count if len(frames[0]) > 5 else None,
        "frame_times_ms": times,
    }


def mesh_draws(program):
    """How often one frame of the program draws the mesh: a fact of its folder (programs/<name>/facts.txt)."""
    value = folder_fact(program, "mesh draws per frame")
    if not value.isdigit() or int(value) < 1:
        sys.exit(f"programs/{program}/facts.txt: 'mesh draws per frame: {value}' is not a whole number above 0")
    return int(value)


def check_frames(subject, program, summary, frames):
    """The reasons why this run's frames are not the program's frames; empty when they are."""
    draws = mesh_draws(program)
    problems = []
    if summary["null_vertex_array_draws"]:
        problems.append(f"{summary['null_vertex_array_draws']} mesh draws without vertex array")
    measured = frames[1:]
    if summary.get("other_thread_swaps", 0) == 0:
        wrong = [frame for frame in measured if frame[4] != draws or frame[3] == 0]
        if wrong:
            problems.append(f"{len(wrong)} of {len(measured)} frames drew the mesh {wrong[0][4]} times "
                            f"({wrong[0][3]} triangles) instead of {draws}")
    else:
        # Swapped by a presenting thread: a frame's draws are counted at its own swap or at the one before,
        # so the measured frames' sum may differ from frames x draws by one frame's draws at either end. A
        # frame lost or presented twice moves the sum by a whole frame each time.
        # The bound is exact: the main thread draws frame j+1 only after swap j-1 is done (it waits for it when
        # it makes the window's context current in frame j), so a swap holds the draws of two frames at most.
        total = sum(frame[4] for frame in measured)
        if abs(total - draws * len(measured)) > draws:
            problems.append(f"{len(measured)} presented frames drew the mesh {total} times (expected "
                            f"{draws * len(measured)} +- {draws}): frames lost or presented twice")
        crowded = [frame[4] for frame in measured if frame[4] > 2 * draws]
        if crowded:
            problems.append(f"{len(crowded)} of {len(measured)} presented frames hold more than two frames' mesh "
                            f"draws (the first {crowded[0]}, a frame drawn {draws} times)")
    checked = summary["checked_draws"]
    # With a presenting thread the checked frames' draws may begin one frame late (see above).
    late = draws if summary.get("other_thread_swaps", 0) else 0
    if checked < draws * summary["checked_frames"] - late or checked == 0:
        problems.append(f"the driver saw {checked} mesh draws in {summary['checked_frames']} checked frames")
    elif summary["checked_samples_passed"] < MIN_SAMPLES_PER_DRAW * checked:
        problems.append(f"the checked mesh draws passed only {summary['checked_samples_passed']} fragments")
    elif summary["checked_primitives"] < checked * max(frame[3] // frame[4] for frame in frames if frame[4]):
        problems.append(f"the driver drew {summary['checked_primitives']} primitives in {checked} mesh draws")
    return [f"{subject}: {problem}" for problem in problems]


def run_subject(command, cwd, env, seconds, warmup, check, preload, timeout, ends_by_itself):
    """Runs one subject until its record is written, ends it with SIGTERM unless it ends by itself, and returns
    (summary, frames, exit status, output). A subject without a record after `timeout` seconds (it presented
    fewer frames than the counter needs: stalled, minimised, waiting for a message box) gets SIGTERM, and
    SIGKILL 5 s later; the benchmark's only SIGKILL, which its output then names."""
    with tempfile.TemporaryDirectory() as folder:
        record = os.path.join(folder, "frames.txt")
        run_env = dict(env, LD_PRELOAD=preload, VANTRY_FRAME_LOG=record, VANTRY_FRAME_WARMUP=str(warmup),
                       VANTRY_FRAME_SECONDS=str(seconds), VANTRY_FRAME_CHECK="1" if check else "0")
        started = time.monotonic()
        process = subprocess.Popen(command, cwd=cwd, env=run_env, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                   text=True)
        deadline = started + timeout
        while not os.path.exists(record) and process.poll() is None and time.monotonic() < deadline:
            time.sleep(0.1)
        recorded = os.path.exists(record)
        timed_out = not recorded and process.poll() is None
        if process.poll() is None and (not ends_by_itself or not recorded):
            process.send_signal(signal.SIGTERM)
        note = ""
        try:
            output, _ = process.communicate(timeout=5 if timed_out else max(5, deadline - time.monotonic()))
        except subprocess.TimeoutExpired:
            process.kill()
            output, _ = process.communicate()
            note = f"killed (SIGKILL) {time.monotonic() - started:.0f} s after its start, still running"
        if timed_out:
            note = f"no record after {timeout:.0f} s, ended by SIGTERM" if not note else f"no record after {timeout:.0f} s; {note}"
        if note:
            output = f"[benchmark: {note}]\n{output}"
        if not os.path.exists(record) or os.path.getsize(record) == 0:
            return None, None, process.returncode, output
        summary, frames = read_record(record)
    return summary, frames, process.returncode, output


def subjects(build, baseline=None, programs=PROGRAMS, kinds=("program", "floor", "harness", "mesh-only")):
    """(name, program, kind, command or glmark2 scene, working directory); with a baseline build, each of its
    programs and harnesses runs right after the same one of the build, named "baseline ..."."""
    builds = [("", build)] + ([("baseline ", baseline)] if baseline else [])
    listed = [("glmark2 bunny", None, "glmark2", "bunny", os.path.join(build, "bin"))]
    for program in programs:
        for kind, extra in (("program", []), ("floor", ["floor"]), ("harness", ["bench"]),
                            ("mesh-only", ["bench", "--mesh-only"])):
            if kind not in kinds:
                continue
            for prefix, tree in builds:
                bin_dir = os.path.join(tree, "bin")
                if kind == "program":
                    listed.append((prefix + program, program, kind, [os.path.join(bin_dir, program)], bin_dir))
                elif kind == "floor":
                    listed.append((prefix + f"floor {program}", program, kind, [harness_path(tree, program)] + extra,
                                   bin_dir))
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
            return None, [f"{name}: no frames presented (exit status {status})\n{output[-2000:]}"], status
        return figures(frames), [], status
    command = list(what)
    if kind == "floor":
        # The floor frame ends by itself after drawing for longer than the measured frames need.
        command += ["--seconds", str(args.warmup + args.seconds + 2)]
    elif kind != "program":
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
    faults = result["minor_faults_per_frame"]
    if faults is not None and faults > MAX_FAULTS_PER_FRAME:
        problems.append(f"{name}: {faults:.0f} page faults per frame (the heap gives memory back that the next "
                        f"frame faults in again)")
    result["allocations_by_executable"] = summary["executable_allocations"] / max(1, result["frames"])
    result["checked"] = {key: summary[key] for key in summary if key.startswith("checked") or key.startswith("null")}
    # Processor time and wake-ups (voluntary context switches) per measured frame, by kind of thread.
    result["threads"] = {group: {"cpu_ms_per_frame": summary[f"cpu_ns_{group}"] / 1e6 / result["frames"],
                                 "wake_ups_per_frame": summary[f"wake_ups_{group}"] / result["frames"]}
                         for group in THREAD_GROUPS if f"cpu_ns_{group}" in summary}
    result["mesh_triangles_per_frame"] = frames[-1][3]
    if kind in ("harness", "mesh-only"):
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
    faults = [run["minor_faults_per_frame"] for run in runs if run.get("minor_faults_per_frame") is not None]
    merged["minor_faults_per_frame"] = statistics.median(faults) if faults else None
    if all("threads" in run for run in runs):
        merged["threads"] = {group: {key: statistics.median(run["threads"][group][key] for run in runs)
                                     for key in ("cpu_ms_per_frame", "wake_ups_per_frame")}
                             for group in THREAD_GROUPS if all(group in run["threads"] for run in runs)}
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


def paired(runs, name, other, key):
    """The median and range of the ratios name / other of `key`, repetition by repetition (each pair ran one
    after the other, so a change of the machine's load meets both alike), with the load averages at the
    pairs' starts."""
    pairs = [(a[key] / b[key], a.get("load_average"), b.get("load_average"))
             for a, b in zip(runs.get(name, []), runs.get(other, [])) if b[key] > 0]
    if not pairs:
        return None
    ratios = [ratio for ratio, _, _ in pairs]
    loads = [load for _, *both in pairs for load in both if load is not None]
    return {"median": statistics.median(ratios), "min": min(ratios), "max": max(ratios), "pairs": len(ratios),
            "ratios": ratios, "load_min": min(loads) if loads else None, "load_max": max(loads) if loads else None}


def load_range(value):
    if value is None or value.get("load_min") is None:
        return "-"
    return f"{value['load_min']:.1f}-{value['load_max']:.1f}"


def goals(results, prefix=""):
    """Per program, against its floor frame (the same draws in one context): the frame time and the processor
    time per frame (all threads), as the median of the paired ratios; the page faults per frame of the
    program, its floor and its mesh-only loop; glmark2's frames for context."""
    medians, runs = results["medians"], results["runs"]
    bunny, effect2d = medians.get("glmark2 bunny"), medians.get("glmark2 effect2d")
    figures_of = {}
    for program in PROGRAMS:
        name, floor, mesh = prefix + program, prefix + f"floor {program}", prefix + f"harness_{program} --mesh-only"
        own, base = medians.get(name), medians.get(floor)
        if not own or not base:
            continue
        entry = {"frame_ms": own["frame_ms_median"], "floor_frame_ms": base["frame_ms_median"],
                 "frame_per_floor": paired(runs, name, floor, "frame_ms_median"),
                 "cpu_ms_per_frame": own["cpu_ms_per_frame"], "floor_cpu_ms_per_frame": base["cpu_ms_per_frame"],
                 "cpu_per_floor": paired(runs, name, floor, "cpu_ms_per_frame"),
                 "main_thread_cpu_ms_per_frame": own["main_thread_cpu_ms_per_frame"],
                 "floor_main_thread_cpu_ms_per_frame": base["main_thread_cpu_ms_per_frame"],
                 "faults_per_frame": own.get("minor_faults_per_frame"),
                 "floor_faults_per_frame": base.get("minor_faults_per_frame")}
        if medians.get(mesh):
            entry["mesh_only_frame_ms"] = medians[mesh]["frame_ms_median"]
            entry["mesh_only_faults_per_frame"] = medians[mesh].get("minor_faults_per_frame")
        if bunny and effect2d:
            entry["glmark2_bunny_frame_ms"] = bunny["frame_ms_median"]
            entry["glmark2_effect2d_frame_ms"] = effect2d["frame_ms_median"]
            entry["floor_per_bunny_plus_effect2d"] = base["frame_ms_median"] / (
                bunny["frame_ms_median"] + effect2d["frame_ms_median"])
        figures_of[program] = entry
    return figures_of


def print_table(prefix, results, bunny, failures, build, programs=PROGRAMS):
    medians = results["medians"]
    def fps(run):
        return f"{run['fps']:.1f}" if run else "-"

    header = ["program", "fps", "/ glmark2 bunny (paired)", "harness loop fps", "program / harness (paired)",
              "median / p99 ms",
              "CPU ms per frame (main thread)", "mesh-only fps", "allocations per frame by our code"]
    rows = []

    def failed(name):
        return any(problem.split(":", 1)[0] == name for problem in failures)

    def marked(text, name):
        return text + (" (no bunny)" if failed(name) else "")

    for program in programs:
        own = medians[prefix + program]
        loop = medians.get(prefix + f"harness_{program}")
        mesh = medians.get(prefix + f"harness_{program} --mesh-only")
        runs = results["runs"]
        per_bunny = paired(runs, prefix + program, "glmark2 bunny", "fps")
        per_loop = paired(runs, prefix + program, prefix + f"harness_{program}", "fps")
        rows.append([marked(program, prefix + program), f"{own['fps']:.1f}",
                     f"{per_bunny['median']:.2f}" if per_bunny else f"{own['fps'] / bunny:.2f}",
                     marked(fps(loop), prefix + f"harness_{program}"), f"{per_loop['median']:.2f}" if per_loop else "-",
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

    figures_of = goals(results, prefix)

    def ratio(value, limit):
        if value is None:
            return "-"
        return (f"{value['median']:.3f} ({value['min']:.2f}-{value['max']:.2f})"
                + (" ok" if value["median"] <= limit else " (over)"))

    def faults(value):
        return "-" if value is None else f"{value:.1f}"

    header = ["program", "frame ms", "floor frame ms", f"frame / floor (goal <= {GOAL_FRAME_PER_FLOOR})",
              "CPU ms per frame (main thread)", "floor CPU ms (main thread)",
              f"CPU / floor (goal <= {GOAL_CPU_PER_FLOOR})", "load at the pairs",
              "page faults per frame: program, floor, mesh-only", "floor / (glmark2 bunny + effect2d frame)"]
    print("Against the floor frame (the same draws in one context; ratios: median of the repetitions' pairs, "
          "range in brackets):")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for program, entry in figures_of.items():
        context = entry.get("floor_per_bunny_plus_effect2d")
        print("| " + " | ".join([
            program, f"{entry['frame_ms']:.2f}", f"{entry['floor_frame_ms']:.2f}",
            ratio(entry["frame_per_floor"], GOAL_FRAME_PER_FLOOR),
            f"{entry['cpu_ms_per_frame']:.1f} ({entry['main_thread_cpu_ms_per_frame']:.1f})",
            f"{entry['floor_cpu_ms_per_frame']:.1f} ({entry['floor_main_thread_cpu_ms_per_frame']:.1f})",
            ratio(entry["cpu_per_floor"], GOAL_CPU_PER_FLOOR), load_range(entry["cpu_per_floor"]),
            f"{faults(entry['faults_per_frame'])}, {faults(entry['floor_faults_per_frame'])}, "
            f"{faults(entry.get('mesh_only_faults_per_frame'))}",
            f"{context:.2f}" if context is not None else "-"]) + " |")
    print()

    header = ["program"] + [f"{group} ms (wake-ups)" for group in THREAD_GROUPS]
    print("Processor time per frame by kind of thread, program / floor (medians):")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))
    for program in figures_of:
        own = medians[prefix + program].get("threads", {})
        base = medians[prefix + f"floor {program}"].get("threads", {})

        def cell(group):
            if group not in own or group not in base:
                return "-"
            a, b = own[group], base[group]
            return (f"{a['cpu_ms_per_frame']:.2f} / {b['cpu_ms_per_frame']:.2f} "
                    f"({a['wake_ups_per_frame']:.0f} / {b['wake_ups_per_frame']:.0f})")
        print("| " + " | ".join([program] + [cell(group) for group in THREAD_GROUPS]) + " |")
    print()


def print_baseline_table(results, programs):
    """This build against the baseline, subject by subject: the paired ratios of frame time and processor time
    per frame (all threads and the main thread), each pair run one after the other."""
    runs = results["runs"]
    header = ["subject", "frame / baseline", "CPU / baseline", "main thread CPU / baseline", "load at the pairs"]
    print("Against the baseline build (median of the repetitions' paired ratios, range in brackets):")
    print("| " + " | ".join(header) + " |")
    print("|" + "---|" * len(header))

    def cell(value):
        return "-" if value is None else f"{value['median']:.3f} ({value['min']:.2f}-{value['max']:.2f})"

    for program in programs:
        for name in (program, f"floor {program}", f"harness_{program}", f"harness_{program} --mesh-only"):
            if not runs.get(name) or not runs.get("baseline " + name):
                continue
            frame = paired(runs, name, "baseline " + name, "frame_ms_median")
            print("| " + " | ".join([name, cell(frame),
                                     cell(paired(runs, name, "baseline " + name, "cpu_ms_per_frame")),
                                     cell(paired(runs, name, "baseline " + name, "main_thread_cpu_ms_per_frame")),
                                     load_range(frame)]) + " |")
    print()


def plot(results, path):
    try:
        import matplotlib
    except ImportError:
        sys.exit("the plot needs Debian's python3-matplotlib (run the script with /usr/bin/python3)")
    matplotlib.use("Agg")
    import matplotlib.pyplot as plt
    programs = [program for program in PROGRAMS if results["runs"].get(program)]
    figure, axes = plt.subplots(len(programs), 1, figsize=(8, 2.4 * len(programs)), sharex=True, squeeze=False)
    for axis, program in zip(axes[:, 0], programs):
        for name, label in ((program, program), (f"harness_{program} --mesh-only", "its mesh draws (mesh-only loop)"),
                            ("glmark2 bunny", "glmark2 bunny")):
            runs = results["runs"].get(name)
            if not runs:
                continue
            times = runs[-1]["frame_times_ms"]
            elapsed = [sum(times[:i + 1]) / 1000 for i in range(len(times))]
            axis.plot(elapsed, times, linewidth=0.7, label=label)
        axis.set_ylabel("frame ms")
        axis.set_title(program, fontsize=9)
        axis.legend(fontsize=7, loc="upper right")
        axis.set_ylim(bottom=0)
    axes[-1, 0].set_xlabel("seconds into the measured run (last repetition)")
    figure.tight_layout()
    figure.savefig(path, dpi=90)


def frame_check_rounds(build, programs, args):
    """Runs the frame check alone: each program (with --with-floor also its floor frame) once per round, as
    the benchmark starts it, and applies the benchmark's check. The programs draw the bunny in every frame,
    so every alarm (a failed check or no frames) is a false one. Exit status 1 with any."""
    kinds = ("program", "floor") if args.with_floor else ("program",)
    listed = [entry for entry in subjects(build, None, programs, kinds) if entry[2] != "glmark2"]
    runs = alarms = 0
    loads = []
    with VirtualDisplay() as display:
        env = display.environment()
        for round_number in range(1, args.frame_check_rounds + 1):
            for name, program, kind, what, bin_dir in listed:
                loads.append(os.getloadavg()[0])
                result, problems, _ = run_once(bin_dir, name, program, kind, what, args, env)
                runs += 1
                if problems or result is None:
                    alarms += 1
                    print(f"round {round_number}: {name}: ALARM: {'; '.join(problems)}", flush=True)
                else:
                    print(f"round {round_number}: {name}: {result['frames']} frames checked, {result['fps']:.1f} fps "
                          f"(load {loads[-1]:.1f})", flush=True)
    print(f"{runs} runs, {alarms} alarms; load average at the runs' starts {min(loads):.1f} to {max(loads):.1f}")
    sys.exit(1 if alarms else 0)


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
    parser.add_argument("--programs", default=",".join(PROGRAMS), help="comma-separated subset of the programs")
    parser.add_argument("--without-harness-loop", action="store_true",
                        help="leave out the full harness loop (the program and its mesh-only loop still run)")
    parser.add_argument("--frame-check-rounds", type=int, metavar="N",
                        help="only check the programs' frames, N rounds, and count the alarms")
    parser.add_argument("--with-floor", action="store_true", help="with --frame-check-rounds: the floor frames too")
    args = parser.parse_args()
    programs = [name for name in args.programs.split(",") if name]
    if not programs or any(name not in PROGRAMS for name in programs):
        sys.exit(f"--programs takes a subset of {','.join(PROGRAMS)}")
    for program in programs:
        mesh_draws(program)  # every program's fact is there before anything runs
    build = os.path.abspath(args.build)
    args.preload = os.path.abspath(args.preload or os.path.join(build, "bench", "libvantry_frame_counter.so"))
    if not os.path.exists(args.preload):
        sys.exit(f"no frame counter at {args.preload}")
    if args.frame_check_rounds:
        frame_check_rounds(build, programs, args)
    if shutil.which("glmark2") is None:
        sys.exit("glmark2 is missing: apt-get install glmark2-x11")
    baseline = os.path.abspath(args.baseline) if args.baseline else None
    kinds = ("program", "floor", "mesh-only") if args.without_harness_loop else ("program", "floor", "harness",
                                                                                  "mesh-only")
    listed = subjects(build, baseline, programs, kinds)

    display = VirtualDisplay().start()
    env = display.environment()
    results = {"machine": machine(), "command": " ".join(sys.argv), "runs": {name: [] for name, *_ in listed}}
    failures = []
    try:
        for repetition in range(args.repetitions):
            for name, program, kind, what, bin_dir in listed:
                load = os.getloadavg()[0]
                result, problems, _ = run_once(bin_dir, name, program, kind, what, args, env)
                if result is not None:
                    result["load_average"] = load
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
    results["goals"] = {prefix or "build": goals(results, prefix)
                        for prefix in [""] + (["baseline "] if baseline else [])}

    medians = results["medians"]
    bunny = medians["glmark2 bunny"]["fps"]
    for prefix in [""] + (["baseline "] if baseline else []):
        print_table(prefix, results, bunny, failures, baseline if prefix else build, programs)
    if baseline:
        print_baseline_table(results, programs)
    for name in GLMARK2:
        run = medians[f"glmark2 {name}"]
        if run is None:
            continue
        print(f"glmark2 {GLMARK2[name]}: {run['fps']:.1f} fps, median / p99 {run['frame_ms_median']:.2f} / "
              f"{run['frame_ms_p99']:.2f} ms, CPU {run['cpu_ms_per_frame']:.1f} ms per frame (main thread "
              f"{run['main_thread_cpu_ms_per_frame']:.1f})")
    info = results["machine"]
    loads = [run["load_average"] for runs in results["runs"].values() for run in runs]
    print(f"machine: {info['cpu']}, {info['cores']} cores, {info['display']}, {info['date']}, load average "
          f"{info['load_average_at_start']:.1f} -> {info['load_average_at_end']:.1f}"
          + (f" (runs started at {min(loads):.1f} to {max(loads):.1f})" if loads else ""))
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

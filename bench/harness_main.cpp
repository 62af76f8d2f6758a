// The capture harness and frame benchmark. harness_<program> runs that program's effect, which it picks at
// run time by the name it was started under (or --program <name> before the mode), with the host's own frame:
//   harness_<program> capture <directory> <tick> [<tick> ...]
//       renders one frame at each fixed tick count in a 640 x 480 window and writes PNG images of the
//       window and of both P-buffers into the directory.
//   harness_<program> bench [--seconds S] [--repetitions R] [--mesh-only] [--triangle-list] [--finish]
//       measures frames per second, frame-time median and 99th percentile (median of the repetitions),
//       time to the first presented frame with its breakdown, and heap allocations per frame; prints JSON.
//       Before and after measuring, one frame is counted by the driver step by step; a frame without the
//       bunny ends the run with status 3. --mesh-only runs only the steps that draw the mesh (found by that
//       count) and the context switches between them; --without "<step name>" leaves a step out (to see
//       what it costs in the loop; the names are those that profile prints).
//   harness_<program> profile [frames]
//       times each step of the frame on its own.
//   harness_<program> threads [frames]
//       per step of the frame, each finished before the next: wall time, the main thread's time on and off
//       a processor, the rasteriser threads' busy time, how many ran and how often they were woken, the
//       presenting thread's time; and the cost of each context switch, image bind and release; prints JSON.
//   harness_<program> present-ab [seconds] [block seconds]
//       the bench frames with the presenting thread and with swaps on the calling thread, in turns; JSON.
//   harness_<program> switches [count]
//       reopens the window in the other display mode as F8 does, count times, drawing frames in between, and
//       prints after each opening what the process holds (memory, windows, contexts, P-buffers, GL objects).
//   harness_<program> run <seconds>
//       draws frames for that long and prints what the process holds every 10 seconds.
//   harness_<program> floor [--seconds S], harness_<program> floor-capture <directory> <tick>...
//       the program's frame in one context (bench/floor_frame.h).
// Works headless: without a display it asks SDL for its off-screen driver by name (the programs refuse to run
// without a display), which draws into surfaces of its own.

#include "bench/allocation_counter.h"
#include "bench/floor_frame.h"
#include "bench/frame_capture.h"
#include "bench/frame_check.h"
#include "bench/object_census.h"
#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/scene/bmp_image.h"
#include "postfx/scene/mesh.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/program_window.h"
#include "programs/effect_catalogue.h"

#include <dirent.h>
#include <unistd.h>

#include <csignal>
#include <ctime>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// Data preparation that the programs do at start-up, timed on its own (see bench).
bool prepareProgramData();

namespace {

// The program whose effect runs, one of programs/programs.txt.
std::string programName;

using Clock = std::chrono::steady_clock;
const auto processStart = Clock::now();

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

bool open() {
    appWindow.fullscreen = FALSE;
    return static_cast<bool>(openProgramWindow());
}

// The steps a frame runs in the benchmark: all of them, or those drawing the mesh with the switches.
StepSelection benchSteps = allFrameSteps;

void benchFrame() {
    if (benchSteps == allFrameSteps) {
        renderFrame();
    } else {
        for (int step = 0; step < frameStepCount; ++step)
            if (selects(benchSteps, static_cast<FrameStep>(step))) runFrameStep(static_cast<FrameStep>(step));
    }
    SwapBuffers(appWindow.deviceContext);
}

// Counts one frame's draws and says whether the bunny was in it; false (after a message) when it was not.
bool checkFrame(const char* when, FrameDraws& draws) {
    draws = countFrameDraws(benchSteps);
    const std::string missing = bunnyMissing(draws);
    if (missing.empty()) return true;
    std::fprintf(stderr, "harness_%s bench: the frame %s measuring drew no bunny: %s (%s)\n", programName.c_str(), when,
                 missing.c_str(), describeDraws(draws).c_str());
    return false;
}

std::string stepNames(StepSelection selection) {
    std::string names;
    for (int step = 0; step < frameStepCount; ++step)
        if (selects(selection, static_cast<FrameStep>(step)))
            names += (names.empty() ? "\"" : ", \"") + std::string(frameStepName(static_cast<FrameStep>(step))) + "\"";
    return "[" + names + "]";
}

struct Run {
    double framesPerSecond;
    double medianMs;
    double p99Ms;
};

// With `finish`, every frame waits until the driver has drawn it; without, frames follow each other as in the
// programs' own loop, and the driver's worker threads may still draw one frame while the next is submitted.
bool finishEachFrame = false;

Run measure(void (*frame)(), double seconds, std::vector<double>& times) {
    times.clear();
    const auto start = Clock::now();
    auto previous = start;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds && times.size() < times.capacity()) {
        frame();
        if (finishEachFrame) glFinish();
        const auto now = Clock::now();
        times.push_back(std::chrono::duration<double, std::milli>(now - previous).count());
        previous = now;
    }
    const double elapsed = std::chrono::duration<double>(previous - start).count();
    std::vector<double> sorted = times;
    std::sort(sorted.begin(), sorted.end());
    const auto at = [&](double q) {
        return sorted[std::min(sorted.size() - 1, static_cast<size_t>(q * sorted.size()))];
    };
    return Run{static_cast<double>(times.size()) / elapsed, at(0.5), at(0.99)};
}

double medianOf(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

int bench(double seconds, int repetitions, bool meshOnly, bool triangleList, StepSelection without) {
    const double mainEntered = millisecondsSince(processStart);
    const auto openStart = Clock::now();
    if (!open()) return 1;
    const double openMs = millisecondsSince(openStart);
    if (triangleList) mesh.stripMode = 0;
    const auto firstStart = Clock::now();
    benchFrame();
    glFinish();
    const double firstFrameMs = millisecondsSince(firstStart);
    const double toFirstFrameMs = millisecondsSince(processStart);

    // The data preparation inside the open, measured again on its own (files are in the page cache now,
    // as they are on the second start of a program). It reads into a mesh of its own: the live one stays.
    const auto dataStart = Clock::now();
    const bool prepared = prepareProgramData();
    const double dataMs = millisecondsSince(dataStart);

    FrameDraws before;
    if (!checkFrame("before", before)) return 3;
    const StepSelection meshSteps = stepsDrawingTheMesh(before);
    if (meshOnly)
        benchSteps = meshSteps | (1u << static_cast<int>(FrameStep::animateLight)) |
                     (1u << static_cast<int>(FrameStep::sceneSetup)) | (1u << static_cast<int>(FrameStep::toWindow)) |
                     (1u << static_cast<int>(FrameStep::windowSetup)) | (1u << static_cast<int>(FrameStep::flush));

    benchSteps &= ~without;

    void (*frame)() = benchFrame;
    std::vector<double> times;
    times.reserve(2000000);
    measure(frame, 1.0, times);  // warm-up
    std::vector<double> fps, median, p99;
    for (int r = 0; r < repetitions; ++r) {
        const Run run = measure(frame, seconds, times);
        fps.push_back(run.framesPerSecond);
        median.push_back(run.medianMs);
        p99.push_back(run.p99Ms);
    }

    constexpr int countedFrames = 200;
    startCountingAllocations();
    for (int i = 0; i < countedFrames; ++i) frame();
    glFinish();
    const AllocationCounts allocations = stopCountingAllocations();
    FrameDraws after;
    if (!checkFrame("after", after)) return 3;

    std::printf(
        "{\"program\": \"%s\", \"mode\": \"%s\", \"finish_each_frame\": %s, \"fps\": %.2f, \"frame_ms_median\": %.3f, "
        "\"frame_ms_p99\": %.3f, \"repetitions\": %d, \"seconds\": %.1f, "
        "\"startup_ms\": {\"to_main\": %.1f, \"open_window_contexts_and_effect\": %.1f, "
        "\"data_preparation\": %.1f, \"first_frame\": %.1f, \"to_first_frame\": %.1f}, "
        "\"data_prepared\": %s, \"allocations_per_frame\": {\"ours\": %.3f, \"driver_and_sdl\": %.3f}, "
        "\"steps\": %s, \"mesh_steps\": %s, \"mesh_triangles\": %llu, \"checked_after\": {\"scene_primitives\": %llu, "
        "\"scene_fragments\": %llu}}\n",
        programName.c_str(), meshOnly ? "mesh-only" : "program", finishEachFrame ? "true" : "false", medianOf(fps),
        medianOf(median), medianOf(p99), repetitions, seconds, mainEntered, openMs, dataMs, firstFrameMs,
        toFirstFrameMs, prepared ? "true" : "false", static_cast<double>(allocations.ours) / countedFrames,
        static_cast<double>(allocations.libraries) / countedFrames, stepNames(benchSteps).c_str(),
        stepNames(meshSteps).c_str(), static_cast<unsigned long long>(meshTrianglesPerDraw()),
        static_cast<unsigned long long>(after[FrameStep::sceneContent].primitives),
        static_cast<unsigned long long>(after[FrameStep::sceneContent].samplesPassed));
    closeAppWindow();
    return 0;
}

// The frame's steps one by one, each finished before the next starts, with the time each takes: where a
// frame's time goes. The steps are the host's own, run in its order, then the present.
int profile(int frames) {
    if (!open()) return 1;
    constexpr int present = frameStepCount;
    double total[frameStepCount + 1] = {};
    for (int frame = 0; frame < frames + 10; ++frame) {
        for (int step = 0; step <= present; ++step) {
            const auto start = Clock::now();
            if (step == present)
                SwapBuffers(appWindow.deviceContext);
            else
                runFrameStep(static_cast<FrameStep>(step));
            glFinish();
            if (frame >= 10) total[step] += millisecondsSince(start);
        }
    }
    double sum = 0;
    for (int step = 0; step <= present; ++step) sum += total[step] / frames;
    for (int step = 0; step <= present; ++step)
        std::printf("%-38s %7.3f ms  %5.1f %%\n",
                    step == present ? "present" : frameStepName(static_cast<FrameStep>(step)), total[step] / frames,
                    100.0 * total[step] / frames / sum);
    std::printf("%-38s %7.3f ms\n", "frame (every step finished)", sum);
    closeAppWindow();
    return 0;
}

// The time of the process's threads as the scheduler counts it (/proc/self/task/<id>/schedstat): time on
// a processor and the number of times it was put on one, for the driver's rasteriser threads (named
// "llvmpipe-<n>") and the others (the presenting thread "present" among them); the main thread's is read
// from its own clock, without the cost of reading these files.
struct ThreadTimes {
    double rasteriserRunMs[64] = {};
    unsigned long long rasteriserSlices[64] = {};
    int rasteriserCount = 0;
    double presentRunMs = 0;
    double otherRunMs = 0;
};

double mainThreadCpuMs() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

ThreadTimes readThreadTimes() {
    ThreadTimes times;
    const long self = static_cast<long>(getpid());
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return times;
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        const std::string folder = std::string("/proc/self/task/") + entry->d_name;
        char name[64] = {};
        if (FILE* comm = std::fopen((folder + "/comm").c_str(), "r")) {
            if (std::fgets(name, sizeof(name), comm) == nullptr) name[0] = '\0';
            std::fclose(comm);
        }
        unsigned long long runNs = 0, waitNs = 0, slices = 0;
        if (FILE* stat = std::fopen((folder + "/schedstat").c_str(), "r")) {
            if (std::fscanf(stat, "%llu %llu %llu", &runNs, &waitNs, &slices) != 3) runNs = slices = 0;
            std::fclose(stat);
        }
        const double runMs = static_cast<double>(runNs) / 1e6;
        int rasteriser = -1;
        if (std::strncmp(name, "llvmpipe-", 9) == 0) rasteriser = std::atoi(name + 9);
        if (std::atol(entry->d_name) == self) {
            continue;
        } else if (rasteriser >= 0 && rasteriser < 64) {
            times.rasteriserRunMs[rasteriser] = runMs;
            times.rasteriserSlices[rasteriser] = slices;
            times.rasteriserCount = std::max(times.rasteriserCount, rasteriser + 1);
        } else if (std::strncmp(name, "present", 7) == 0) {
            times.presentRunMs += runMs;
        } else {
            times.otherRunMs += runMs;
        }
    }
    closedir(tasks);
    return times;
}

// Per step of the frame (each finished before the next starts, the present included): the wall time, the
// main thread's time on a processor and off it (waiting for the driver's threads or the X server), the
// rasteriser threads' busy time, how many of them ran and how often they were woken, the presenting
// thread's time; then what the layer's context and P-buffer calls cost. Prints JSON.
int threads(int frames) {
    if (!open()) return 1;
    constexpr int present = frameStepCount;
    struct Totals {
        double wallMs = 0, mainMs = 0, rasteriserMs = 0, presentMs = 0, otherMs = 0;
        double threadsBusy = 0, wakeUps = 0;
    } totals[frameStepCount + 1];
    double perThreadMs[64] = {};
    int rasteriserCount = 0;
    constexpr int warmUpFrames = 10;
    for (int frame = 0; frame < frames + warmUpFrames; ++frame) {
        if (frame == warmUpFrames) platform::timeCalls(true);
        for (int step = 0; step <= present; ++step) {
            const ThreadTimes before = readThreadTimes();
            const double mainBefore = mainThreadCpuMs();
            const auto start = Clock::now();
            if (step == present) {
                SwapBuffers(appWindow.deviceContext);
                platform::waitUntilPresented();
            } else {
                runFrameStep(static_cast<FrameStep>(step));
            }
            glFinish();
            const double wallMs = millisecondsSince(start);
            const double mainMs = mainThreadCpuMs() - mainBefore;
            const ThreadTimes after = readThreadTimes();
            if (frame < warmUpFrames) continue;
            Totals& total = totals[step];
            total.wallMs += wallMs;
            total.mainMs += mainMs;
            total.presentMs += after.presentRunMs - before.presentRunMs;
            total.otherMs += after.otherRunMs - before.otherRunMs;
            rasteriserCount = std::max(rasteriserCount, after.rasteriserCount);
            for (int thread = 0; thread < after.rasteriserCount; ++thread) {
                const double busy = after.rasteriserRunMs[thread] - before.rasteriserRunMs[thread];
                total.rasteriserMs += busy;
                perThreadMs[thread] += busy;
                total.wakeUps += static_cast<double>(after.rasteriserSlices[thread] - before.rasteriserSlices[thread]);
                // A thread counts as busy in a step when it ran for more than 20 microseconds there.
                if (busy > 0.02) total.threadsBusy += 1;
            }
        }
    }
    platform::timeCalls(false);
    std::printf("{\"program\": \"%s\", \"frames\": %d, \"buffer_side\": %d, \"rasteriser_threads\": %d, \"steps\": [",
                programName.c_str(), frames, sceneBuffer != nullptr ? sceneBuffer->width : 0, rasteriserCount);
    for (int step = 0; step <= present; ++step) {
        const Totals& total = totals[step];
        const double n = frames;
        std::printf("%s{\"step\": \"%s\", \"wall_ms\": %.4f, \"main_cpu_ms\": %.4f, \"main_off_cpu_ms\": %.4f, "
                    "\"rasteriser_busy_ms\": %.4f, \"rasterisers_busy\": %.2f, \"rasteriser_wake_ups\": %.2f, "
                    "\"present_thread_ms\": %.4f, \"other_threads_ms\": %.4f}",
                    step == 0 ? "" : ", ", step == present ? "present" : frameStepName(static_cast<FrameStep>(step)),
                    total.wallMs / n, total.mainMs / n, (total.wallMs - total.mainMs) / n, total.rasteriserMs / n,
                    total.threadsBusy / n, total.wakeUps / n, total.presentMs / n, total.otherMs / n);
    }
    std::printf("], \"rasteriser_busy_ms_per_thread\": [");
    for (int thread = 0; thread < rasteriserCount; ++thread)
        std::printf("%s%.4f", thread == 0 ? "" : ", ", perThreadMs[thread] / frames);
    std::printf("], \"calls\": [");
    for (int call = 0; call < static_cast<int>(platform::TimedCall::Count); ++call) {
        const platform::CallTime time = platform::callTime(static_cast<platform::TimedCall>(call));
        const double calls = time.calls ? static_cast<double>(time.calls) : 1.0;
        std::printf("%s{\"call\": \"%s\", \"per_frame\": %.2f, \"us_each\": %.2f, \"cpu_us_each\": %.2f}",
                    call == 0 ? "" : ", ", platform::timedCallName(static_cast<platform::TimedCall>(call)),
                    static_cast<double>(time.calls) / frames, static_cast<double>(time.nanoseconds) / 1e3 / calls,
                    static_cast<double>(time.cpuNanoseconds) / 1e3 / calls);
    }
    std::printf("]}\n");
    closeAppWindow();
    return 0;
}

// The presenting thread against swaps on the calling thread, in one process: blocks of `block` seconds
// of the bench frames take turns for `seconds`, so a change of the machine's load meets both alike. Prints
// each mode's frames per second and processor time per frame, and the median of the paired blocks' ratios.
int presentAlternately(double seconds, double block) {
    if (!open()) return 1;
    for (int i = 0; i < 30; ++i) benchFrame();  // warm-up
    struct Block {
        bool thread;
        double fps, cpuMs;
    };
    std::vector<Block> blocks;
    const auto start = Clock::now();
    for (int turn = 0; std::chrono::duration<double>(Clock::now() - start).count() < seconds; ++turn) {
        const bool thread = turn % 2 == 0;
        platform::usePresentingThread(thread);
        for (int i = 0; i < 3; ++i) benchFrame();  // the mode's first frames are not counted
        timespec cpuStart{}, cpuEnd{};
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuStart);
        const auto blockStart = Clock::now();
        int frames = 0;
        while (std::chrono::duration<double>(Clock::now() - blockStart).count() < block) {
            benchFrame();
            ++frames;
        }
        platform::waitUntilPresented();
        const double elapsed = std::chrono::duration<double>(Clock::now() - blockStart).count();
        clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpuEnd);
        const double cpuMs = (cpuEnd.tv_sec - cpuStart.tv_sec) * 1e3 + (cpuEnd.tv_nsec - cpuStart.tv_nsec) / 1e6;
        blocks.push_back(Block{thread, frames / elapsed, cpuMs / frames});
    }
    platform::usePresentingThread(true);
    std::vector<double> ratios, threadFps, callingFps, threadCpu, callingCpu;
    for (size_t i = 0; i + 1 < blocks.size(); i += 2) {
        ratios.push_back(blocks[i].fps / blocks[i + 1].fps);
        threadFps.push_back(blocks[i].fps);
        callingFps.push_back(blocks[i + 1].fps);
        threadCpu.push_back(blocks[i].cpuMs);
        callingCpu.push_back(blocks[i + 1].cpuMs);
    }
    if (ratios.empty()) return 2;  // no pair of blocks in the time given
    std::printf("{\"program\": \"%s\", \"pairs\": %zu, \"block_seconds\": %.2f, \"presenting_thread_fps\": %.2f, "
                "\"calling_thread_fps\": %.2f, \"fps_ratio_median\": %.3f, \"fps_ratio_range\": [%.3f, %.3f], "
                "\"presenting_thread_cpu_ms\": %.2f, \"calling_thread_cpu_ms\": %.2f}\n",
                programName.c_str(), ratios.size(), block, medianOf(threadFps), medianOf(callingFps), medianOf(ratios),
                *std::min_element(ratios.begin(), ratios.end()), *std::max_element(ratios.begin(), ratios.end()),
                medianOf(threadCpu), medianOf(callingCpu));
    closeAppWindow();
    return 0;
}

// Draws frames as the main loop does, handling the messages that arrive in between (size changes of a new
// full-screen window, focus).
void runFrames(int frames) {
    for (int i = 0; i < frames; ++i) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        renderFrame();
        SwapBuffers(appWindow.deviceContext);
    }
}

// The main loop's F8 step, repeated: close the window, flip the display mode, open it again. Exit status 1
// when a reopening fails or leaves a count of objects other than the first opening's.
int switches(int count) {
    constexpr int framesBetween = 20;
    if (!open()) return 1;
    runFrames(framesBetween);
    std::printf("opened:          %s\n", takeObjectCensus().describe().c_str());
    ObjectCensus first;
    ObjectCensus last;
    std::vector<double> resident, inUse;
    int differing = 0;
    for (int switchNumber = 1; switchNumber <= count; ++switchNumber) {
        const auto start = Clock::now();
        if (!switchDisplayMode()) {
            std::printf("switch %d: the window did not open again\n", switchNumber);
            return 1;
        }
        const double reopenMs = millisecondsSince(start);
        runFrames(framesBetween);
        last = takeObjectCensus();
        if (switchNumber == 1) first = last;
        if (!last.sameObjects(first)) ++differing;
        resident.push_back(static_cast<double>(last.residentKib));
        inUse.push_back(static_cast<double>(last.heapInUseKib));
        std::printf("switch %3d (%s, reopened in %.0f ms): %s\n", switchNumber,
                    appWindow.fullscreen ? "full" : "window", reopenMs, last.describe().c_str());
    }
    closeAppWindow();
    const platform::LiveObjects left = platform::liveObjects();
    std::printf("closed: windows %d, contexts %d, P-buffers %d\n", left.windows, left.contexts, left.pbuffers);
    std::printf("after switch 1 -> %d: VmRSS %+ld KiB, heap in use %+ld KiB; object counts %s\n", count,
                last.residentKib - first.residentKib, last.heapInUseKib - first.heapInUseKib,
                differing == 0 ? "equal after every switch" : "DIFFERENT");
    // Single samples move with what the driver holds at that moment; medians of ten switches do not.
    const size_t window = std::min<size_t>(10, resident.size());
    if (window > 0) {
        const auto medianOfRange = [](const std::vector<double>& values, size_t from, size_t to) {
            return medianOf(
                std::vector<double>(values.begin() + static_cast<long>(from), values.begin() + static_cast<long>(to)));
        };
        const size_t n = resident.size();
        std::printf("median of the first and of the last %zu switches: VmRSS %+.0f KiB, heap in use %+.0f KiB\n",
                    window, medianOfRange(resident, n - window, n) - medianOfRange(resident, 0, window),
                    medianOfRange(inUse, n - window, n) - medianOfRange(inUse, 0, window));
    }
    const bool released = left.windows == 0 && left.contexts == 0 && left.pbuffers == 0;
    return differing == 0 && released ? 0 : 1;
}

// A long run in the window: what the process holds every 10 seconds. The allocator's bytes in use show a
// leak without the noise of resident pages, which rise and fall in steps as the allocator's heap moves.
int longRun(int seconds) {
    if (!open()) return 1;
    const auto start = Clock::now();
    // Compared from the first minute on, when the driver has compiled and allocated what the frame needs.
    const int referenceSample = seconds >= 60 ? 6 : 1;
    long frames = 0;
    ObjectCensus atMinute;
    ObjectCensus last;
    for (int sample = 0; sample * 10 <= seconds; ++sample) {
        while (std::chrono::duration<double>(Clock::now() - start).count() < sample * 10.0) {
            runFrames(1);
            ++frames;
        }
        last = takeObjectCensus();
        if (sample == referenceSample) atMinute = last;
        std::printf("%5d s, %7ld frames: %s\n", sample * 10, frames, last.describe().c_str());
        std::fflush(stdout);
    }
    closeAppWindow();
    std::printf("from %d s to %d s: VmRSS %+ld KiB, heap in use %+ld KiB; object counts %s\n", referenceSample * 10,
                seconds / 10 * 10, last.residentKib - atMinute.residentKib, last.heapInUseKib - atMinute.heapInUseKib,
                last.sameObjects(atMinute) ? "equal" : "DIFFERENT");
    return last.sameObjects(atMinute) ? 0 : 1;
}

}  // namespace

// ----- the modes: one table of names, their arguments and what runs them -----

namespace {

// The command as started (harness_dither, say), for the messages.
const char* commandName = "harness";

// A mode's arguments after its name, as given.
using Arguments = std::vector<std::string>;

struct Mode {
    const char* name;
    const char* arguments;  // its usage after the name
    int (*run)(const Arguments& arguments);
};

const Mode* currentMode = nullptr;

constexpr int usageStatus = 2;

// A fault in the arguments: says which, and the mode's usage; the exit status for it.
int argumentFault(const std::string& fault) {
    std::fprintf(stderr, "%s %s: %s\nusage: %s %s %s\n", commandName, currentMode->name, fault.c_str(), commandName,
                 currentMode->name, currentMode->arguments);
    return usageStatus;
}

// The whole text as a number greater than zero (or at least zero with `zeroAllowed`); false for anything else.
bool parseNumber(const std::string& text, double& value, bool zeroAllowed = false) {
    char* end = nullptr;
    value = std::strtod(text.c_str(), &end);
    return !text.empty() && *end == '\0' && std::isfinite(value) && (value > 0 || (zeroAllowed && value == 0));
}

bool parseCount(const std::string& text, int& count, bool zeroAllowed = false) {
    double value = 0;
    if (!parseNumber(text, value, zeroAllowed) || value != std::floor(value) || value > 1e9) return false;
    count = static_cast<int>(value);
    return true;
}

bool optionalSeconds(const Arguments& arguments, size_t index, double fallback, double& seconds, int& status) {
    seconds = fallback;
    if (arguments.size() <= index) return true;
    if (parseNumber(arguments[index], seconds)) return true;
    status = argumentFault("\"" + arguments[index] + "\" is not a number of seconds greater than 0");
    return false;
}

// <directory> <tick> [<tick> ...]: the tick counts, or false after the message.
bool directoryAndTicks(const Arguments& arguments, std::vector<unsigned long>& ticks, int& status) {
    if (arguments.size() < 2) {
        status = argumentFault("a directory and at least one tick count are needed");
        return false;
    }
    for (size_t i = 1; i < arguments.size(); ++i) {
        const std::string& text = arguments[i];
        char* end = nullptr;
        const unsigned long tick = std::strtoul(text.c_str(), &end, 10);
        if (text.empty() || *end != '\0' || text[0] == '-' || tick > 0xffffffffUL) {
            status = argumentFault("\"" + text + "\" is not a tick count (milliseconds, 0 to 4294967295)");
            return false;
        }
        ticks.push_back(tick);
    }
    return true;
}

int runCapture(const Arguments& arguments) {
    std::vector<unsigned long> ticks;
    int status = 0;
    if (!directoryAndTicks(arguments, ticks, status)) return status;
    return captureFrames(arguments[0], programName, ticks);
}

int runFloorCapture(const Arguments& arguments) {
    std::vector<unsigned long> ticks;
    int status = 0;
    if (!directoryAndTicks(arguments, ticks, status)) return status;
    return captureFloorFrames(arguments[0], programName, ticks);
}

int runFloor(const Arguments& arguments) {
    double seconds = 10.0;
    if (arguments.empty()) return runFloorFrames(programName, seconds);
    if (arguments.size() != 2 || arguments[0] != "--seconds") return argumentFault("unknown arguments");
    if (!parseNumber(arguments[1], seconds))
        return argumentFault("\"" + arguments[1] + "\" is not a number of seconds greater than 0");
    return runFloorFrames(programName, seconds);
}

std::string allStepNames() {
    std::string names;
    for (int step = 0; step < frameStepCount; ++step)
        names += std::string(names.empty() ? "" : ", ") + "\"" + frameStepName(static_cast<FrameStep>(step)) + "\"";
    return names;
}

int runBench(const Arguments& arguments) {
    double seconds = 5.0;
    int repetitions = 3;
    bool meshOnly = false;
    bool triangleList = false;
    StepSelection without = 0;
    for (size_t i = 0; i < arguments.size(); ++i) {
        const std::string& option = arguments[i];
        const bool valued = option == "--seconds" || option == "--repetitions" || option == "--without";
        if (valued && i + 1 >= arguments.size()) return argumentFault(option + " needs a value");
        if (option == "--seconds") {
            if (!parseNumber(arguments[++i], seconds))
                return argumentFault("\"" + arguments[i] + "\" is not a number of seconds greater than 0");
        } else if (option == "--repetitions") {
            if (!parseCount(arguments[++i], repetitions))
                return argumentFault("\"" + arguments[i] + "\" is not a whole number greater than 0");
        } else if (option == "--mesh-only") {
            meshOnly = true;
        } else if (option == "--triangle-list") {
            triangleList = true;
        } else if (option == "--finish") {
            finishEachFrame = true;
        } else if (option == "--without") {
            const std::string& name = arguments[++i];
            StepSelection named = 0;
            for (int step = 0; step < frameStepCount; ++step)
                if (name == frameStepName(static_cast<FrameStep>(step))) named |= 1u << step;
            if (named == 0) return argumentFault("no step named \"" + name + "\"; the steps: " + allStepNames());
            without |= named;
        } else {
            return argumentFault("unknown option \"" + option + "\"");
        }
    }
    return bench(seconds, repetitions, meshOnly, triangleList, without);
}

// A mode whose one argument is an optional count (`fallback` when it is not given).
int withOptionalCount(const Arguments& arguments, int fallback, int (*mode)(int)) {
    if (arguments.size() > 1) return argumentFault("unknown arguments");
    int count = fallback;
    if (!arguments.empty() && !parseCount(arguments[0], count))
        return argumentFault("\"" + arguments[0] + "\" is not a whole number greater than 0");
    return mode(count);
}

int runPresentAlternately(const Arguments& arguments) {
    double seconds = 0, block = 0;
    int status = 0;
    if (arguments.size() > 2) return argumentFault("unknown arguments");
    if (!optionalSeconds(arguments, 0, 20.0, seconds, status) || !optionalSeconds(arguments, 1, 0.5, block, status))
        return status;
    status = presentAlternately(seconds, block);
    if (status == usageStatus) {
        char fault[120];
        std::snprintf(fault, sizeof(fault), "no pair of blocks fits in %g s; give more seconds or shorter blocks",
                      seconds);
        return argumentFault(fault);
    }
    return status;
}

int runLong(const Arguments& arguments) {
    int seconds = 0;
    if (arguments.size() != 1) return argumentFault("the number of seconds is needed");
    if (!parseCount(arguments[0], seconds, true))
        return argumentFault("\"" + arguments[0] + "\" is not a whole number of seconds");
    return longRun(seconds);
}

const Mode modes[] = {
    {"capture", "<directory> <tick>...", runCapture},
    {"bench", "[--seconds S] [--repetitions R] [--mesh-only] [--triangle-list] [--finish] [--without <step name>]...",
     runBench},
    {"profile", "[frames]", [](const Arguments& arguments) { return withOptionalCount(arguments, 200, profile); }},
    {"threads", "[frames]", [](const Arguments& arguments) { return withOptionalCount(arguments, 200, threads); }},
    {"present-ab", "[seconds] [block seconds]", runPresentAlternately},
    {"switches", "[count]", [](const Arguments& arguments) { return withOptionalCount(arguments, 100, switches); }},
    {"run", "<seconds>", runLong},
    {"floor", "[--seconds S]", runFloor},
    {"floor-capture", "<directory> <tick>...", runFloorCapture},
};

void printUsage() {
    std::fprintf(stderr, "usage: harness_<program> [--program <program>] <mode> [arguments]\n");
    for (const Mode& mode : modes) std::fprintf(stderr, "       %s %s %s\n", commandName, mode.name, mode.arguments);
    std::fprintf(stderr,
                 "The programs (programs/programs.txt): %s. harness_<program> runs that program's effect; run it in "
                 "the directory that holds data/.\n",
                 VANTRY_PROGRAM_NAMES);
}

// A crash says so before the process ends by its signal, with the mode it was in. Left to the sanitizers in
// their builds, which report a crash themselves.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
char crashText[256];
size_t crashTextLength = 0;

void reportCrash(int signalNumber) {
    const ssize_t written = write(STDERR_FILENO, crashText, crashTextLength);
    static_cast<void>(written);
    std::signal(signalNumber, SIG_DFL);
    std::raise(signalNumber);
}

void reportCrashes() {
    crashTextLength = static_cast<size_t>(std::snprintf(
        crashText, sizeof(crashText), "%s %s: crashed (a fatal signal); no result\n", commandName, currentMode->name));
    crashTextLength = std::min(crashTextLength, sizeof(crashText) - 1);
    for (const int signalNumber : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) std::signal(signalNumber, reportCrash);
}
#else
void reportCrashes() {}
#endif

bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}

}  // namespace

int main(int argc, char** argv) {
    if (!environmentHas("DISPLAY") && !environmentHas("WAYLAND_DISPLAY") && !environmentHas("WAYLAND_SOCKET") &&
        !environmentHas("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    commandName = argv[0];
    // The name it was started under picks the effect: harness_dither runs dither's.
    programName = programNameOfHarness(argv[0]);
    int first = 1;
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0) {
        programName = argv[2];
        first = 3;
    }
    const EffectProgram* effect = findEffectProgram(programName.c_str());
    if (effect == nullptr) {
        std::fprintf(stderr, "%s: no program named \"%s\"; the programs (programs/programs.txt): %s\n", argv[0],
                     programName.c_str(), VANTRY_PROGRAM_NAMES);
        return usageStatus;
    }
    if (first >= argc) {
        std::fprintf(stderr, "%s: no mode given\n", argv[0]);
        printUsage();
        return usageStatus;
    }
    for (const Mode& mode : modes) {
        if (std::strcmp(argv[first], mode.name) != 0) continue;
        currentMode = &mode;
        useEffectProgram(*effect);
        reportCrashes();
        const int status = mode.run(Arguments(argv + first + 1, argv + argc));
        if (status != 0 && status != usageStatus)
            std::fprintf(stderr, "%s %s: failed (exit status %d)\n", argv[0], mode.name, status);
        return status;
    }
    std::fprintf(stderr, "%s: no mode named \"%s\"\n", argv[0], argv[first]);
    printUsage();
    return usageStatus;
}

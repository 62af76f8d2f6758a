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

#include <ctime>

#include <algorithm>
#include <chrono>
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
    if (ratios.empty()) return 2;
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

namespace {
bool environmentHas(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && value[0] != '\0';
}
}  // namespace

int main(int argc, char** argv) {
    if (!environmentHas("DISPLAY") && !environmentHas("WAYLAND_DISPLAY") && !environmentHas("WAYLAND_SOCKET") &&
        !environmentHas("SDL_VIDEODRIVER"))
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
    // The name it was started under picks the effect: harness_dither runs dither's.
    programName = programNameOfHarness(argv[0]);
    if (argc >= 3 && std::strcmp(argv[1], "--program") == 0) {
        programName = argv[2];
        argv[2] = argv[0];
        argc -= 2;
        argv += 2;
    }
    const EffectProgram* effect = findEffectProgram(programName.c_str());
    if (effect == nullptr) {
        std::fprintf(
            stderr,
            "%s: no program named \"%s\" (the programs are listed in programs/programs.txt; --program <name>)\n",
            argv[0], programName.c_str());
        return 2;
    }
    useEffectProgram(*effect);
    if (argc >= 4 && std::strcmp(argv[1], "capture") == 0) {
        std::vector<unsigned long> ticks;
        for (int i = 3; i < argc; ++i) ticks.push_back(std::strtoul(argv[i], nullptr, 10));
        return captureFrames(argv[2], programName, ticks);
    }
    if (argc >= 4 && std::strcmp(argv[1], "floor-capture") == 0) {
        std::vector<unsigned long> ticks;
        for (int i = 3; i < argc; ++i) ticks.push_back(std::strtoul(argv[i], nullptr, 10));
        return captureFloorFrames(argv[2], programName, ticks);
    }
    if (argc >= 2 && std::strcmp(argv[1], "floor") == 0) {
        const double seconds = argc >= 4 && std::strcmp(argv[2], "--seconds") == 0 ? std::atof(argv[3]) : 10.0;
        return seconds > 0 ? runFloorFrames(programName, seconds) : 2;
    }
    if (argc >= 2 && std::strcmp(argv[1], "profile") == 0) return profile(argc >= 3 ? std::atoi(argv[2]) : 200);
    if (argc >= 2 && std::strcmp(argv[1], "present-ab") == 0)
        return presentAlternately(argc >= 3 ? std::atof(argv[2]) : 20.0, argc >= 4 ? std::atof(argv[3]) : 0.5);
    if (argc >= 2 && std::strcmp(argv[1], "threads") == 0)
        return threads(argc >= 3 ? std::max(1, std::atoi(argv[2])) : 200);
    if (argc >= 2 && std::strcmp(argv[1], "switches") == 0) return switches(argc >= 3 ? std::atoi(argv[2]) : 100);
    if (argc >= 3 && std::strcmp(argv[1], "run") == 0) return longRun(std::max(0, std::atoi(argv[2])));
    if (argc >= 2 && std::strcmp(argv[1], "bench") == 0) {
        double seconds = 5.0;
        int repetitions = 3;
        bool meshOnly = false;
        bool triangleList = false;
        StepSelection without = 0;
        for (int i = 2; i < argc; ++i) {
            if (std::strcmp(argv[i], "--seconds") == 0 && i + 1 < argc)
                seconds = std::atof(argv[++i]);
            else if (std::strcmp(argv[i], "--repetitions") == 0 && i + 1 < argc)
                repetitions = std::atoi(argv[++i]);
            else if (std::strcmp(argv[i], "--mesh-only") == 0)
                meshOnly = true;
            else if (std::strcmp(argv[i], "--triangle-list") == 0)
                triangleList = true;
            else if (std::strcmp(argv[i], "--finish") == 0)
                finishEachFrame = true;
            else if (std::strcmp(argv[i], "--without") == 0 && i + 1 < argc) {
                const char* name = argv[++i];
                for (int step = 0; step < frameStepCount; ++step)
                    if (std::strcmp(frameStepName(static_cast<FrameStep>(step)), name) == 0) without |= 1u << step;
            }
        }
        if (seconds <= 0 || repetitions <= 0) return 2;
        return bench(seconds, repetitions, meshOnly, triangleList, without);
    }
    std::fprintf(stderr,
                 "usage: %s capture <directory> <tick>...\n"
                 "       %s bench [--seconds S] [--repetitions R] [--mesh-only] [--triangle-list] [--finish]\n"
                 "                [--without <step name>]...\n"
                 "       %s profile [frames]\n"
                 "       %s threads [frames]\n"
                 "       %s present-ab [seconds] [block seconds]\n"
                 "       %s switches [count]\n"
                 "       %s run <seconds>\n"
                 "       %s floor [--seconds S]\n"
                 "       %s floor-capture <directory> <tick>...\n"
                 "Run it in the directory that holds data/.\n",
                 argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0], argv[0]);
    return 2;
}

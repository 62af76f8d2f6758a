// Preloaded into a program (LD_PRELOAD) to count the frames it presents and what they cost, seen from outside
// the program: every glXSwapBuffers (looked up through dlsym or glXGetProcAddressARB, which are wrapped here
// to hand out the counting version) records the wall clock, the process's CPU time (all threads, the driver's
// included) and the main thread's CPU time. Meanwhile the mesh draws of each frame are counted, and heap
// allocations made by the executable's own code.
//
// Environment:
//   VANTRY_FRAME_LOG      file that receives the record (written once, under a temporary name, then renamed)
//   VANTRY_FRAME_WARMUP   seconds from the first presented frame before measuring starts (default 2)
//   VANTRY_FRAME_SECONDS  seconds measured (default 5)
//   VANTRY_FRAME_CHECK    1: after the measured frames, the next frames' mesh draws are measured by the
//                         driver (occlusion and primitive queries) before the record is written
// The program keeps running after the record is written; whoever started it ends it.
//
// Record: one line "key value" per summary item (among them the processor time and the times put on a
// processor, while measuring, of the main thread, the driver's rasteriser threads, a presenting thread and
// the others), then one line per measured frame:
//   frame <wall ns> <process CPU ns> <main thread CPU ns> <mesh triangles submitted> <mesh draws>
//         <minor page faults of the process so far>

#ifndef _GNU_SOURCE
#define _GNU_SOURCE
#endif
#include "bench/executable_code.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <dlfcn.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <new>

#include <dirent.h>
#include <fcntl.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

extern "C" void* __libc_malloc(size_t size);
extern "C" void* __libc_calloc(size_t count, size_t size);
extern "C" void* __libc_realloc(void* pointer, size_t size);

namespace {

using DlsymFunction = void* (*)(void*, const char*);
using SwapFunction = void (*)(void*, unsigned long);
using DrawElementsFunction = void (*)(GLenum, GLsizei, GLenum, const void*);
using VertexPointerFunction = void (*)(GLint, GLenum, GLsizei, const void*);

DlsymFunction realDlsym() {
    static DlsymFunction real = reinterpret_cast<DlsymFunction>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.34"));
    if (real == nullptr) real = reinterpret_cast<DlsymFunction>(dlvsym(RTLD_NEXT, "dlsym", "GLIBC_2.2.5"));
    return real;
}

// glXSwapBuffers as the libGL that the program loaded resolves it.
SwapFunction realSwap = nullptr;

uint64_t nanoseconds(clockid_t clock) {
    timespec now{};
    clock_gettime(clock, &now);
    return static_cast<uint64_t>(now.tv_sec) * 1000000000ull + static_cast<uint64_t>(now.tv_nsec);
}

struct Frame {
    uint64_t wall;
    uint64_t processCpu;
    uint64_t threadCpu;
    uint32_t triangles;
    uint32_t draws;
    uint64_t minorFaults;
};

constexpr size_t maxFrames = 1 << 20;
Frame frames[maxFrames];
size_t frameCount = 0;

enum class Phase { waiting, warmUp, measuring, checking, done };
// Set at the swaps, read at the draws, which a presenting thread and the main thread make.
std::atomic<Phase> phase{Phase::waiting};
uint64_t firstSwap = 0;
uint64_t warmUpNs = 2000000000ull;
uint64_t measureNs = 5000000000ull;
bool checkWanted = false;
const char* logPath = nullptr;
// The CPU clock of the thread that loaded the library (the main thread), read at every swap whichever thread
// presents.
clockid_t mainThreadClock = CLOCK_THREAD_CPUTIME_ID;
pthread_t mainThread;
// Measured swaps made by another thread than the main one (a presenting thread): then a frame's draws may be
// counted at the swap before or after its own, and only their sum over the measured frames is exact.
uint32_t otherThreadSwaps = 0;

// What the frame being drawn has submitted so far: its mesh draws in the upper 32 bits, their triangles in
// the lower. A presenting thread takes both at its swap while the main thread may already draw the next
// frame, so a draw adds both in one atomic step and the swap reads and resets both in one: no draw is lost,
// counted twice or split between two frames (a plain increment and a separate read and reset did all three
// now and then under load).
std::atomic<uint64_t> frameSubmitted{0};
constexpr uint64_t oneDraw = 1ull << 32;
const void* vertexArray = nullptr;
uint32_t nullVertexDraws = 0;

// The time the process's threads spent on a processor while measuring, and how often each went to sleep
// and was woken (its voluntary context switches; a thread preempted on a loaded machine is not counted), by
// kind of thread (from /proc/self/task/*/, read at the first and the last measured swap).
enum ThreadGroup { mainGroup, rasteriserGroup, presentGroup, otherGroup, groupCount };
const char* const groupNames[groupCount] = {"main", "rasterisers", "present", "other"};
struct GroupTimes {
    uint64_t runNs[groupCount];
    uint64_t wakeUps[groupCount];
};
GroupTimes groupsAtStart{};
GroupTimes groupsAtEnd{};

bool readSmallFile(const char* path, char* buffer, size_t size) {
    const int file = open(path, O_RDONLY | O_CLOEXEC);
    if (file < 0) return false;
    const ssize_t length = read(file, buffer, size - 1);
    close(file);
    if (length <= 0) return false;
    buffer[length] = '\0';
    return true;
}

GroupTimes readGroupTimes() {
    GroupTimes times{};
    DIR* tasks = opendir("/proc/self/task");
    if (tasks == nullptr) return times;
    const long self = static_cast<long>(getpid());
    while (dirent* entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        char path[320], name[64], stat[128], status[4096];
        std::snprintf(path, sizeof(path), "/proc/self/task/%s/comm", entry->d_name);
        if (!readSmallFile(path, name, sizeof(name))) continue;
        std::snprintf(path, sizeof(path), "/proc/self/task/%s/schedstat", entry->d_name);
        unsigned long long runNs = 0, waitNs = 0, slices = 0;
        if (!readSmallFile(path, stat, sizeof(stat)) ||
            std::sscanf(stat, "%llu %llu %llu", &runNs, &waitNs, &slices) != 3)
            continue;
        std::snprintf(path, sizeof(path), "/proc/self/task/%s/status", entry->d_name);
        static const char wakeUpsField[] = "\nvoluntary_ctxt_switches:";
        const char* field = readSmallFile(path, status, sizeof(status)) ? std::strstr(status, wakeUpsField) : nullptr;
        const unsigned long long wakeUps =
            field != nullptr ? std::strtoull(field + sizeof(wakeUpsField) - 1, nullptr, 10) : 0;
        int group = otherGroup;
        if (std::atol(entry->d_name) == self)
            group = mainGroup;
        else if (std::strncmp(name, "llvmpipe-", 9) == 0)
            group = rasteriserGroup;
        else if (std::strncmp(name, "present", 7) == 0)
            group = presentGroup;
        times.runNs[group] += runNs;
        times.wakeUps[group] += wakeUps;
    }
    closedir(tasks);
    return times;
}

// Heap allocations by the executable's code while measuring.
std::atomic<bool> countingAllocations{false};
std::atomic<uint64_t> executableAllocations{0};
CodeRange executableCode;

// The driver's account of the checked frames' mesh draws.
constexpr int checkedFrames = 3;
int framesChecked = 0;
uint64_t checkedSamples = 0;     // fragments that passed the depth test
uint64_t checkedPrimitives = 0;  // primitives the vertex stage emitted
uint32_t checkedDraws = 0;

inline void noteAllocation(void* caller) {
    if (!countingAllocations.load(std::memory_order_relaxed)) return;
    if (executableCode.contains(caller)) executableAllocations.fetch_add(1, std::memory_order_relaxed);
}

double seconds(const char* name, double fallback) {
    const char* text = std::getenv(name);
    return text != nullptr && *text != '\0' ? std::atof(text) : fallback;
}

__attribute__((constructor)) void configure() {
    logPath = std::getenv("VANTRY_FRAME_LOG");
    warmUpNs = static_cast<uint64_t>(seconds("VANTRY_FRAME_WARMUP", 2.0) * 1e9);
    measureNs = static_cast<uint64_t>(seconds("VANTRY_FRAME_SECONDS", 5.0) * 1e9);
    const char* check = std::getenv("VANTRY_FRAME_CHECK");
    checkWanted = check != nullptr && std::strcmp(check, "1") == 0;
    executableCode = findExecutableCode();
    mainThread = pthread_self();
    clockid_t clock{};
    if (pthread_getcpuclockid(mainThread, &clock) == 0) mainThreadClock = clock;
}

void writeRecord() {
    if (logPath == nullptr) return;
    char temporary[4096];
    std::snprintf(temporary, sizeof(temporary), "%s.partial", logPath);
    FILE* out = std::fopen(temporary, "w");
    if (out == nullptr) return;
    std::fprintf(out, "frames %zu\n", frameCount);
    std::fprintf(out, "executable_allocations %llu\n", static_cast<unsigned long long>(executableAllocations.load()));
    std::fprintf(out, "null_vertex_array_draws %u\n", nullVertexDraws);
    std::fprintf(out, "other_thread_swaps %u\n", otherThreadSwaps);
    std::fprintf(out, "checked_frames %d\n", framesChecked);
    std::fprintf(out, "checked_draws %u\n", checkedDraws);
    std::fprintf(out, "checked_samples_passed %llu\n", static_cast<unsigned long long>(checkedSamples));
    std::fprintf(out, "checked_primitives %llu\n", static_cast<unsigned long long>(checkedPrimitives));
    for (int group = 0; group < groupCount; ++group) {
        std::fprintf(out, "cpu_ns_%s %llu\n", groupNames[group],
                     static_cast<unsigned long long>(groupsAtEnd.runNs[group] - groupsAtStart.runNs[group]));
        std::fprintf(out, "wake_ups_%s %llu\n", groupNames[group],
                     static_cast<unsigned long long>(groupsAtEnd.wakeUps[group] - groupsAtStart.wakeUps[group]));
    }
    for (size_t i = 0; i < frameCount; ++i)
        std::fprintf(out, "frame %llu %llu %llu %u %u %llu\n", static_cast<unsigned long long>(frames[i].wall),
                     static_cast<unsigned long long>(frames[i].processCpu),
                     static_cast<unsigned long long>(frames[i].threadCpu), frames[i].triangles, frames[i].draws,
                     static_cast<unsigned long long>(frames[i].minorFaults));
    std::fclose(out);
    std::rename(temporary, logPath);
}

uint64_t minorFaults() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_minflt);
}

// Called at every presented frame, before the real swap.
void framePresented() {
    const uint64_t now = nanoseconds(CLOCK_MONOTONIC);
    // What was submitted since the last swap belongs to this one.
    const uint64_t submitted = frameSubmitted.exchange(0);
    const auto triangles = static_cast<uint32_t>(submitted & (oneDraw - 1));
    const auto draws = static_cast<uint32_t>(submitted >> 32);
    switch (phase) {
    case Phase::waiting:
        firstSwap = now;
        phase = Phase::warmUp;
        break;
    case Phase::warmUp:
        if (now - firstSwap < warmUpNs) break;
        phase = Phase::measuring;
        countingAllocations = true;
        groupsAtStart = readGroupTimes();
        [[fallthrough]];
    case Phase::measuring:
        if (!pthread_equal(pthread_self(), mainThread)) ++otherThreadSwaps;
        if (frameCount < maxFrames)
            frames[frameCount++] = Frame{
                now,          nanoseconds(CLOCK_PROCESS_CPUTIME_ID), nanoseconds(mainThreadClock), triangles, draws,
                minorFaults()};
        if (now - firstSwap >= warmUpNs + measureNs) {
            countingAllocations = false;
            groupsAtEnd = readGroupTimes();
            if (checkWanted) {
                phase = Phase::checking;
            } else {
                phase = Phase::done;
                writeRecord();
            }
        }
        break;
    case Phase::checking:
        if (++framesChecked >= checkedFrames) {
            phase = Phase::done;
            writeRecord();
        }
        break;
    case Phase::done: break;
    }
}

void countingSwap(void* display, unsigned long drawable) {
    framePresented();
    realSwap(display, drawable);
}

// SDL finds the GLX functions through glXGetProcAddressARB, glmark2 through dlsym: both get the counting swap.
void* substituteSwap(const char* name, void* found) {
    if (found == nullptr || std::strcmp(name, "glXSwapBuffers") != 0) return found;
    realSwap = reinterpret_cast<SwapFunction>(found);
    return reinterpret_cast<void*>(&countingSwap);
}

using GetProcAddressFunction = void* (*)(const unsigned char*);
GetProcAddressFunction realGetProcAddress = nullptr;
void* wrappedGetProcAddress(const unsigned char* name) {
    return substituteSwap(reinterpret_cast<const char*>(name), realGetProcAddress(name));
}

template <typename Function>
Function nextFunction(const char* name) {
    return reinterpret_cast<Function>(realDlsym()(RTLD_NEXT, name));
}

// One mesh draw measured by the driver: fragments that passed and primitives emitted, read at once (the
// checked frames come after the measured ones, so the wait costs nothing that is counted).
void drawChecked(DrawElementsFunction draw, GLenum mode, GLsizei count, GLenum type, const void* indices) {
    using GenQueries = void (*)(GLsizei, GLuint*);
    using QueryTarget = void (*)(GLenum, GLuint);
    using EndQuery = void (*)(GLenum);
    using QueryResult = void (*)(GLuint, GLenum, GLuint64*);
    static auto gen = nextFunction<GenQueries>("glGenQueries");
    static auto del = nextFunction<void (*)(GLsizei, const GLuint*)>("glDeleteQueries");
    static auto begin = nextFunction<QueryTarget>("glBeginQuery");
    static auto end = nextFunction<EndQuery>("glEndQuery");
    static auto result = nextFunction<QueryResult>("glGetQueryObjectui64v");
    if (gen == nullptr || begin == nullptr || end == nullptr || result == nullptr) {
        draw(mode, count, type, indices);
        return;
    }
    GLuint queries[2] = {0, 0};
    gen(2, queries);
    begin(GL_SAMPLES_PASSED, queries[0]);
    begin(GL_PRIMITIVES_GENERATED, queries[1]);
    draw(mode, count, type, indices);
    end(GL_PRIMITIVES_GENERATED);
    end(GL_SAMPLES_PASSED);
    GLuint64 samples = 0, primitives = 0;
    result(queries[0], GL_QUERY_RESULT, &samples);
    result(queries[1], GL_QUERY_RESULT, &primitives);
    if (del != nullptr) del(2, queries);
    checkedSamples += samples;
    checkedPrimitives += primitives;
    ++checkedDraws;
}

}  // namespace

extern "C" {

void* dlsym(void* handle, const char* name) {
    void* found = realDlsym()(handle, name);
    if (found == nullptr) return found;
    if (std::strcmp(name, "glXGetProcAddressARB") == 0 || std::strcmp(name, "glXGetProcAddress") == 0) {
        realGetProcAddress = reinterpret_cast<GetProcAddressFunction>(found);
        return reinterpret_cast<void*>(&wrappedGetProcAddress);
    }
    return substituteSwap(name, found);
}

void glXSwapBuffers(void* display, unsigned long drawable) {
    if (realSwap == nullptr) realSwap = nextFunction<SwapFunction>("glXSwapBuffers");
    countingSwap(display, drawable);
}

// The programs draw their mesh as client arrays with glDrawElements; each draw counts its triangles when it
// has a vertex array to read.
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    static auto real = nextFunction<VertexPointerFunction>("glVertexPointer");
    vertexArray = pointer;
    real(size, type, stride, pointer);
}

void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    static auto real = nextFunction<DrawElementsFunction>("glDrawElements");
    if (vertexArray == nullptr) {
        ++nullVertexDraws;
    } else {
        uint64_t triangles = 0;
        if (mode == GL_TRIANGLE_STRIP && count >= 3)
            triangles = static_cast<uint64_t>(count - 2);
        else if (mode == GL_TRIANGLES)
            triangles = static_cast<uint64_t>(count / 3);
        frameSubmitted.fetch_add(oneDraw + triangles);
    }
    if (phase == Phase::checking)
        drawChecked(real, mode, count, type, indices);
    else
        real(mode, count, type, indices);
}

void* malloc(size_t size) {
    noteAllocation(__builtin_return_address(0));
    return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
    noteAllocation(__builtin_return_address(0));
    return __libc_calloc(count, size);
}
void* realloc(void* pointer, size_t size) {
    noteAllocation(__builtin_return_address(0));
    return __libc_realloc(pointer, size);
}

}  // extern "C"

// Called from the executable's code directly, so the caller seen here is the code that asked.
void* operator new(size_t size) {
    noteAllocation(__builtin_return_address(0));
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}
void* operator new[](size_t size) {
    noteAllocation(__builtin_return_address(0));
    if (void* pointer = __libc_malloc(size == 0 ? 1 : size)) return pointer;
    throw std::bad_alloc();
}

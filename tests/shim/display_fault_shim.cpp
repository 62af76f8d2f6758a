// A preload library that stands between a program and SDL, as a failing display server or driver would: it
// makes one call of window creation, context creation or make-current fail, counts those calls and the
// presented frames, and records every message box the program shows. The program itself is not changed.
//
//     LD_PRELOAD=libvantry_display_fault_shim.so program
//
// Environment:
//   VANTRY_SHIM_FAIL=<function>:<n>  the n-th call (from 1) of that function fails, once; one of
//                                   SDL_CreateWindow, SDL_GL_CreateContext, SDL_GL_MakeCurrent
//   VANTRY_SHIM_HANG=<function>:<n>  the n-th call of that function never returns, as a driver stuck in its
//                                   screen set-up: the calling thread waits for ever (signal handlers still
//                                   run in it); the counts file shows the call first. <n> may be
//                                   "trigger": the first call once the file VANTRY_SHIM_HANG_TRIGGER exists
//   VANTRY_SHIM_COUNTS=<file>        rewritten after every counted call: one "<function> <count>" line each,
//                                   SDL_GL_SwapWindow (the presented frames) included
//   VANTRY_SHIM_COUNT_FRAMES=<n>     the file stops changing at the n-th presented frame, so that it tells how
//                                   many calls the start-up and the first n frames made
//   VANTRY_SHIM_BOXES=<file>         one "<caption>\t<text>" line appended per message box, before it shows
//   VANTRY_SHIM_CRASH=<how>          at the first frame presented after the file VANTRY_SHIM_CRASH_TRIGGER
//                                    appears, the program crashes in a way a signal handler cannot survive:
//                                    xlib-lock  SIGSEGV while Xlib's display lock of every connection the
//                                               process opened itself is held (as when a crash hits during a
//                                               request's wait for its reply)
//                                    double-free  a double free that glibc detects inside free() with the
//                                               arena's lock held, and aborts there; the thread's cache is
//                                               drained first, so that any later allocation needs that lock

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xlibint.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

enum Function { CreateWindow, CreateContext, MakeCurrent, SwapWindow, FunctionCount };
const char* const functionNames[FunctionCount] = {"SDL_CreateWindow", "SDL_GL_CreateContext", "SDL_GL_MakeCurrent",
                                                  "SDL_GL_SwapWindow"};

std::atomic<unsigned> counts[FunctionCount];

struct Settings {
    int failingFunction = -1;
    unsigned failingCall = 0;
    int hangingFunction = -1;
    unsigned hangingCall = 0;
    int countsFile = -1;
    unsigned countedFrames = 0;  // 0: all
    const char* boxesPath = nullptr;
    const char* crash = nullptr;
    const char* crashTrigger = nullptr;
};

// <function>:<n> from the variable, when it is set.
void readCallSetting(const char* variable, int* function, unsigned* call) {
    const char* value = std::getenv(variable);
    if (value == nullptr) return;
    const char* colon = std::strrchr(value, ':');
    for (int f = 0; colon != nullptr && f < FunctionCount; ++f) {
        if (std::strncmp(value, functionNames[f], static_cast<size_t>(colon - value)) == 0 &&
            std::strlen(functionNames[f]) == static_cast<size_t>(colon - value)) {
            *function = f;
            *call = static_cast<unsigned>(std::strtoul(colon + 1, nullptr, 10));
        }
    }
    if (*function < 0) std::fprintf(stderr, "display fault shim: cannot read %s=%s\n", variable, value);
}

const Settings& settings() {
    static const Settings loaded = [] {
        Settings s;
        readCallSetting("VANTRY_SHIM_FAIL", &s.failingFunction, &s.failingCall);
        readCallSetting("VANTRY_SHIM_HANG", &s.hangingFunction, &s.hangingCall);
        if (const char* path = std::getenv("VANTRY_SHIM_COUNTS"))
            s.countsFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (const char* frames = std::getenv("VANTRY_SHIM_COUNT_FRAMES"))
            s.countedFrames = static_cast<unsigned>(std::strtoul(frames, nullptr, 10));
        s.boxesPath = std::getenv("VANTRY_SHIM_BOXES");
        s.crash = std::getenv("VANTRY_SHIM_CRASH");
        s.crashTrigger = std::getenv("VANTRY_SHIM_CRASH_TRIGGER");
        if (s.crash != nullptr && std::strcmp(s.crash, "xlib-lock") != 0 && std::strcmp(s.crash, "double-free") != 0)
            std::fprintf(stderr, "display fault shim: cannot read VANTRY_SHIM_CRASH=%s\n", s.crash);
        return s;
    }();
    return loaded;
}

bool hangTriggered() {
    const char* trigger = std::getenv("VANTRY_SHIM_HANG_TRIGGER");
    struct stat found = {};
    return trigger != nullptr && stat(trigger, &found) == 0;
}

// Counts a call and answers whether it is the one to fail.
bool countAndCheck(Function function) {
    const unsigned call = ++counts[function];
    const Settings& s = settings();
    const unsigned frames = counts[SwapWindow].load();
    const bool counting =
        s.countedFrames == 0 || frames < s.countedFrames || (function == SwapWindow && call == s.countedFrames);
    if (s.countsFile >= 0 && counting) {
        // Fixed-width lines, so that a rewrite at offset 0 always replaces the whole text.
        char text[FunctionCount * 40];
        int length = 0;
        for (int f = 0; f < FunctionCount; ++f)
            length += std::snprintf(text + length, sizeof(text) - static_cast<size_t>(length), "%-22s %10u\n",
                                    functionNames[f], counts[f].load());
        if (pwrite(s.countsFile, text, static_cast<size_t>(length), 0) < 0) {
            // Nothing to be done: the counts are for the observer only.
        }
    }
    if (s.hangingFunction == function && (s.hangingCall == call || (s.hangingCall == 0 && hangTriggered()))) {
        for (;;) pause();
    }
    return s.failingFunction == function && s.failingCall == call;
}

template <typename Pointer>
Pointer next(const char* name) {
    return reinterpret_cast<Pointer>(dlsym(RTLD_NEXT, name));
}

constexpr int maxDisplays = 8;
std::atomic<Display*> displays[maxDisplays];

// Xlib's own display lock (LockDisplay), held as it is while a request waits for its reply. XLockDisplay
// would not do: that lock lets its own thread through.
void crashWithDisplaysLocked() {
    for (std::atomic<Display*>& display : displays)
        if (Display* opened = display.load()) LockDisplay(opened);
    std::raise(SIGSEGV);
}

constexpr int cacheBins = 64;         // glibc's per-thread cache: 64 sizes, 16 bytes apart
constexpr int blocksPerCacheBin = 7;  // and 7 blocks of each
void* drained[cacheBins][blocksPerCacheBin];

void crashInsideFree() {
    // Every size of the thread's cache drained first, so that any allocation made after the abort (by a
    // handler, say) needs the arena's lock, which the failing free holds.
    for (int bin = 0; bin < cacheBins; ++bin)
        for (void*& block : drained[bin]) block = std::malloc(static_cast<size_t>(bin) * 16 + 8);
    // Through a volatile pointer, so that the compiler neither warns about nor removes the frees.
    void (*volatile release)(void*) = std::free;
    void* filling[blocksPerCacheBin];
    for (void*& block : filling) block = std::malloc(1000);
    void* victim = std::malloc(1000);
    void* after = std::malloc(1000);             // keeps the victim from merging into the top of the heap
    for (void* block : filling) release(block);  // the cache for this size is full: frees go to the arena
    release(victim);
    release(victim);
    release(after);
}

// The crash asked for, once its trigger file exists.
void crashWhenTriggered() {
    const Settings& s = settings();
    if (s.crash == nullptr || s.crashTrigger == nullptr) return;
    struct stat trigger = {};
    if (stat(s.crashTrigger, &trigger) != 0) return;
    if (std::strcmp(s.crash, "xlib-lock") == 0) crashWithDisplaysLocked();
    if (std::strcmp(s.crash, "double-free") == 0) crashInsideFree();
}

}  // namespace

extern "C" {

SDL_Window* SDL_CreateWindow(const char* title, int x, int y, int w, int h, Uint32 flags) {
    static const auto real = next<SDL_Window* (*)(const char*, int, int, int, int, Uint32)>("SDL_CreateWindow");
    if (countAndCheck(CreateWindow)) {
        SDL_SetError("display fault shim: window creation refused");
        return nullptr;
    }
    return real(title, x, y, w, h, flags);
}

SDL_GLContext SDL_GL_CreateContext(SDL_Window* window) {
    static const auto real = next<SDL_GLContext (*)(SDL_Window*)>("SDL_GL_CreateContext");
    if (countAndCheck(CreateContext)) {
        SDL_SetError("display fault shim: context creation refused");
        return nullptr;
    }
    return real(window);
}

int SDL_GL_MakeCurrent(SDL_Window* window, SDL_GLContext context) {
    static const auto real = next<int (*)(SDL_Window*, SDL_GLContext)>("SDL_GL_MakeCurrent");
    if (countAndCheck(MakeCurrent)) return SDL_SetError("display fault shim: make-current refused");
    return real(window, context);
}

void SDL_GL_SwapWindow(SDL_Window* window) {
    static const auto real = next<void (*)(SDL_Window*)>("SDL_GL_SwapWindow");
    countAndCheck(SwapWindow);
    crashWhenTriggered();
    real(window);
}

Display* XOpenDisplay(const char* name) {
    static const auto real = next<Display* (*)(const char*)>("XOpenDisplay");
    Display* display = real(name);
    for (std::atomic<Display*>& slot : displays) {
        Display* empty = nullptr;
        if (display == nullptr || slot.compare_exchange_strong(empty, display)) break;
    }
    return display;
}

// A closed connection leaves the list, so that the crash never locks a display that is gone.
int XCloseDisplay(Display* display) {
    static const auto real = next<int (*)(Display*)>("XCloseDisplay");
    for (std::atomic<Display*>& slot : displays) {
        Display* expected = display;
        if (display != nullptr && slot.compare_exchange_strong(expected, nullptr)) break;
    }
    return real(display);
}

int SDL_ShowMessageBox(const SDL_MessageBoxData* box, int* button) {
    static const auto real = next<int (*)(const SDL_MessageBoxData*, int*)>("SDL_ShowMessageBox");
    if (const char* path = settings().boxesPath) {
        if (FILE* log = std::fopen(path, "a")) {
            std::fprintf(log, "%s\t%s\n", box->title != nullptr ? box->title : "",
                         box->message != nullptr ? box->message : "");
            std::fclose(log);
        }
    }
    return real(box, button);
}

}  // extern "C"

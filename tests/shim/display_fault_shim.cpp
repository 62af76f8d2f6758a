// A preload library that stands between a program and SDL, as a failing display server or driver would: it
// makes one call of window creation, context creation or make-current fail, counts those calls and the
// presented frames, and records every message box the program shows. The program itself is not changed.
//
//     LD_PRELOAD=libvantry_display_fault_shim.so program
//
// Environment:
//   VANTRY_SHIM_FAIL=<function>:<n>  the n-th call (from 1) of that function fails, once; one of
//                                   SDL_CreateWindow, SDL_GL_CreateContext, SDL_GL_MakeCurrent
//   VANTRY_SHIM_COUNTS=<file>        rewritten after every counted call: one "<function> <count>" line each,
//                                   SDL_GL_SwapWindow (the presented frames) included
//   VANTRY_SHIM_COUNT_FRAMES=<n>     the file stops changing at the n-th presented frame, so that it tells how
//                                   many calls the start-up and the first n frames made
//   VANTRY_SHIM_BOXES=<file>         one "<caption>\t<text>" line appended per message box, before it shows

#include <SDL.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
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
    int countsFile = -1;
    unsigned countedFrames = 0;  // 0: all
    const char* boxesPath = nullptr;
};

const Settings& settings() {
    static const Settings loaded = [] {
        Settings s;
        if (const char* fail = std::getenv("VANTRY_SHIM_FAIL")) {
            const char* colon = std::strrchr(fail, ':');
            for (int f = 0; colon != nullptr && f < FunctionCount; ++f) {
                if (std::strncmp(fail, functionNames[f], static_cast<size_t>(colon - fail)) == 0 &&
                    std::strlen(functionNames[f]) == static_cast<size_t>(colon - fail)) {
                    s.failingFunction = f;
                    s.failingCall = static_cast<unsigned>(std::strtoul(colon + 1, nullptr, 10));
                }
            }
            if (s.failingFunction < 0)
                std::fprintf(stderr, "display fault shim: cannot read VANTRY_SHIM_FAIL=%s\n", fail);
        }
        if (const char* path = std::getenv("VANTRY_SHIM_COUNTS"))
            s.countsFile = open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (const char* frames = std::getenv("VANTRY_SHIM_COUNT_FRAMES"))
            s.countedFrames = static_cast<unsigned>(std::strtoul(frames, nullptr, 10));
        s.boxesPath = std::getenv("VANTRY_SHIM_BOXES");
        return s;
    }();
    return loaded;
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
    return s.failingFunction == function && s.failingCall == call;
}

template <typename Pointer>
Pointer next(const char* name) {
    return reinterpret_cast<Pointer>(dlsym(RTLD_NEXT, name));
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
    real(window);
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

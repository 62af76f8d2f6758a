// SwapBuffers from a thread of its own. On a driver that rasterises on the processor (Mesa's llvmpipe), a
// swap on the calling thread waits until the window's image is rasterised and then copies it to the X server,
// while the calling thread could already transform the next frame's scene. So a window's SwapBuffers puts a
// fence behind the frame's commands, flushes them and hands the fence to the window's presenting thread,
// which has a context of its own on the window (in the window's share group, so that it can wait for the
// fence): it waits for the fence and swaps. The calling thread goes on at once; it waits for the swap to be
// done only when it next touches the window's back buffer (the window's context made current again, another
// SwapBuffers, a context deleted, the window destroyed). Every frame handed over is presented exactly once,
// in order. That holds for frames that switch contexts, as the effect host's do (scene buffer first, the
// window's context last); a frame drawn in the window's context alone is swapped on the calling thread, as
// its next drawing may follow the swap without a switch. A program that draws into the window right after
// a swap without making its context current, having switched contexts in the frame before, would draw into
// the frame being presented. While a frame is presented, the calling thread uses no context on the window's
// drawable: the next frame's P-buffer contexts are made current on a hidden window of the same format
// (they draw only into their framebuffer objects), as Mesa's state of a drawable is not safe for use from
// two threads at once.

#define GL_GLEXT_PROTOTYPES 1
#include "platform/sdl/handles.h"

#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <pthread.h>

#include <condition_variable>
#include <mutex>
#include <thread>

namespace platform::detail {

struct Presenter {
    SDL_Window* sdlWindow = nullptr;
    SDL_GLContext context = nullptr;
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    GLsync pending = nullptr;  // the frame handed over and not yet presented
    bool presenting = false;   // a frame is handed over or being presented
    bool started = false;      // the thread has made its context current (or failed to)
    bool usable = false;       // the thread's context is current on the window
    bool stopping = false;
};

namespace {

bool presentingThreadsWanted = true;

using GlxMakeCurrent = int (*)(Display*, ::Window, void*);
using GlxGetCurrentContext = void* (*)();
struct PastSdl {
    bool checked = false;   // SDL's contexts were looked at
    bool possible = false;  // they are GLX contexts on SDL's X11 display
    bool stale = false;     // a switch went past SDL since SDL last made a context current
    Display* display = nullptr;
    GlxMakeCurrent makeCurrent = nullptr;
} pastSdl;

::Window xWindowOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return 0;
    return info.info.x11.window;
}

void presentUntilStopped(Presenter* presenter) {
    const bool current = SDL_GL_MakeCurrent(presenter->sdlWindow, presenter->context) == 0;
    std::unique_lock<std::mutex> lock(presenter->mutex);
    presenter->started = true;
    presenter->usable = current;
    presenter->changed.notify_all();
    if (!current) return;
    for (;;) {
        presenter->changed.wait(lock, [presenter] { return presenter->pending != nullptr || presenter->stopping; });
        if (presenter->pending == nullptr) break;
        GLsync frame = presenter->pending;
        lock.unlock();
        // The window's commands were flushed with the fence: waiting needs no flush of this context.
        while (glClientWaitSync(frame, 0, 1000000000ull) == GL_TIMEOUT_EXPIRED) {
        }
        glDeleteSync(frame);
        SDL_GL_SwapWindow(presenter->sdlWindow);
        lock.lock();
        presenter->pending = nullptr;
        presenter->presenting = false;
        presenter->changed.notify_all();
    }
    lock.unlock();
    SDL_GL_MakeCurrent(presenter->sdlWindow, nullptr);
}

void presentFrames(Presenter* presenter) {
    pthread_setname_np(pthread_self(), "present");
    presentUntilStopped(presenter);
    // SDL keeps per-thread state (its current context, its error text) that it frees by itself only for the
    // threads it made.
    SDL_TLSCleanup();
}

VisualID visualOf(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    XWindowAttributes attributes;
    if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 ||
        XGetWindowAttributes(info.info.x11.display, info.info.x11.window, &attributes) == 0 ||
        attributes.visual == nullptr)
        return 0;
    return XVisualIDFromVisual(attributes.visual);
}

// The hidden drawable for the window's P-buffer contexts, made once: an unmapped window of the same visual
// (SDL chooses it from the GL attributes the window was made with, which stay set). The caller's context is
// made current on it once and back on the window, before the presenting thread exists: that shows the
// window's contexts work there, and the GL library registers the drawable while no other thread uses it.
// False where none could be made, or none that the window's contexts can use.
bool havePBufferDrawable(Window* window, Context* current) {
    if (window->pbufferDrawable != nullptr) return true;
    beginCollectingXErrors();
    SDL_Window* drawable = SDL_CreateWindow("", 0, 0, 1, 1, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    const bool refused = endCollectingXErrors(drawable) != 0;
    if (drawable == nullptr) return false;
    const VisualID visual = visualOf(window->sdl);
    bool usable = !refused && visual != 0 && visualOf(drawable) == visual;
    if (usable) {
        beginCollectingXErrors();
        usable = SDL_GL_MakeCurrent(drawable, current->sdl) == 0;
        usable = SDL_GL_MakeCurrent(window->sdl, current->sdl) == 0 && usable;
        usable = endCollectingXErrors(window->sdl) == 0 && usable;
    }
    if (!usable) {
        SDL_DestroyWindow(drawable);
        return false;
    }
    window->pbufferDrawable = drawable;
    return true;
}

// The presenting thread and its context for a window, started on the window's first SwapBuffers. Null
// where there is none (no display connection of SDL's X11 driver, no sync objects, no hidden drawable for
// the P-buffers, or the context could not be made): then the swap is made on the calling thread.
Presenter* presenterFor(Window* window, Context* current) {
    if (window->presenter != nullptr) return window->presenter->usable ? window->presenter : nullptr;
    if (window->presentOnCallingThread) return nullptr;
    window->presentOnCallingThread = true;  // unless the presenter below starts
    syncSdlBinding();  // SDL makes the presenting thread's context in the share group of its current one
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "x11") != 0 || SDL_GL_ExtensionSupported("GL_ARB_sync") == SDL_FALSE)
        return nullptr;
    if (!havePBufferDrawable(window, current)) return nullptr;
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 1);
    SDL_GLContext context = SDL_GL_CreateContext(window->sdl);
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // SDL made the new context current here; the caller's goes back, whatever the outcome.
    const bool restored = SDL_GL_MakeCurrent(window->sdl, current->sdl) == 0;
    if (context == nullptr) return nullptr;
    if (!restored) {
        SDL_GL_DeleteContext(context);
        return nullptr;
    }
    auto* presenter = new Presenter;
    presenter->sdlWindow = window->sdl;
    presenter->context = context;
    presenter->thread = std::thread(presentFrames, presenter);
    std::unique_lock<std::mutex> lock(presenter->mutex);
    presenter->changed.wait(lock, [presenter] { return presenter->started; });
    const bool usable = presenter->usable;
    lock.unlock();
    window->presenter = presenter;
    if (!usable) {
        stopPresenting(window);
        return nullptr;
    }
    window->presentOnCallingThread = false;
    return presenter;
}

}  // namespace

void noteSdlBinding(SDL_GLContext context) {
    pastSdl.stale = false;
    if (pastSdl.checked || context == nullptr) return;
    pastSdl.checked = true;
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver == nullptr || SDL_strcmp(driver, "x11") != 0) return;
    auto getCurrentContext = reinterpret_cast<GlxGetCurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    auto makeCurrent = reinterpret_cast<GlxMakeCurrent>(SDL_GL_GetProcAddress("glXMakeCurrent"));
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (getCurrentContext == nullptr || makeCurrent == nullptr || window == nullptr ||
        !SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11 || getCurrentContext() != context)
        return;
    pastSdl.display = info.info.x11.display;
    pastSdl.makeCurrent = makeCurrent;
    pastSdl.possible = true;
}

bool makeCurrentPastSdl(SDL_Window* drawable, SDL_GLContext context) {
    if (!pastSdl.possible) return false;
    const ::Window xWindow = xWindowOf(drawable);
    if (xWindow == 0 || !pastSdl.makeCurrent(pastSdl.display, xWindow, context)) return false;
    pastSdl.stale = true;
    return true;
}

void syncSdlBinding() {
    if (!pastSdl.stale) return;
    pastSdl.stale = false;
    // SDL answers a request for what it thinks is current at once: GLX is first left with no context, and
    // SDL's record with none, so that the binding below goes through to GLX.
    pastSdl.makeCurrent(pastSdl.display, 0, nullptr);
    SDL_GL_MakeCurrent(nullptr, nullptr);
    const Binding binding = currentBinding();
    if (binding.context == nullptr || binding.deviceContext == nullptr) return;
    Window* window = binding.deviceContext->window;
    SDL_Window* drawable = binding.deviceContext->pbuffer != nullptr && window->pbufferDrawable != nullptr
                               ? window->pbufferDrawable
                               : window->sdl;
    SDL_GL_MakeCurrent(drawable, binding.context->sdl);
}

void finishPresenting(Window* window) {
    Presenter* presenter = window != nullptr ? window->presenter : nullptr;
    if (presenter == nullptr) return;
    std::unique_lock<std::mutex> lock(presenter->mutex);
    presenter->changed.wait(lock, [presenter] { return !presenter->presenting; });
}

void stopPresenting(Window* window) {
    // What follows (a context deleted, a window destroyed) goes through SDL, which reads its record.
    syncSdlBinding();
    Presenter* presenter = window != nullptr ? window->presenter : nullptr;
    if (presenter == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(presenter->mutex);
        presenter->stopping = true;
        presenter->changed.notify_all();
    }
    // The thread presents a frame still handed over before it ends.
    presenter->thread.join();
    SDL_GL_DeleteContext(presenter->context);
    delete presenter;
    window->presenter = nullptr;
    window->presentOnCallingThread = false;
}

bool presentWindow(Window* window) {
    finishPresenting(window);
    Context* current = currentContext();
    // Only a frame that made the window's context current after another one goes to the presenter: the next
    // frame then reaches the window's back buffer through such a switch, which waits for the present. A
    // frame drawn in one context, which may draw into the window right after its swap, is swapped here.
    Presenter* presenter = nullptr;
    if (presentingThreadsWanted && window->switchedToSinceSwap && current != nullptr && !current->forPBuffer &&
        current->window == window && currentDeviceContext() == &window->deviceContext)
        presenter = presenterFor(window, current);
    window->switchedToSinceSwap = false;
    if (presenter == nullptr) {
        syncSdlBinding();
        SDL_GL_SwapWindow(window->sdl);
        return true;
    }
    GLsync frame = glFenceSync(GL_SYNC_GPU_COMMANDS_COMPLETE, 0);
    glFlush();
    if (frame == nullptr) {
        syncSdlBinding();
        SDL_GL_SwapWindow(window->sdl);
        return true;
    }
    std::lock_guard<std::mutex> lock(presenter->mutex);
    presenter->pending = frame;
    presenter->presenting = true;
    presenter->changed.notify_all();
    return true;
}

}  // namespace platform::detail

void platform::waitUntilPresented() { platform::detail::finishPresenting(platform::detail::firstWindow()); }

void platform::usePresentingThread(bool use) {
    platform::detail::presentingThreadsWanted = use;
    if (!use) platform::detail::stopPresenting(platform::detail::firstWindow());
}

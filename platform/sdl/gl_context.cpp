// Rendering contexts on SDL: creation for a window or a P-buffer, activation, deletion and SwapBuffers.
// Contexts made for P-buffers share objects with their window's first context; making one current on its
// P-buffer's device context binds the P-buffer's framebuffer object in it.

#define GL_GLEXT_PROTOTYPES 1
#include "platform/sdl/handles.h"

#include <malloc.h>

namespace platform::detail {
namespace {

// Handles are serial numbers, never reused within a process, so state kept per context elsewhere can never be
// mistaken for a later context's.
constexpr int maxContexts = 32;
struct ContextSlot {
    uintptr_t serial = 0;
    Context* context = nullptr;
};
ContextSlot contexts[maxContexts];
uintptr_t nextSerial = 1;
unsigned nextShareGroup = 1;
Binding current{nullptr, nullptr};

Context* liveContext(HGLRC handle) {
    const auto serial = reinterpret_cast<uintptr_t>(handle);
    if (serial == 0) return nullptr;
    for (const ContextSlot& slot : contexts)
        if (slot.serial == serial) return slot.context;
    return nullptr;
}

}  // namespace

HGLRC handleOfContext(const Context* context) {
    for (const ContextSlot& slot : contexts)
        if (slot.context == context && context != nullptr) return reinterpret_cast<HGLRC>(slot.serial);
    return nullptr;
}

namespace {

HGLRC remember(Context* context) {
    for (ContextSlot& slot : contexts) {
        if (slot.context == nullptr) {
            slot = ContextSlot{nextSerial++, context};
            return reinterpret_cast<HGLRC>(slot.serial);
        }
    }
    return nullptr;
}

void forget(Context* context) {
    for (ContextSlot& slot : contexts)
        if (slot.context == context) slot = ContextSlot{};
}

}  // namespace

Context* currentContext() { return current.context; }

int liveContextCount() {
    int count = 0;
    for (const ContextSlot& slot : contexts) count += slot.context != nullptr ? 1 : 0;
    return count;
}
DeviceContext* currentDeviceContext() { return current.deviceContext; }
Binding currentBinding() { return current; }

bool bindContext(DeviceContext* deviceContext, Context* context) {
    if (context == nullptr) {
        if (current.context != nullptr) {
            glFlush();
            syncSdlBinding();
            SDL_GL_MakeCurrent(nullptr, nullptr);
        }
        current = Binding{nullptr, nullptr};
        return true;
    }
    if (deviceContext == nullptr || liveWindow(reinterpret_cast<HWND>(deviceContext->window)) == nullptr) return false;
    Window* window = deviceContext->window;
    SDL_Window* drawable =
        deviceContext->pbuffer != nullptr && window->pbufferDrawable != nullptr ? window->pbufferDrawable : window->sdl;
    // The window's drawable is used again only once the frame handed to its presenter is shown: a binding
    // that waits for nothing is one on the hidden drawable of the P-buffers.
    if (drawable == window->sdl) finishPresenting(window);
    // The outgoing context's commands reach the driver with the switch itself: glXMakeCurrent flushes the
    // context it replaces (and Mesa's contexts release with a flush), so the next context sees everything
    // drawn into shared textures without a flush of its own here.
    // A switch from one context to another goes past SDL where it can (its round trip to the X server);
    // the first binding, a context bound again and every binding after a failure go through SDL.
    const bool switched =
        current.context != nullptr && current.context != context && makeCurrentPastSdl(drawable, context->sdl);
    if (!switched) {
        syncSdlBinding();
        if (SDL_GL_MakeCurrent(drawable, context->sdl) != 0) {
            current = Binding{nullptr, nullptr};
            return false;
        }
        noteSdlBinding(context->sdl);
    }
    current = Binding{deviceContext, context};
    if (deviceContext->pbuffer != nullptr)
        attachPBufferFramebuffer(context, deviceContext->pbuffer);
    else if (context->framebuffer != 0)
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return true;
}

bool restoreBinding(const Binding& binding) {
    if (binding.context == current.context && binding.deviceContext == current.deviceContext) return true;
    if (binding.context != nullptr && handleOfContext(binding.context) == nullptr) return bindContext(nullptr, nullptr);
    return bindContext(binding.deviceContext, binding.context);
}

Context* shareRoot(Window* window) {
    if (window == nullptr || window->shareGroup == 0) return nullptr;
    for (const ContextSlot& slot : contexts)
        if (slot.context != nullptr && !slot.context->forPBuffer && slot.context->window == window &&
            slot.context->shareGroup == window->shareGroup)
            return slot.context;
    return nullptr;
}

}  // namespace platform::detail

using namespace platform::detail;

namespace {

// A driver that rasterises on the processor allocates and frees several megabytes in every frame (vertex and
// bin storage). Once such a block is freed at the top of the heap, the C library hands the pages back to the
// system, and the next frame faults them in again: a frame whose other work happens to keep the top of the
// heap in use does not pay that, a lighter frame (fewer steps) pays it every time. The heap keeps up to this
// much free memory instead, so that every frame reuses the pages of the one before.
constexpr int keptFreeHeapBytes = 64 * 1024 * 1024;
// Setting the trim threshold also ends the C library's own growth of its mmap threshold, which stays at
// 128 KiB then: every larger block is mapped on allocation and unmapped on release, and a driver whose
// per-frame blocks cross that size faults them in every frame. So blocks up to the largest threshold the
// C library accepts (32 MiB on 64-bit systems) come from the heap too, where the trim threshold keeps them.
constexpr int heapBlockBytes = static_cast<int>(sizeof(long) >= 8 ? 32 * 1024 * 1024 : 512 * 1024);

void keepDriverMemoryBetweenFrames() {
    static bool kept = false;
    if (kept) return;
    kept = true;
    mallopt(M_MMAP_THRESHOLD, heapBlockBytes);
    mallopt(M_TRIM_THRESHOLD, keptFreeHeapBytes);
}

}  // namespace

HGLRC WINAPI wglCreateContext(HDC handle) {
    traceCall("wglCreateContext");
    keepDriverMemoryBetweenFrames();
    if (platform::detail::shouldFail(platform::Step::CreateContext)) return nullptr;
    DeviceContext* deviceContext = liveDeviceContext(handle);
    if (deviceContext == nullptr) return nullptr;
    Window* window = deviceContext->window;
    const bool forPBuffer = deviceContext->pbuffer != nullptr;
    if (!forPBuffer && deviceContext->pixelFormat == 0) return nullptr;  // no pixel format set yet

    const Binding previous = currentBinding();
    Context* root = nullptr;
    if (forPBuffer) {
        root = shareRoot(window);
        if (root == nullptr || !bindContext(&window->deviceContext, root)) {
            restoreBinding(previous);
            return nullptr;
        }
    }
    syncSdlBinding();  // SDL shares the new context with the one its record holds
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, forPBuffer ? 1 : 0);
    beginCollectingXErrors();
    SDL_GLContext created = SDL_GL_CreateContext(window->sdl);
    if (endCollectingXErrors(window->sdl) != 0 && created != nullptr) {
        SDL_GL_DeleteContext(created);  // the server refused part of it: not a context to draw with
        created = nullptr;
    }
    SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
    // SDL makes a new context current; Win32 does not, so what was current before is restored.
    bindContext(nullptr, nullptr);
    if (created == nullptr) {
        restoreBinding(previous);
        return nullptr;
    }
    auto* context = new Context;
    context->sdl = created;
    context->window = window;
    context->forPBuffer = forPBuffer;
    if (forPBuffer) {
        context->shareGroup = root->shareGroup;
    } else {
        context->shareGroup = nextShareGroup++;
        if (shareRoot(window) == nullptr) window->shareGroup = context->shareGroup;
    }
    HGLRC result = remember(context);
    if (result == nullptr) {
        SDL_GL_DeleteContext(created);
        delete context;
    }
    // Win32 leaves the caller's context current; where that cannot be restored the creation fails, rather
    // than return to a caller that would go on drawing into no context.
    if (!restoreBinding(previous) && result != nullptr) {
        forget(context);
        SDL_GL_DeleteContext(created);
        delete context;
        result = nullptr;
    }
    return result;
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
    traceCall("wglDeleteContext");
    if (platform::detail::shouldFail(platform::Step::DeleteContext)) return FALSE;
    Context* context = liveContext(handle);
    if (context == nullptr) return FALSE;
    forgetContextInPBuffers(context);
    stopPresenting(context->window);
    if (currentContext() == context) bindContext(nullptr, nullptr);
    const bool wasRoot = !context->forPBuffer && shareRoot(context->window) == context;
    forget(context);
    SDL_GL_DeleteContext(context->sdl);
    if (wasRoot) context->window->shareGroup = 0;
    delete context;
    return TRUE;
}

BOOL WINAPI wglMakeCurrent(HDC handle, HGLRC contextHandle) {
    if (contextHandle == nullptr) {
        traceCall("wglMakeCurrent none");
        if (platform::detail::shouldFail(platform::Step::MakeCurrentNone)) return FALSE;
        return bindContext(nullptr, nullptr) ? TRUE : FALSE;
    }
    DeviceContext* deviceContext = liveDeviceContext(handle);
    traceCall("wglMakeCurrent", deviceContext != nullptr && deviceContext->pbuffer != nullptr ? "pbuffer" : "window");
    if (platform::detail::shouldFail(platform::Step::MakeCurrent)) return FALSE;
    Context* context = liveContext(contextHandle);
    if (deviceContext == nullptr || context == nullptr) return FALSE;
    if (context->window != deviceContext->window) return FALSE;  // another window's pixel format
    const CallTimer timer(deviceContext->pbuffer != nullptr ? platform::TimedCall::MakeCurrentPBuffer
                                                            : platform::TimedCall::MakeCurrentWindow);
    // The program itself switches to the window's context from another one (presenter.cpp).
    if (deviceContext->pbuffer == nullptr && currentContext() != nullptr && currentContext() != context)
        deviceContext->window->switchedToSinceSwap = true;
    return bindContext(deviceContext, context) ? TRUE : FALSE;
}

HDC WINAPI wglGetCurrentDC(void) { return reinterpret_cast<HDC>(currentDeviceContext()); }

HGLRC WINAPI wglGetCurrentContext(void) { return platform::detail::handleOfContext(currentContext()); }

BOOL WINAPI SwapBuffers(HDC handle) {
    DeviceContext* deviceContext = liveDeviceContext(handle);
    if (deviceContext == nullptr || deviceContext->pbuffer != nullptr) return FALSE;
    const CallTimer timer(platform::TimedCall::SwapBuffers);
    return presentWindow(deviceContext->window) ? TRUE : FALSE;
}

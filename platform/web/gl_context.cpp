// Rendering contexts on the page's one WebGL 2 context: a rendering context is a state record of the OpenGL
// layer. Making a context current on a P-buffer's device context switches to its record and the P-buffer's
// framebuffer; SwapBuffers lets the browser show the frame.

#include "platform/web/handles.h"

#include <emscripten.h>

#include <vector>

// clang-format off
EM_ASYNC_JS(void, pageWaitForFrame, (), { await vantryPage.waitForFrame(); });
// clang-format on

namespace platform::web {
namespace {

struct Context {
    ContextRecord* record = nullptr;
    Context* shareRoot = nullptr;  // the window's first context, whose objects the others share
};

std::vector<Context*> contexts;
Context* current = nullptr;
HDC currentDC = nullptr;

Context* liveContext(HGLRC handle) {
    for (Context* context : contexts)
        if (reinterpret_cast<HGLRC>(context) == handle) return context;
    return nullptr;
}

}  // namespace
}  // namespace platform::web

using namespace platform::web;

HGLRC WINAPI wglCreateContext(HDC deviceContext) {
    if (!liveDeviceContext(deviceContext) || !ensureWebGl()) return nullptr;
    auto* context = new Context;
    // Every context of the page shares its objects with the first one alive: one WebGL context holds them.
    context->shareRoot = contexts.empty() ? context : contexts.front()->shareRoot;
    context->record = createContextRecord(context->shareRoot == context ? nullptr : context->shareRoot->record);
    contexts.push_back(context);
    return reinterpret_cast<HGLRC>(context);
}

BOOL WINAPI wglDeleteContext(HGLRC handle) {
    Context* context = liveContext(handle);
    if (context == nullptr) return FALSE;
    forgetImagesBoundIn(context->record);
    if (current == context) {
        makeRecordCurrent(nullptr, 0, 0, 0, 0);
        current = nullptr;
        currentDC = nullptr;
    }
    for (auto it = contexts.begin(); it != contexts.end(); ++it)
        if (*it == context) {
            contexts.erase(it);
            break;
        }
    // The share root's record owns the shared objects; the others' roots move to the next alive one.
    if (context->shareRoot == context)
        for (Context* other : contexts)
            if (other->shareRoot == context) other->shareRoot = contexts.front();
    destroyContextRecord(context->record);
    delete context;
    return TRUE;
}

BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC handle) {
    if (handle == nullptr) {
        makeRecordCurrent(nullptr, 0, 0, 0, 0);
        current = nullptr;
        currentDC = nullptr;
        return TRUE;
    }
    Context* context = liveContext(handle);
    if (context == nullptr || !liveDeviceContext(deviceContext)) return FALSE;
    PBufferTarget pbuffer;
    if (pbufferTargetOf(deviceContext, pbuffer)) {
        makeRecordCurrent(context->record, pbuffer.framebuffer, pbuffer.colourTexture, pbuffer.width, pbuffer.height);
    } else {
        CanvasWindow* window = liveCanvasWindow(reinterpret_cast<HWND>(deviceContext));
        makeRecordCurrent(context->record, 0, 0, window->width, window->height);
    }
    current = context;
    currentDC = deviceContext;
    return TRUE;
}

HDC WINAPI wglGetCurrentDC(void) { return currentDC; }
HGLRC WINAPI wglGetCurrentContext(void) { return reinterpret_cast<HGLRC>(current); }

// The frame is shown when control returns to the browser: the program's loop yields here until the
// browser's next animation frame.
BOOL WINAPI SwapBuffers(HDC deviceContext) {
    if (deviceContext == nullptr || liveCanvasWindow(reinterpret_cast<HWND>(deviceContext)) == nullptr) return FALSE;
    pageWaitForFrame();
    return TRUE;
}

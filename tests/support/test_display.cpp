/*
 * Gives tests a real OpenGL context in a Win32-style window on an X11 display, and reads pixels
 * and matrices back from it. haveDisplay decides once whether that is possible, and GlTestWindow
 * builds nothing when it is not. The read-back functions work on whichever context is current.
 */
#include "tests/support/test_display.h"

#include "platform/wgl.h"
#include "tests/support/message_boxes.h"

#include <SDL.h>

#include <cstring>

namespace testing_support {
namespace {

LRESULT CALLBACK testWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcA(window, message, wParam, lParam);
}

const char testClass[] = "VantryTestWindowClass";

// Every test program that uses the display refuses the message boxes its tests do not answer.
const bool messageBoxesRefused = (refuseUnansweredMessageBoxes(), true);

}  // namespace

// The answer is kept for the whole process, -1 meaning not asked yet. DISPLAY is checked before
// SDL starts, and the driver name afterwards, since SDL may choose a driver other than X11.
bool haveDisplay() {
    static int answer = -1;
    if (answer < 0) {
        const char* display = SDL_getenv("DISPLAY");
        answer = display != nullptr && display[0] != '\0' && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0 &&
                         std::strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0
                     ? 1
                     : 0;
    }
    return answer == 1;
}

// Compares the first eight characters only, because Mesa adds version details after the name.
bool rendererIsLlvmpipe() {
    const auto* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    // zink names the Vulkan device it runs on after its own name: "zink (llvmpipe ...)" is not llvmpipe.
    return renderer != nullptr && std::strncmp(renderer, "llvmpipe", 8) == 0;
}

// A step that fails ends the construction early. `context` is set only once the new context is
// current, so that member tells whether the window can be drawn to.
GlTestWindow::GlTestWindow(int width, int height) : width(width), height(height) {
    if (!haveDisplay()) return;
    WNDCLASSA windowClass{};
    // The window keeps one device context of its own, so the pixel format set below stays with it.
    windowClass.style = CS_OWNDC;
    windowClass.lpfnWndProc = testWindowProc;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.lpszClassName = testClass;
    RegisterClassA(&windowClass);  // already registered by an earlier window of the same test is fine
    window = CreateWindowExA(0, testClass, "test", WS_POPUP, 0, 0, width, height, nullptr, nullptr,
                             GetModuleHandleA(nullptr), nullptr);
    if (window == nullptr) return;
    deviceContext = GetDC(window);
    PIXELFORMATDESCRIPTOR request{};
    request.nSize = sizeof(request);
    request.nVersion = 1;
    request.dwFlags = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL | PFD_DOUBLEBUFFER;
    request.iPixelType = PFD_TYPE_RGBA;
    request.cColorBits = 32;
    request.cDepthBits = 16;
    const int format = ChoosePixelFormat(deviceContext, &request);
    if (format == 0 || !SetPixelFormat(deviceContext, format, &request)) return;
    HGLRC created = wglCreateContext(deviceContext);
    if (created == nullptr || !wglMakeCurrent(deviceContext, created)) return;
    context = created;
    glViewport(0, 0, width, height);
}

// Undoes the construction in reverse: the context is released before it is deleted, and the device
// context before its window is destroyed.
GlTestWindow::~GlTestWindow() {
    if (context != nullptr) {
        wglMakeCurrent(nullptr, nullptr);
        wglDeleteContext(context);
    }
    if (window != nullptr) {
        ReleaseDC(window, deviceContext);
        DestroyWindow(window);
    }
    UnregisterClassA(testClass, GetModuleHandleA(nullptr));
}

void GlTestWindow::makeCurrent() { wglMakeCurrent(deviceContext, context); }

std::vector<uint8_t> readPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
    // Rows are packed without padding to match the vector's size; an alignment of 8 would stretch
    // a row of three pixels from 12 to 16 bytes. The setting stays in the context afterwards.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glFinish();
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Only queries, so the matrix mode is left alone. OpenGL returns matrices column by column.
MatrixState readMatrices() {
    MatrixState state;
    glGetIntegerv(GL_MATRIX_MODE, &state.mode);
    glGetFloatv(GL_MODELVIEW_MATRIX, state.modelview);
    glGetFloatv(GL_PROJECTION_MATRIX, state.projection);
    return state;
}

}  // namespace testing_support

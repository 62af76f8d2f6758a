// Private to the web backend: what its Win32, WGL and OpenGL files share. The page holds one canvas
// and one WebGL 2 context; every rendering context of the programs is a state record of the OpenGL layer
// (gl/), drawing into the canvas or into a P-buffer's framebuffer object.
#pragma once

#include "platform/wgl.h"

namespace platform::web {

struct ContextRecord;

// The window's drawing surface: the page's canvas, its client size, and whether it covers the screen.
struct CanvasWindow {
    WNDPROC procedure = nullptr;
    int width = 0;
    int height = 0;
    bool fullscreen = false;
};
CanvasWindow* liveCanvasWindow(HWND handle);
HWND canvasWindowHandle();
CanvasWindow* canvasWindow();  // null while there is none
// Delivers a message to the window's procedure at once, as SendMessage does (window.cpp).
LRESULT sendToCanvasWindow(UINT message, WPARAM wParam, LPARAM lParam);

// The registered class of that name; null when there is none (window_class.cpp).
const WNDCLASSA* registeredClass(const char* className);

// The message queue (message_queue.cpp): the page's events appended to it, emptied, a window's messages taken out.
void takePageEvents();
void clearMessageQueue();
void dropMessagesFor(HWND window);

// Full screen (display_mode.cpp): whether the display was switched for the next window (true once per
// switch), and leaving it.
bool takeFullscreenRequest();
void leaveFullscreen();

// Device contexts and P-buffers (wgl_pbuffer.cpp): whether a handle is the window's device context or a live
// P-buffer's; a P-buffer device context's framebuffer, colour texture and size (false for any other handle);
// P-buffer images bound in a record that goes away are bound nowhere any more.
bool liveDeviceContext(HDC deviceContext);
struct PBufferTarget {
    unsigned framebuffer = 0;
    unsigned colourTexture = 0;
    int width = 0;
    int height = 0;
};
bool pbufferTargetOf(HDC deviceContext, PBufferTarget& target);
void forgetImagesBoundIn(ContextRecord* record);
// The WGL extensions' functions by name; null for another name.
PROC wglExtensionFunction(const char* name);

// Creates the page's WebGL 2 context once; false when the browser offers none (the page says so).
bool ensureWebGl();

// The OpenGL layer's state records.
ContextRecord* createContextRecord(ContextRecord* shareRoot);
void destroyContextRecord(ContextRecord* record);
// Makes `record` current, drawing into `framebuffer` (0: the canvas; else a P-buffer's, whose colour texture
// is `colourTexture`) of the given size; null: none.
void makeRecordCurrent(ContextRecord* record, unsigned framebuffer, unsigned colourTexture, int width, int height);
ContextRecord* currentRecord();
// A P-buffer's colour image and depth buffer as a framebuffer object; false when WebGL refuses it.
struct RenderTarget {
    unsigned framebuffer = 0;
    unsigned colourTexture = 0;
    unsigned depthBuffer = 0;
};
bool createRenderTarget(int width, int height, RenderTarget& target);
void destroyRenderTarget(RenderTarget& target);
// Binds a P-buffer's image in place of the texture object bound to the current record's active unit;
// returns the texture name it was bound in place of (0: none could be). The release undoes it.
unsigned bindImageInPlace(unsigned colourTexture);
void releaseImageInPlace(unsigned textureName, unsigned colourTexture);

// OpenGL extension functions that wglGetProcAddress hands out.
PROC glExtensionFunction(const char* name);

}  // namespace platform::web

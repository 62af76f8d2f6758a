// Pixel formats of the window's device context: the canvas offers one, number 1: RGBA8 with a 24-bit depth
// and an 8-bit stencil buffer, double-buffered.

#include "platform/web/handles.h"

int WINAPI ChoosePixelFormat(HDC deviceContext, const PIXELFORMATDESCRIPTOR* request) {
    if (deviceContext == nullptr || request == nullptr) return 0;
    if (request->cColorBits > 32 || request->cDepthBits > 24 || request->cStencilBits > 8) return 0;
    return 1;
}

BOOL WINAPI SetPixelFormat(HDC deviceContext, int format, const PIXELFORMATDESCRIPTOR*) {
    return deviceContext != nullptr && format == 1;
}

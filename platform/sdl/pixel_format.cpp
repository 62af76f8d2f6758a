// Pixel formats of a window's device context. Each window offers one format, number 1, fixed when its SDL
// window was made: RGB 8 bits each, depth 24, stencil 8, double-buffered. A request is granted when that
// format gives at least what it asks for, alpha aside: a window shows no alpha, and a request for some is
// met by a format without it, as by many of Windows' own.

#include "platform/sdl/handles.h"

#include <string>

using namespace platform::detail;

namespace {

DeviceContext* windowDeviceContext(HDC handle) {
    DeviceContext* deviceContext = liveDeviceContext(handle);
    return deviceContext != nullptr && deviceContext->pbuffer == nullptr ? deviceContext : nullptr;
}

bool grants(const PIXELFORMATDESCRIPTOR& request) {
    const DWORD needed = PFD_DRAW_TO_WINDOW | PFD_SUPPORT_OPENGL;
    if ((request.dwFlags & needed) != needed) return false;
    if (request.iPixelType != PFD_TYPE_RGBA || request.iLayerType != PFD_MAIN_PLANE) return false;
    return request.cColorBits <= 32 && request.cAlphaBits <= 8 && request.cDepthBits <= 24 &&
           request.cStencilBits <= 8 && request.cAccumBits == 0 && request.cAuxBuffers == 0;
}

}  // namespace

int WINAPI ChoosePixelFormat(HDC handle, const PIXELFORMATDESCRIPTOR* request) {
    traceCall("ChoosePixelFormat", request != nullptr ? std::to_string(request->cColorBits).c_str() : "(null)");
    if (shouldFail(platform::Step::ChoosePixelFormat)) return 0;
    if (windowDeviceContext(handle) == nullptr || request == nullptr) return 0;
    if (request->nSize != sizeof(PIXELFORMATDESCRIPTOR) || request->nVersion != 1) return 0;
    return grants(*request) ? 1 : 0;
}

BOOL WINAPI SetPixelFormat(HDC handle, int format, const PIXELFORMATDESCRIPTOR*) {
    traceCall("SetPixelFormat");
    if (shouldFail(platform::Step::SetPixelFormat)) return FALSE;
    DeviceContext* deviceContext = windowDeviceContext(handle);
    if (deviceContext == nullptr || format != 1) return FALSE;
    if (deviceContext->pixelFormat != 0 && deviceContext->pixelFormat != format) return FALSE;
    deviceContext->pixelFormat = format;
    return TRUE;
}

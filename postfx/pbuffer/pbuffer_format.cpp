// A P-buffer without alpha comes first because of Mesa's software renderer on X (llvmpipe, which Wine 8 draws
// with where there is no GPU driver): a P-buffer with more colour bits than the X screen's depth cannot be
// drawn into there. On the usual 24-bit screen the first drawing into an RGBA8 P-buffer ends the process with
// an X error (BadMatch from X_ShmPutImage) that no WGL call reports beforehand; an RGB8 P-buffer works on 24-
// and 32-bit screens alike. Drivers that bind only RGBA images keep the RGBA8 format.

#include "postfx/pbuffer/pbuffer_format.h"

#include "postfx/gl/gl_extensions.h"

namespace {

// How many of the offered formats are looked at for one without alpha.
constexpr UINT candidateCount = 64;

bool withoutAlpha(HDC windowDC, int format) {
    const int attribute = WGL_ALPHA_BITS_ARB;
    int alphaBits = -1;
    return glExtensions.wglGetPixelFormatAttribivARB(windowDC, format, 0, 1, &attribute, &alphaBits) != FALSE &&
           alphaBits == 0;
}

int colourOnlyFormat(HDC windowDC) {
    const GlExtensions& wgl = glExtensions;
    if (wgl.wglChoosePixelFormatARB == nullptr || wgl.wglGetPixelFormatAttribivARB == nullptr) return 0;
    const int attributes[] = {
        WGL_SUPPORT_OPENGL_ARB,
        1,
        WGL_DRAW_TO_PBUFFER_ARB,
        1,
        WGL_BIND_TO_TEXTURE_RGB_ARB,
        1,
        WGL_RED_BITS_ARB,
        8,
        WGL_GREEN_BITS_ARB,
        8,
        WGL_BLUE_BITS_ARB,
        8,
        WGL_DEPTH_BITS_ARB,
        16,
        WGL_DOUBLE_BUFFER_ARB,
        0,
        0,
    };
    int formats[candidateCount] = {};
    UINT count = 0;
    wgl.wglChoosePixelFormatARB(windowDC, attributes, nullptr, candidateCount, formats, &count);
    for (UINT i = 0; i < count && i < candidateCount; ++i)
        if (withoutAlpha(windowDC, formats[i])) return formats[i];
    return 0;
}

// Only the count decides, not the function's result.
bool rgbaFormat(HDC windowDC, int* format) {
    const GlExtensions& wgl = glExtensions;
    if (wgl.wglChoosePixelFormatARB == nullptr) return false;
    const int attributes[] = {
        WGL_SUPPORT_OPENGL_ARB,
        1,
        WGL_DRAW_TO_PBUFFER_ARB,
        1,
        WGL_BIND_TO_TEXTURE_RGBA_ARB,
        1,
        WGL_RED_BITS_ARB,
        8,
        WGL_GREEN_BITS_ARB,
        8,
        WGL_BLUE_BITS_ARB,
        8,
        WGL_ALPHA_BITS_ARB,
        8,
        WGL_DEPTH_BITS_ARB,
        16,
        WGL_DOUBLE_BUFFER_ARB,
        0,
        0,
    };
    UINT count = 0;
    wgl.wglChoosePixelFormatARB(windowDC, attributes, nullptr, 1, format, &count);
    return count != 0;
}

}  // namespace

PBufferFormat choosePBufferFormat(HDC windowDC) {
    const int colourOnly = colourOnlyFormat(windowDC);
    if (colourOnly != 0) return {true, colourOnly, WGL_TEXTURE_RGB_ARB};
    int rgba = 0;
    const bool found = rgbaFormat(windowDC, &rgba);
    return {found, rgba, WGL_TEXTURE_RGBA_ARB};
}

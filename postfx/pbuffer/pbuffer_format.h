// The pixel format of a P-buffer among the formats of a window's device context, and how its image is bound.
#pragma once

#include "platform/wgl.h"

struct PBufferFormat {
    bool found;         // false when no format fits
    int index;          // the pixel format
    int textureFormat;  // WGL_TEXTURE_RGB_ARB or WGL_TEXTURE_RGBA_ARB, for wglCreatePbufferARB
};

// Tries, in this order:
//  1. a format with 8 bits of red, green and blue and no alpha, bound as an RGB texture: the first one
//     without alpha bits among those wglChoosePixelFormatARB offers for that request;
//  2. the format with 8 bits of each of red, green, blue and alpha, bound as an RGBA texture.
// Both are single-buffered with at least 16 bits of depth. The effects read only the colour of a P-buffer's
// image, so both give the same pictures.
PBufferFormat choosePBufferFormat(HDC windowDC);

// The subset of WGL that the programs call, and the WGL extensions they look up at run time
// (WGL_ARB_extensions_string, WGL_ARB_pixel_format, WGL_ARB_pbuffer, WGL_ARB_render_texture,
// WGL_NV_vertex_array_range): the API every backend implements. A Windows build takes the system's
// <windows.h> and <GL/wglext.h>; every other backend (sdl, web) builds against the declarations here and
// defines them. Values are those the extension specifications publish.
#pragma once

#include "platform/opengl.h"
#include "platform/win32.h"

#ifdef _WIN32

#include <GL/wglext.h>

#else

// This type carries no arguments or result, so a pointer from wglGetProcAddress must be cast to
// the function's real type, such as a PFN type below, before it is called.
typedef void(WINAPI* PROC)(void);

// Left incomplete like the handles of win32.h, so that passing an HDC or HGLRC as a P-buffer does
// not compile.
struct HPBUFFERARB__;
typedef struct HPBUFFERARB__* HPBUFFERARB;

HGLRC WINAPI wglCreateContext(HDC deviceContext);
BOOL WINAPI wglDeleteContext(HGLRC renderContext);
// A thread has one current context at most, so code that switches to a P-buffer first keeps the
// results of wglGetCurrentDC and wglGetCurrentContext to switch back.
BOOL WINAPI wglMakeCurrent(HDC deviceContext, HGLRC renderContext);
HDC WINAPI wglGetCurrentDC(void);
HGLRC WINAPI wglGetCurrentContext(void);
PROC WINAPI wglGetProcAddress(LPCSTR name);

// WGL_ARB_pixel_format
#define WGL_DRAW_TO_WINDOW_ARB 0x2001
#define WGL_SUPPORT_OPENGL_ARB 0x2010
#define WGL_DOUBLE_BUFFER_ARB 0x2011
#define WGL_PIXEL_TYPE_ARB 0x2013
#define WGL_COLOR_BITS_ARB 0x2014
#define WGL_RED_BITS_ARB 0x2015
#define WGL_GREEN_BITS_ARB 0x2017
#define WGL_BLUE_BITS_ARB 0x2019
#define WGL_ALPHA_BITS_ARB 0x201B
#define WGL_DEPTH_BITS_ARB 0x2022
#define WGL_STENCIL_BITS_ARB 0x2023
// A value for WGL_PIXEL_TYPE_ARB, not an attribute of its own.
#define WGL_TYPE_RGBA_ARB 0x202B
// WGL_ARB_pbuffer
#define WGL_DRAW_TO_PBUFFER_ARB 0x202D
#define WGL_MAX_PBUFFER_PIXELS_ARB 0x202E
#define WGL_MAX_PBUFFER_WIDTH_ARB 0x202F
#define WGL_MAX_PBUFFER_HEIGHT_ARB 0x2030
// Lets creation settle for a smaller P-buffer than requested, so the real size has to be queried
// with the next two.
#define WGL_PBUFFER_LARGEST_ARB 0x2033
#define WGL_PBUFFER_WIDTH_ARB 0x2034
#define WGL_PBUFFER_HEIGHT_ARB 0x2035
// Queried, not requested: nonzero means a display mode change took the contents, and the P-buffer
// must be destroyed and created again.
#define WGL_PBUFFER_LOST_ARB 0x2036
// WGL_ARB_render_texture
#define WGL_BIND_TO_TEXTURE_RGB_ARB 0x2070
#define WGL_BIND_TO_TEXTURE_RGBA_ARB 0x2071
#define WGL_TEXTURE_FORMAT_ARB 0x2072
#define WGL_TEXTURE_TARGET_ARB 0x2073
#define WGL_MIPMAP_TEXTURE_ARB 0x2074
#define WGL_TEXTURE_RGB_ARB 0x2075
#define WGL_TEXTURE_RGBA_ARB 0x2076
#define WGL_NO_TEXTURE_ARB 0x2077
#define WGL_TEXTURE_2D_ARB 0x207A
#define WGL_MIPMAP_LEVEL_ARB 0x207B
#define WGL_FRONT_LEFT_ARB 0x2083

typedef const char*(WINAPI* PFNWGLGETEXTENSIONSSTRINGARBPROC)(HDC deviceContext);
typedef BOOL(WINAPI* PFNWGLGETPIXELFORMATATTRIBIVARBPROC)(HDC deviceContext, int pixelFormat, int layerPlane,
                                                          UINT attributeCount, const int* attributes, int* values);
typedef BOOL(WINAPI* PFNWGLGETPIXELFORMATATTRIBFVARBPROC)(HDC deviceContext, int pixelFormat, int layerPlane,
                                                          UINT attributeCount, const int* attributes, float* values);
// Lists are attribute and value pairs closed by 0: {WGL_DEPTH_BITS_ARB, 24, 0} asks for at least
// 24 depth bits. Finding no match still returns TRUE with a count of 0, so check both.
typedef BOOL(WINAPI* PFNWGLCHOOSEPIXELFORMATARBPROC)(HDC deviceContext, const int* integerAttributes,
                                                     const float* floatAttributes, UINT maxFormats, int* formats,
                                                     UINT* formatCount);
typedef HPBUFFERARB(WINAPI* PFNWGLCREATEPBUFFERARBPROC)(HDC deviceContext, int pixelFormat, int width, int height,
                                                        const int* attributes);
typedef HDC(WINAPI* PFNWGLGETPBUFFERDCARBPROC)(HPBUFFERARB pbuffer);
// Takes back the DC from wglGetPbufferDCARB, before the P-buffer is destroyed; ReleaseDC is for
// window DCs.
typedef int(WINAPI* PFNWGLRELEASEPBUFFERDCARBPROC)(HPBUFFERARB pbuffer, HDC deviceContext);
typedef BOOL(WINAPI* PFNWGLDESTROYPBUFFERARBPROC)(HPBUFFERARB pbuffer);
typedef BOOL(WINAPI* PFNWGLQUERYPBUFFERARBPROC)(HPBUFFERARB pbuffer, int attribute, int* value);
typedef BOOL(WINAPI* PFNWGLBINDTEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
// Must come before the P-buffer is drawn into again, since a bound colour buffer belongs to the
// texture.
typedef BOOL(WINAPI* PFNWGLRELEASETEXIMAGEARBPROC)(HPBUFFERARB pbuffer, int buffer);
typedef BOOL(WINAPI* PFNWGLSETPBUFFERATTRIBARBPROC)(HPBUFFERARB pbuffer, const int* attributes);
// WGL_NV_vertex_array_range
typedef void*(WINAPI* PFNWGLALLOCATEMEMORYNVPROC)(GLsizei size, GLfloat readFrequency, GLfloat writeFrequency,
                                                  GLfloat priority);
// Accepts only memory from wglAllocateMemoryNV, not from the C allocator.
typedef void(WINAPI* PFNWGLFREEMEMORYNVPROC)(void* pointer);

#endif  // _WIN32

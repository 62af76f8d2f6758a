// wglGetProcAddress: the WGL extensions' functions from this backend's own table (wgl_pbuffer.cpp), OpenGL's
// from the OpenGL layer; nothing without a current context.

#include "platform/web/handles.h"

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    if (name == nullptr || wglGetCurrentContext() == nullptr) return nullptr;
    if (PROC function = platform::web::wglExtensionFunction(name)) return function;
    return platform::web::glExtensionFunction(name);
}

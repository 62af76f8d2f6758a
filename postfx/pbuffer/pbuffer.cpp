// P-buffer render target on WGL_ARB_pixel_format, WGL_ARB_pbuffer and WGL_ARB_render_texture.

#include "postfx/pbuffer/pbuffer.h"

#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer_format.h"

namespace {
const PBufferRealisation* realisationInUse = nullptr;
void report(const char* text) { MessageBoxA(nullptr, text, "Vantry", MB_OK); }
}  // namespace

// Only the pointer is stored, and each buffer copies it, so the realisation must outlive the
// buffers made with it: their destructors still call it.
void usePBufferRealisation(const PBufferRealisation* realisation) { realisationInUse = realisation; }

// On the WGL path valid turns 1 only at the very end, once the size is confirmed. Each early
// return leaves what was made so far in the members, for the destructor to release.
PBuffer::PBuffer(int width, int height, HDC windowDC)
    : handle(nullptr), deviceContext(nullptr), renderContext(nullptr), width(width), height(height), textureName(0),
      valid(0), realisation(realisationInUse) {
    if (realisation != nullptr) {
        realisation->create(*this);
        return;
    }
    // The texture name lives in the context current now (the window's); a failed buffer still has one.
    glGenTextures(1, &textureName);
    glBindTexture(GL_TEXTURE_2D, textureName);
    // Null pixels reserve storage without an upload.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, width, height, 0, GL_RGB, GL_FLOAT, nullptr);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The default minifying filter expects mipmaps; with only level 0 defined here, the texture
    // would be incomplete and could not be sampled.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);

    const GlExtensions& wgl = glExtensions;
    const PBufferFormat format = choosePBufferFormat(windowDC);
    if (!format.found) {
        report("Kein passendes Pixel Format gefunden !");
        return;
    }

    if (wgl.wglCreatePbufferARB == nullptr || wgl.wglGetPbufferDCARB == nullptr || wgl.wglQueryPbufferARB == nullptr) {
        report("P-Buffer konnte nicht angelegt werden !");
        return;
    }
    // Name and value pairs, closed by a single 0. The texture format comes from the choice above,
    // because it must be one that the pixel format can bind.
    const int bufferAttributes[] = {
        WGL_TEXTURE_FORMAT_ARB,
        format.textureFormat,
        WGL_TEXTURE_TARGET_ARB,
        WGL_TEXTURE_2D_ARB,
        WGL_MIPMAP_TEXTURE_ARB,
        1,
        0,
    };
    handle = wgl.wglCreatePbufferARB(windowDC, format.index, width, height, bufferAttributes);
    if (handle == nullptr) {
        report("P-Buffer konnte nicht angelegt werden !");
        return;
    }

    // A buffer without its own device context or context cannot be drawn into: it is not created.
    deviceContext = wgl.wglGetPbufferDCARB(handle);
    // The new context shares no objects with the window's and starts with default GL state, so
    // whatever drawing needs must be set up in it separately.
    if (deviceContext != nullptr) renderContext = wglCreateContext(deviceContext);
    if (deviceContext == nullptr || renderContext == nullptr) {
        report("P-Buffer konnte nicht angelegt werden !");
        return;
    }

    int actualWidth = 0;
    int actualHeight = 0;
    const bool widthKnown = wgl.wglQueryPbufferARB(handle, WGL_PBUFFER_WIDTH_ARB, &actualWidth) != FALSE;
    const bool heightKnown = wgl.wglQueryPbufferARB(handle, WGL_PBUFFER_HEIGHT_ARB, &actualHeight) != FALSE;
    // A failed query counts like a wrong size: asked for 512 x 512 and given 512 x 256, the buffer
    // stays invalid although its handle and context exist.
    if (widthKnown && heightKnown && actualWidth == width && actualHeight == height) {
        valid = 1;
        return;
    }
    report("Größe des P-Buffers entspricht nicht der gewünschten !");
}

PBuffer::~PBuffer() {
    if (realisation != nullptr) {
        // Unlike the other calls of a realisation, destroy also runs for a buffer that never
        // became valid, so it must cope with a half-made one.
        realisation->destroy(*this);
        return;
    }
    // The order runs from the user to the used: image, context, device context, buffer. After a
    // failed construction this call returns false at once, and the checks below pick out what
    // exists.
    releaseImage();
    if (renderContext != nullptr) wglDeleteContext(renderContext);
    if (handle != nullptr && deviceContext != nullptr && glExtensions.wglReleasePbufferDCARB != nullptr)
        glExtensions.wglReleasePbufferDCARB(handle, deviceContext);
    if (handle != nullptr && glExtensions.wglDestroyPbufferARB != nullptr) glExtensions.wglDestroyPbufferARB(handle);
}

bool PBuffer::makeCurrent() {
    // wglMakeCurrent with a null context would succeed and leave no context current.
    if (realisation != nullptr) return valid && realisation->makeCurrent(*this);
    if (!valid || renderContext == nullptr) return false;
    return wglMakeCurrent(deviceContext, renderContext) != FALSE;
}

bool PBuffer::bindImage() {
    if (realisation != nullptr) return valid && realisation->bindImage(*this);
    if (!valid || glExtensions.wglBindTexImageARB == nullptr) return false;
    // The front buffer is named because the pixel formats are requested without double buffering,
    // so drawing lands there. The image must be released again before the buffer is next drawn
    // into.
    return glExtensions.wglBindTexImageARB(handle, WGL_FRONT_LEFT_ARB) != FALSE;
}

bool PBuffer::releaseImage() {
    if (realisation != nullptr) return valid && realisation->releaseImage(*this);
    if (!valid || glExtensions.wglReleaseTexImageARB == nullptr) return false;
    return glExtensions.wglReleaseTexImageARB(handle, WGL_FRONT_LEFT_ARB) != FALSE;
}

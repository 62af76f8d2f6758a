// An off-screen colour and depth buffer with an OpenGL context of its own, whose colour buffer is bound
// directly as the image of a 2D texture in another context (render to texture, no copy).
#pragma once

#include "platform/wgl.h"

class PBuffer {
public:
    // Makes the texture name in the current context, then the buffer of exactly width x height on the pixel
    // formats of windowDC. Always yields an object; on failure one message box was shown and valid is 0.
    PBuffer(int width, int height, HDC windowDC);
    // Releases a bound image, then the context, the device context and the buffer, each only if it exists.
    ~PBuffer();
    PBuffer(const PBuffer&) = delete;
    PBuffer& operator=(const PBuffer&) = delete;

    // Makes the buffer's own context current. False without any call when the buffer is not valid.
    bool makeCurrent();
    // Binds the colour buffer to the texture object bound to GL_TEXTURE_2D on the active unit of the
    // current context. False without any call when the buffer is not valid.
    bool bindImage();
    // Gives the colour buffer back to the buffer. False without any call when the buffer is not valid.
    bool releaseImage();

    HPBUFFERARB handle;
    HDC deviceContext;
    HGLRC renderContext;
    int width;
    int height;
    GLuint textureName;
    int valid;
};

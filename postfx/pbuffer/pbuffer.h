// An off-screen colour and depth buffer with an OpenGL context of its own, whose colour buffer is bound
// directly as the image of a 2D texture in another context (render to texture, no copy).
#pragma once

#include "platform/wgl.h"

class PBuffer;

// Where P-buffers come from: WGL's, unless a realisation was handed over. The benchmark's floor frame, which
// runs every context's steps in the window's one context, hands over one of framebuffer objects there.
struct PBufferRealisation {
    // Makes the buffer of buffer.width x buffer.height and its textureName; sets valid on success.
    void (*create)(PBuffer& buffer);
    void (*destroy)(PBuffer& buffer);
    bool (*makeCurrent)(PBuffer& buffer);
    bool (*bindImage)(PBuffer& buffer);
    bool (*releaseImage)(PBuffer& buffer);
};

// The realisation of the buffers made from now on (null: WGL's); each buffer keeps the one it was made with.
void usePBufferRealisation(const PBufferRealisation* realisation);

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
    const PBufferRealisation* realisation;  // null: WGL's
};

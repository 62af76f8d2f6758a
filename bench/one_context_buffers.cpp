// Lets several GL contexts live inside one by swapping saved state and framebuffers. A new buffer
// takes one of a fixed set of slots, gets its own GL objects and starts from a copy of freshState,
// which beginOneContextBuffers has to fill first. Switches go through makeCurrent: current names
// the slot whose state is live in GL, while the other slots keep theirs saved. A slot is left
// before it is cleared, because current must not point at a cleared one.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/one_context_buffers.h"

#include "bench/context_state.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/shell/app_window.h"

#include <cstdio>

namespace {

// One of the program's contexts: the framebuffer it draws into (0: the window's) and, while another is
// current, the state it holds.
struct Drawable {
    const PBuffer* buffer = nullptr;
    GLuint framebuffer = 0;
    GLuint depth = 0;
    ContextState state;
};

constexpr int maxBuffers = 8;
Drawable window;
// A slot is free while its buffer is null. current may point into this array, so the slots must
// stay where they are.
Drawable buffers[maxBuffers];
Drawable* current = &window;
// What a new context holds, read from one.
ContextState freshState;
// The state just read from the context left aside; kept to reuse its storage.
ContextState now;

// Counts the halvings of the longer side down to 1, plus the base level: 512 x 256 takes nine
// halvings and so gives 10 levels, 1 x 1 gives 1.
GLint mipLevels(int width, int height) {
    GLint levels = 1;
    for (int side = width > height ? width : height; side > 1; side >>= 1) ++levels;
    return levels;
}

// Buffers are told apart by address, so a PBuffer must not be moved or copied elsewhere between
// create and destroy.
Drawable* drawableOf(const PBuffer& buffer) {
    for (Drawable& drawable : buffers)
        if (drawable.buffer == &buffer) return &drawable;
    return nullptr;
}

void makeCurrent(Drawable& next) {
    // The saved state of the current slot is out of date while it is current; applying it would
    // undo what was set since.
    if (&next == current) return;
    readContextState(now);
    applyContextState(next.state, now);
    // The swap has to follow applyContextState, which still needs now as the state GL holds;
    // afterwards now only keeps the old storage for the next switch.
    current->state.swap(now);
    glBindFramebuffer(GL_FRAMEBUFFER, next.framebuffer);
    current = &next;
}

void create(PBuffer& buffer) {
    Drawable* drawable = drawableOf(buffer);
    for (Drawable& candidate : buffers)
        if (drawable == nullptr && candidate.buffer == nullptr) drawable = &candidate;
    if (drawable == nullptr) {
        std::fprintf(stderr, "floor frame: more than %d P-buffers at once\n", maxBuffers);
        return;
    }
    // As a P-buffer's texture name, in the context current now.
    glGenTextures(1, &buffer.textureName);
    glBindTexture(GL_TEXTURE_2D, buffer.textureName);
    glTexStorage2D(GL_TEXTURE_2D, mipLevels(buffer.width, buffer.height), GL_RGBA8, buffer.width, buffer.height);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    // The renderbuffer binding belongs to the context current now, so it is put back once the
    // depth buffer has its storage.
    GLint renderbuffer = 0;
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
    glGenRenderbuffers(1, &drawable->depth);
    glBindRenderbuffer(GL_RENDERBUFFER, drawable->depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, buffer.width, buffer.height);
    glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
    glGenFramebuffers(1, &drawable->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, drawable->framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, buffer.textureName, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, drawable->depth);
    // Draw and read buffer are part of the framebuffer object, so setting them once here lasts
    // through later switches.
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    const bool complete = glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    glBindFramebuffer(GL_FRAMEBUFFER, current->framebuffer);
    drawable->buffer = &buffer;
    // freshState was read on the window, so the copy still has to be given this buffer's size.
    drawable->state = freshState;
    setDrawableSize(drawable->state, buffer.width, buffer.height);
    // The slot is already filled in at this point, so destroy can find and delete the objects of a
    // refused buffer too.
    if (!complete) {
        std::fprintf(stderr, "floor frame: the driver refused a %d x %d framebuffer object\n", buffer.width,
                     buffer.height);
        return;
    }
    buffer.valid = 1;
}

void destroy(PBuffer& buffer) {
    Drawable* drawable = drawableOf(buffer);
    if (drawable == nullptr) return;
    if (drawable == current) makeWindowCurrentInOneContext();
    glDeleteFramebuffers(1, &drawable->framebuffer);
    glDeleteRenderbuffers(1, &drawable->depth);
    glDeleteTextures(1, &buffer.textureName);
    *drawable = Drawable{};
}

bool makeBufferCurrent(PBuffer& buffer) {
    Drawable* drawable = drawableOf(buffer);
    if (drawable == nullptr) return false;
    makeCurrent(*drawable);
    return true;
}

// The buffer's image is its texture: bound where the texture is bound.
bool imageIsTheTexture(PBuffer&) { return true; }

const PBufferRealisation oneContextRealisation = {create, destroy, makeBufferCurrent, imageIsTheTexture,
                                                  imageIsTheTexture};

}  // namespace

bool beginOneContextBuffers() {
    HGLRC fresh = wglCreateContext(appWindow.deviceContext);
    const bool read = fresh != nullptr && wglMakeCurrent(appWindow.deviceContext, fresh);
    if (read) readContextState(freshState);
    // Switching back comes before deleting the new context, and is tried even when the reading
    // failed, so that the window's context is current again on either path.
    const bool back = wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
    if (fresh != nullptr) wglDeleteContext(fresh);
    if (!read || !back) {
        std::fprintf(stderr, "floor frame: no new context to read a new context's state from\n");
        return false;
    }
    window = Drawable{};
    current = &window;
    usePBufferRealisation(&oneContextRealisation);
    return true;
}

void endOneContextBuffers() { usePBufferRealisation(nullptr); }

void makeWindowCurrentInOneContext() { makeCurrent(window); }

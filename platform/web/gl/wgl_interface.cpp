// The layer's interface to WGL: state records made, destroyed and made current, P-buffers' render targets,
// a P-buffer's image bound in place of a texture object, and the extension functions wglGetProcAddress hands
// out.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <GL/glext.h>

#include <cstring>
#include <memory>

namespace platform::web {

// Holds the current record, on which the GL entry points act, and manages what WGL contexts and
// P-buffers need around it. ensureWebGl runs startLayer once, then records are created, made
// current and destroyed; making one current only notes its target and sends nothing to WebGL.
// Render targets are built with direct WebGL calls, so that code must also keep the cache in
// `applied` true to WebGL's real state. A P-buffer's colour texture reaches drawing by being set
// as the image of the bound texture object.
ContextRecord* cur = nullptr;
// Set once startLayer has run. The destroy functions test it so that they make no WebGL calls when
// there is no context to receive them.
bool layerReady = false;

void startLayer() {
    emscripten_glGenBuffers(1, &layerBuffers.immediate);
    emscripten_glGenBuffers(1, &layerBuffers.indices);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new WebGL context has default state, so the caches start afresh with it; leftover entries
    // would make the layer skip calls that are needed.
    applied = Applied{};
    vertexArrays = VertexArrays{};
    layerReady = true;
}

ContextRecord* createContextRecord(ContextRecord* shareRoot) {
    auto* record = new ContextRecord;
    record->shared = shareRoot != nullptr ? shareRoot->shared : std::make_shared<SharedObjects>();
    // Counted separately from the shared pointer, which frees only memory: the count tells
    // destroyContextRecord when the group's WebGL objects must be deleted.
    record->shared->records++;
    // GL's defaults where the record's initialisers are not already them.
    record->lights[0].diffuse[0] = record->lights[0].diffuse[1] = record->lights[0].diffuse[2] = 1;
    // In GL only light 0 starts with white diffuse and specular colours; the other lights start
    // black.
    record->lights[0].specular[0] = record->lights[0].specular[1] = record->lights[0].specular[2] = 1;
    return record;
}

void destroyContextRecord(ContextRecord* record) {
    if (record == nullptr) return;
    // Cleared first, so no entry point can reach the record after it is deleted.
    if (cur == record) cur = nullptr;
    if (layerReady)
        for (LockedUpload& upload : record->lockedUploads)
            if (upload.buffer != 0) {
                forgetBuffer(upload.buffer);
                emscripten_glDeleteBuffers(1, &upload.buffer);
            }
    // The decrement stands before the layerReady test so that it happens either way. While another
    // record of the group lives, textures and programs stay.
    if (--record->shared->records == 0 && layerReady) {
        // The last context of a share group takes its objects with it.
        for (auto& entry : record->shared->textures) {
            forgetTexture(entry.second.texture);
            emscripten_glDeleteTextures(1, &entry.second.texture);
        }
        for (auto& entry : record->shared->programs)
            for (auto& variant : entry.second.variants) {
                // The cached program is reset because WebGL may reuse its number, and a new
                // program would then seem to be in use already.
                if (variant.second.program == applied.program) applied.program = 0;
                if (variant.second.program != 0) emscripten_glDeleteProgram(variant.second.program);
            }
    }
    delete record;
}

void makeRecordCurrent(ContextRecord* record, unsigned framebuffer, unsigned colourTexture, int width, int height) {
    cur = record;
    // With no record current, the entry points that test `cur` return without effect.
    if (record == nullptr) return;
    record->framebuffer = framebuffer;
    record->drawnInto = colourTexture;
    record->targetWidth = width;
    record->targetHeight = height;
    // A context's viewport starts as the size of the first surface it is made current on.
    if (!record->viewportSet) {
        // Happens once per record. A context first made current on a 640 by 480 window keeps that
        // viewport when it later moves to a 256 by 256 P-buffer; only the target size above
        // follows the surface.
        record->viewport[2] = width;
        record->viewport[3] = height;
        record->viewportSet = true;
    }
}

ContextRecord* currentRecord() { return cur; }

bool createRenderTarget(int width, int height, RenderTarget& target) {
    if (!ensureWebGl()) return false;
    emscripten_glGenTextures(1, &target.colourTexture);
    emscripten_glActiveTexture(GL_TEXTURE0);
    // These calls bypass bindOnUnit, so the unit and its texture are noted by hand. Otherwise the
    // cache would still name the texture bound before.
    applied.activeUnit = 0;
    emscripten_glBindTexture(GL_TEXTURE_2D, target.colourTexture);
    applied.unitTexture[0] = target.colourTexture;
    emscripten_glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    forgetTexture(target.colourTexture);
    // Notes the parameters the texture now has, after forgetTexture has dropped anything held
    // under a reused number. The wrap modes were not set above; GL_REPEAT is WebGL's default for
    // them.
    Applied::ImageParameters given;
    given.texture = target.colourTexture;
    given.minFilter = given.magFilter = GL_LINEAR;
    given.wrapS = given.wrapT = GL_REPEAT;
    applied.imageParameters.push_back(given);
    emscripten_glGenRenderbuffers(1, &target.depthBuffer);
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, target.depthBuffer);
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    emscripten_glGenFramebuffers(1, &target.framebuffer);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    emscripten_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colourTexture, 0);
    emscripten_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthBuffer);
    const bool complete = emscripten_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Puts back the framebuffer the cache says is bound, so building a target goes unnoticed by
    // later drawing.
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, applied.framebuffer);
    if (!complete) {
        destroyRenderTarget(target);
        return false;
    }
    // A new P-buffer's image is cleared, as the colour buffer of a new drawable is undefined but no older picture.
    return true;
}

void destroyRenderTarget(RenderTarget& target) {
    if (!layerReady) return;
    // Deleting the bound framebuffer makes WebGL fall back to 0, and the cache has to follow or a
    // reused number would look bound.
    if (applied.framebuffer == target.framebuffer) {
        emscripten_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        applied.framebuffer = 0;
    }
    forgetTexture(target.colourTexture);
    emscripten_glDeleteFramebuffers(1, &target.framebuffer);
    emscripten_glDeleteRenderbuffers(1, &target.depthBuffer);
    emscripten_glDeleteTextures(1, &target.colourTexture);
    // Zeroed names make a second call harmless, as WebGL ignores deletion of 0.
    target = RenderTarget{};
}

unsigned bindImageInPlace(unsigned colourTexture) {
    if (cur == nullptr) return 0;
    TextureObject* object = boundObject();
    if (object == nullptr) return 0;
    // The object's own texture is left in place beneath the image. The returned name is what
    // releaseImageInPlace needs later, since another texture may be bound by then; 0 means no
    // object was bound.
    object->image = colourTexture;
    return cur->boundTexture[cur->activeUnit];
}

void releaseImageInPlace(unsigned textureName, unsigned colourTexture) {
    if (cur == nullptr) return;
    auto found = cur->shared->textures.find(textureName);
    // The object may have been deleted meanwhile, or have taken another P-buffer's image. Only the
    // image being released is removed, so a newer one stays.
    if (found != cur->shared->textures.end() && found->second.image == colourTexture) {
        found->second.image = 0;
        // The object's own texture keeps its parameters; the image's were set for this binding only.
    }
}

PROC glExtensionFunction(const char* name) {
    struct Entry {
        const char* name;
        PROC function;
    };
    // Goes through a plain void function pointer because the functions have unlike signatures.
    // Callers must cast the result back to the real type before calling it.
    auto proc = [](auto function) { return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(function)); };
    const Entry entries[] = {
        {"glActiveTextureARB", proc(glActiveTexture)},
        {"glActiveTexture", proc(glActiveTexture)},
        {"glClientActiveTextureARB", proc(glClientActiveTexture)},
        {"glLockArraysEXT", proc(glLockArraysEXT)},
        {"glUnlockArraysEXT", proc(glUnlockArraysEXT)},
        {"glMultiTexCoord1fARB", proc(glMultiTexCoord1fARB)},
        {"glMultiTexCoord2fARB", proc(glMultiTexCoord2fARB)},
        {"glMultiTexCoord3fARB", proc(glMultiTexCoord3fARB)},
        {"glMultiTexCoord4fARB", proc(glMultiTexCoord4fARB)},
        {"glCreateShader", proc(glCreateShader)},
        {"glShaderSource", proc(glShaderSource)},
        {"glCompileShader", proc(glCompileShader)},
        {"glGetShaderiv", proc(glGetShaderiv)},
        {"glGetShaderInfoLog", proc(glGetShaderInfoLog)},
        {"glDeleteShader", proc(glDeleteShader)},
        {"glCreateProgram", proc(glCreateProgram)},
        {"glAttachShader", proc(glAttachShader)},
        {"glLinkProgram", proc(glLinkProgram)},
        {"glGetProgramiv", proc(glGetProgramiv)},
        {"glGetProgramInfoLog", proc(glGetProgramInfoLog)},
        {"glDeleteProgram", proc(glDeleteProgram)},
        {"glUseProgram", proc(glUseProgram)},
        {"glGetUniformLocation", proc(glGetUniformLocation)},
        {"glUniform1i", proc(glUniform1i)},
        {"glUniform4fv", proc(glUniform4fv)},
    };
    // Names must match exactly, including case and suffix, and `name` must not be null. A name
    // absent from the table yields null, which is how a program learns that the function is
    // unavailable.
    for (const Entry& entry : entries)
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    return nullptr;
}

}  // namespace platform::web

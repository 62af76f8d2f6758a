// The applied-WebGL-state cache: what WebGL was last given, so that a draw or clear sends only what differs
// from the current record, and a switch between records costs only the differences.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <cstring>

namespace platform::web {

Applied applied;

void useUnit(int unit) {
    if (applied.activeUnit != unit) {
        emscripten_glActiveTexture(GL_TEXTURE0 + unit);
        applied.activeUnit = unit;
    }
}

void bindOnUnit(int unit, GLuint texture) {
    if (applied.unitTexture[unit] == texture) return;
    useUnit(unit);
    emscripten_glBindTexture(GL_TEXTURE_2D, texture);
    applied.unitTexture[unit] = texture;
}

void applyTarget() {
    if (!applied.valid || applied.framebuffer != cur->framebuffer) {
        emscripten_glBindFramebuffer(GL_FRAMEBUFFER, cur->framebuffer);
        applied.framebuffer = cur->framebuffer;
    }
    if (!applied.valid || std::memcmp(applied.viewport, cur->viewport, sizeof(applied.viewport)) != 0) {
        emscripten_glViewport(cur->viewport[0], cur->viewport[1], cur->viewport[2], cur->viewport[3]);
        std::memcpy(applied.viewport, cur->viewport, sizeof(applied.viewport));
    }
    if (!applied.valid || std::memcmp(applied.colourMask, cur->colourMask, sizeof(applied.colourMask)) != 0) {
        emscripten_glColorMask(cur->colourMask[0], cur->colourMask[1], cur->colourMask[2], cur->colourMask[3]);
        std::memcpy(applied.colourMask, cur->colourMask, sizeof(applied.colourMask));
    }
    if (!applied.valid || applied.depthMask != cur->depthMask) {
        emscripten_glDepthMask(cur->depthMask);
        applied.depthMask = cur->depthMask;
    }
}

void applySwitch(bool want, bool& have, GLenum capability) {
    if (applied.valid && want == have) return;
    if (want)
        emscripten_glEnable(capability);
    else
        emscripten_glDisable(capability);
    have = want;
}

void applyDrawState() {
    applyTarget();
    applySwitch(cur->depthTest, applied.depthTest, GL_DEPTH_TEST);
    applySwitch(cur->blend, applied.blend, GL_BLEND);
    applySwitch(cur->cullFace, applied.cullFace, GL_CULL_FACE);
    if (!applied.valid || applied.blendSource != cur->blendSource ||
        applied.blendDestination != cur->blendDestination) {
        emscripten_glBlendFunc(cur->blendSource, cur->blendDestination);
        applied.blendSource = cur->blendSource;
        applied.blendDestination = cur->blendDestination;
    }
    if (!applied.valid || applied.depthFunction != cur->depthFunction) {
        emscripten_glDepthFunc(cur->depthFunction);
        applied.depthFunction = cur->depthFunction;
    }
    if (!applied.valid || applied.cullMode != cur->cullMode) {
        emscripten_glCullFace(cur->cullMode);
        applied.cullMode = cur->cullMode;
    }
    if (!applied.valid || applied.frontFace != cur->frontFace) {
        emscripten_glFrontFace(cur->frontFace);
        applied.frontFace = cur->frontFace;
    }
    applied.valid = true;
}

// A P-buffer's image sampled through a texture object takes that object's filters and wraps.
void applyParameters(int unit, const TextureObject& object) {
    if (object.image == 0) return;
    useUnit(unit);
    auto plain = [](GLint filter) {
        return filter == GL_NEAREST || filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR
                   ? GL_NEAREST
                   : GL_LINEAR;
    };
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, plain(object.minFilter));
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, object.magFilter);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, object.wrapS);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, object.wrapT);
}

GLuint drawnIntoTexture() { return cur->drawnInto; }

void applyTextures() {
    const GLuint drawnInto = drawnIntoTexture();
    for (int unit = 0; unit < maxTextureUnits; ++unit) {
        const GLuint texture = samplingTexture(unit, drawnInto);
        bindOnUnit(unit, texture);
        if (texture != 0) {
            auto found = cur->shared->textures.find(cur->boundTexture[unit]);
            if (found != cur->shared->textures.end()) applyParameters(unit, found->second);
        }
    }
}

// Attributes that no array feeds take the current values.
void setConstantAttributes(bool normals, bool colours, bool texCoords) {
    if (!normals) {
        emscripten_glDisableVertexAttribArray(normalAttribute);
        emscripten_glVertexAttrib4f(normalAttribute, cur->normal[0], cur->normal[1], cur->normal[2], 0);
    }
    if (!colours) {
        emscripten_glDisableVertexAttribArray(colourAttribute);
        emscripten_glVertexAttrib4f(colourAttribute, cur->colour[0], cur->colour[1], cur->colour[2], cur->colour[3]);
    }
    if (!texCoords)
        for (int unit = 0; unit < maxTextureUnits; ++unit) {
            emscripten_glDisableVertexAttribArray(texCoordAttribute0 + unit);
            const float* t = cur->texCoord[unit];
            emscripten_glVertexAttrib4f(texCoordAttribute0 + unit, t[0], t[1], t[2], t[3]);
        }
}

}  // namespace platform::web

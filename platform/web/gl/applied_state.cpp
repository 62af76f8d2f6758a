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

// A P-buffer's image sampled through a texture object takes that object's filters and wraps; each is sent
// when it differs from what the image was last given.
void applyParameters(int unit, const TextureObject& object) {
    if (object.image == 0) return;
    auto plain = [](GLint filter) {
        return filter == GL_NEAREST || filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR
                   ? GL_NEAREST
                   : GL_LINEAR;
    };
    Applied::ImageParameters* given = nullptr;
    for (Applied::ImageParameters& entry : applied.imageParameters)
        if (entry.texture == object.image) given = &entry;
    if (given == nullptr) {
        applied.imageParameters.push_back({});
        given = &applied.imageParameters.back();
        given->texture = object.image;
    }
    auto parameter = [unit](GLint& have, GLenum name, GLint want) {
        if (have == want) return;
        useUnit(unit);
        emscripten_glTexParameteri(GL_TEXTURE_2D, name, want);
        have = want;
    };
    parameter(given->minFilter, GL_TEXTURE_MIN_FILTER, plain(object.minFilter));
    parameter(given->magFilter, GL_TEXTURE_MAG_FILTER, object.magFilter);
    parameter(given->wrapS, GL_TEXTURE_WRAP_S, object.wrapS);
    parameter(given->wrapT, GL_TEXTURE_WRAP_T, object.wrapT);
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

void bindVertexArray() {
    if (applied.vertexArray == layerBuffers.vertexArrayObject) return;
    emscripten_glBindVertexArray(layerBuffers.vertexArrayObject);
    applied.vertexArray = layerBuffers.vertexArrayObject;
}

void bindArrayBuffer(GLuint buffer) {
    if (applied.arrayBuffer == buffer) return;
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    applied.arrayBuffer = buffer;
}

// The element buffer binding belongs to the vertex array object, which is always the layer's.
void bindElementBuffer(GLuint buffer) {
    bindVertexArray();
    if (applied.elementBuffer == buffer) return;
    emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, buffer);
    applied.elementBuffer = buffer;
}

// A pointer stays valid when its buffer gets new contents, so an attribute fed from the same buffer in the
// same layout as before is left as it is.
void pointAttribute(GLuint index, GLuint buffer, GLint size, GLenum type, GLboolean normalised, GLsizei stride,
                    uintptr_t offset) {
    bindVertexArray();
    Applied::Attribute& a = applied.attributes[index];
    if (!a.enabled) {
        emscripten_glEnableVertexAttribArray(index);
        a.enabled = true;
    }
    if (a.pointed && a.buffer == buffer && a.size == size && a.type == type && a.normalised == normalised &&
        a.stride == stride && a.offset == offset)
        return;
    bindArrayBuffer(buffer);
    emscripten_glVertexAttribPointer(index, size, type, normalised, stride, reinterpret_cast<const void*>(offset));
    a.pointed = true;
    a.buffer = buffer;
    a.size = size;
    a.type = type;
    a.normalised = normalised;
    a.stride = stride;
    a.offset = offset;
}

void constantAttribute(GLuint index, float x, float y, float z, float w) {
    bindVertexArray();
    Applied::Attribute& a = applied.attributes[index];
    if (a.enabled) {
        emscripten_glDisableVertexAttribArray(index);
        a.enabled = false;
    }
    const float value[4] = {x, y, z, w};
    if (a.constantKnown && std::memcmp(a.constant, value, sizeof(value)) == 0) return;
    emscripten_glVertexAttrib4f(index, x, y, z, w);
    std::memcpy(a.constant, value, sizeof(value));
    a.constantKnown = true;
}

void setConstantAttributes(bool normals, bool colours, unsigned texCoordUnits) {
    if (!normals) constantAttribute(normalAttribute, cur->normal[0], cur->normal[1], cur->normal[2], 0);
    if (!colours) constantAttribute(colourAttribute, cur->colour[0], cur->colour[1], cur->colour[2], cur->colour[3]);
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (texCoordUnits & (1u << unit)) {
            const float* t = cur->texCoord[unit];
            constantAttribute(texCoordAttribute0 + unit, t[0], t[1], t[2], t[3]);
        }
}

void forgetBuffer(GLuint buffer) {
    if (applied.arrayBuffer == buffer) applied.arrayBuffer = 0;
    if (applied.elementBuffer == buffer) applied.elementBuffer = 0;
    for (Applied::Attribute& a : applied.attributes)
        if (a.buffer == buffer) a.pointed = false;
}

void forgetTexture(GLuint texture) {
    for (GLuint& bound : applied.unitTexture)
        if (bound == texture) bound = 0;
    for (size_t i = 0; i < applied.imageParameters.size(); ++i)
        if (applied.imageParameters[i].texture == texture) {
            applied.imageParameters.erase(applied.imageParameters.begin() + long(i));
            break;
        }
}

}  // namespace platform::web

// The applied-WebGL-state cache: what WebGL was last given, so that a draw or clear sends only what differs
// from the current record, and a switch between records costs only the differences.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <cstring>

namespace platform::web {

// Each apply function compares the current record with `applied`, calls WebGL where the two differ
// and stores what it sent. A draw runs applyDrawState and applyTextures first, then describes its
// attributes with pointAttribute and hands the layout to useVertexLayout, which finds or sets up a
// vertex array object for it. The copies are right only while changes to this state go through
// them, so a deleted buffer or texture has to be reported to forgetBuffer or forgetTexture.
Applied applied;
// Not covered by applied.valid: each kept object has its own `known` flag.
VertexArrays vertexArrays;

void useUnit(int unit) {
    if (applied.activeUnit != unit) {
        emscripten_glActiveTexture(GL_TEXTURE0 + unit);
        applied.activeUnit = unit;
    }
}

// When the texture is already bound this returns without making `unit` active, so a caller that
// goes on to change the texture has to call useUnit itself.
void bindOnUnit(int unit, GLuint texture) {
    if (applied.unitTexture[unit] == texture) return;
    useUnit(unit);
    emscripten_glBindTexture(GL_TEXTURE_2D, texture);
    applied.unitTexture[unit] = texture;
}

// Framebuffer and write masks govern glClear as well as draws, so they are apart from the
// draw-only state. This leaves applied.valid alone: setting it here would make applyDrawState
// trust depth, blend and cull values that were never sent.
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

// `have` is a reference to the field of `applied` for this capability. While applied.valid is
// false its value means nothing, so the switch is sent even if the two agree.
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
    // Set last, since every comparison above, applyTarget's included, reads it to decide whether
    // to send regardless.
    applied.valid = true;
}

// A P-buffer's image sampled through a texture object takes that object's filters and wraps; each is sent
// when it differs from what the image was last given.
void applyParameters(int unit, const TextureObject& object) {
    if (object.image == 0) return;
    // Drops the mipmap part of a minifying filter, so that the image needs no level but its base:
    // GL_NEAREST_MIPMAP_LINEAR becomes GL_NEAREST, GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR.
    auto plain = [](GLint filter) {
        return filter == GL_NEAREST || filter == GL_NEAREST_MIPMAP_NEAREST || filter == GL_NEAREST_MIPMAP_LINEAR
                   ? GL_NEAREST
                   : GL_LINEAR;
    };
    Applied::ImageParameters* given = nullptr;
    for (Applied::ImageParameters& entry : applied.imageParameters)
        if (entry.texture == object.image) given = &entry;
    if (given == nullptr) {
        // A new entry's default values count as already given, so a parameter equal to its default
        // is not sent. The pointer is taken after push_back, which may move the entries.
        applied.imageParameters.push_back({});
        given = &applied.imageParameters.back();
        given->texture = object.image;
    }
    auto parameter = [unit](GLint& have, GLenum name, GLint want) {
        if (have == want) return;
        // glTexParameteri acts on the texture bound to the active unit, and bindOnUnit may have
        // left another unit active.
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
            // Looked up by the name the program bound, not by `texture`, because filters and wraps
            // belong to the program's texture object.
            auto found = cur->shared->textures.find(cur->boundTexture[unit]);
            if (found != cur->shared->textures.end()) applyParameters(unit, found->second);
        }
    }
}

// The GL_ARRAY_BUFFER binding is not part of a vertex array object, so one remembered value holds
// across switches between them.
void bindArrayBuffer(GLuint buffer) {
    if (applied.arrayBuffer == buffer) return;
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    applied.arrayBuffer = buffer;
}

// Only records the attribute in `layout`; nothing reaches WebGL before useVertexLayout. `offset`
// is in bytes: the immediate-mode colour starts at float 7, so its offset is 28.
void pointAttribute(VertexLayout& layout, GLuint index, GLuint buffer, GLint size, GLenum type, GLboolean normalised,
                    GLsizei stride, uintptr_t offset) {
    VertexLayout::Attribute& a = layout.attributes[index];
    a.enabled = true;
    a.buffer = buffer;
    a.size = size;
    a.type = type;
    a.normalised = normalised;
    a.stride = stride;
    a.offset = offset;
}

namespace {

// Leaves out `enabled`, which setUp compares by itself: an attribute turned back on with the same
// pointer costs only the enable call.
bool samePointer(const VertexLayout::Attribute& a, const VertexLayout::Attribute& b) {
    return a.buffer == b.buffer && a.size == b.size && a.type == b.type && a.normalised == b.normalised &&
           a.stride == b.stride && a.offset == b.offset;
}

// `index` and vertexArrays.bound are positions in `kept`, not WebGL names.
void bindKept(int index) {
    if (vertexArrays.bound == index) return;
    emscripten_glBindVertexArray(vertexArrays.kept[index].object);
    vertexArrays.bound = index;
}

// Gives the bound vertex array object `layout`, sending what differs from what it holds (everything when
// that is not known). A pointer stays valid when its buffer gets new contents, so it is sent only when the
// buffer or the layout differ; an attribute turned off keeps its pointer.
void setUp(VertexArrays::Kept& kept, const VertexLayout& layout) {
    for (int i = 0; i < vertexAttributes; ++i) {
        const VertexLayout::Attribute& want = layout.attributes[i];
        VertexLayout::Attribute& have = kept.layout.attributes[i];
        if (want.enabled) {
            if (!kept.known || !samePointer(have, want)) {
                // glVertexAttribPointer captures the buffer bound at the time of the call, so the
                // binding has to come first.
                bindArrayBuffer(want.buffer);
                emscripten_glVertexAttribPointer(GLuint(i), want.size, want.type, want.normalised, want.stride,
                                                 reinterpret_cast<const void*>(want.offset));
            }
            if (!kept.known || !have.enabled) emscripten_glEnableVertexAttribArray(GLuint(i));
            have = want;
        } else {
            if (!kept.known || have.enabled) emscripten_glDisableVertexAttribArray(GLuint(i));
            have.enabled = false;
        }
    }
    // The index buffer binding belongs to the vertex array object, so it is remembered per kept
    // object and not in `applied`.
    if (!kept.known || kept.layout.elementBuffer != layout.elementBuffer)
        emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, layout.elementBuffer);
    kept.layout.elementBuffer = layout.elementBuffer;
    kept.known = true;
}

}  // namespace

void useVertexLayout(const VertexLayout& layout) {
    int chosen = -1;
    for (int i = 0; i < vertexArraysKept && chosen < 0; ++i) {
        const VertexArrays::Kept& kept = vertexArrays.kept[i];
        // `known` matters here: after forgetBuffer a layout can still compare equal although its
        // buffer is gone.
        if (kept.object != 0 && kept.known && kept.layout == layout) chosen = i;
    }
    if (chosen < 0) {
        // The least recently used one (one never used first) takes the layout.
        chosen = 0;
        // With last uses 7, 5 and 6 the second is taken; on a tie the lower index stays.
        for (int i = 1; i < vertexArraysKept; ++i)
            if (vertexArrays.kept[i].lastUse < vertexArrays.kept[chosen].lastUse) chosen = i;
        VertexArrays::Kept& kept = vertexArrays.kept[chosen];
        if (kept.object == 0) {
            emscripten_glGenVertexArrays(1, &kept.object);
            kept.layout = VertexLayout{};  // WebGL's defaults: no attribute enabled, no index buffer
            kept.known = true;
        }
        // setUp's calls change whichever vertex array object is bound, so the chosen one is bound
        // first.
        bindKept(chosen);
        setUp(kept, layout);
    } else {
        bindKept(chosen);
    }
    // Counts up on hits and misses alike, so a larger lastUse is a more recent one.
    vertexArrays.kept[chosen].lastUse = ++vertexArrays.uses;
}

namespace {

// Constant values are context state, not part of a vertex array object, so one cache per index
// serves all layouts. The comparison is bytewise: 0.0 and -0.0 differ, which costs only a repeated
// call.
void constantAttribute(GLuint index, float x, float y, float z, float w) {
    Applied::Constant& c = applied.constants[index];
    const float value[4] = {x, y, z, w};
    if (c.known && std::memcmp(c.value, value, sizeof(value)) == 0) return;
    emscripten_glVertexAttrib4f(index, x, y, z, w);
    std::memcpy(c.value, value, sizeof(value));
    c.known = true;
}

}  // namespace

// Call it once the layout's arrays are recorded: attributes still disabled then read the current
// normal, colour or texture coordinates. Position has no constant, as glDrawElements does not draw
// without a vertex array.
void setConstantAttributes(const VertexLayout& layout) {
    if (!layout.attributes[normalAttribute].enabled)
        constantAttribute(normalAttribute, cur->normal[0], cur->normal[1], cur->normal[2], 0);
    if (!layout.attributes[colourAttribute].enabled)
        constantAttribute(colourAttribute, cur->colour[0], cur->colour[1], cur->colour[2], cur->colour[3]);
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (!layout.attributes[texCoordAttribute0 + unit].enabled) {
            const float* t = cur->texCoord[unit];
            constantAttribute(GLuint(texCoordAttribute0 + unit), t[0], t[1], t[2], t[3]);
        }
}

// A vertex array object that held a deleted buffer is set up in full at its next use.
void forgetBuffer(GLuint buffer) {
    // Deleting a bound buffer resets the binding to 0. Keeping the old name would make
    // bindArrayBuffer skip the bind if a new buffer got the same name.
    if (applied.arrayBuffer == buffer) applied.arrayBuffer = 0;
    for (VertexArrays::Kept& kept : vertexArrays.kept) {
        bool holds = kept.layout.elementBuffer == buffer;
        // Disabled attributes are checked too, since they keep their pointers.
        for (const VertexLayout::Attribute& a : kept.layout.attributes) holds = holds || a.buffer == buffer;
        if (holds) kept.known = false;
    }
}

void forgetTexture(GLuint texture) {
    // One texture can be bound on several units, so the loop goes through them all.
    for (GLuint& bound : applied.unitTexture)
        if (bound == texture) bound = 0;
    for (size_t i = 0; i < applied.imageParameters.size(); ++i)
        if (applied.imageParameters[i].texture == texture) {
            // Otherwise a new image under the same name would be taken to have the old one's
            // filters and wraps. applyParameters adds one entry per texture, so the search ends
            // here.
            applied.imageParameters.erase(applied.imageParameters.begin() + long(i));
            break;
        }
}

}  // namespace platform::web

// Drawing and client arrays: glBegin/glEnd batches, the current vertex attributes, client arrays and
// glDrawElements, and the array lock of GL_EXT_compiled_vertex_array.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <GL/glext.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace platform::web {

LayerBuffers layerBuffers;

namespace {

// Immediate-mode batches live in one buffer, a ring of this many vertices: a batch whose vertices equal those
// of a batch still in the ring (a pass's quad, drawn every frame the same) is drawn from there without an
// upload, and the attributes point into the ring once for all batches.
constexpr size_t ringVertices = 2048;

struct RingBatch {
    size_t first = 0;
    std::vector<float> vertices;
};

struct ImmediateRing {
    bool allocated = false;
    size_t cursor = 0;
    std::vector<RingBatch> batches;
} ring;

// The vertex in the ring where `vertices` (count of them) are, uploading them when no batch there has them.
size_t placeInRing(const std::vector<float>& vertices, size_t count) {
    for (const RingBatch& batch : ring.batches)
        if (batch.vertices.size() == vertices.size() &&
            std::memcmp(batch.vertices.data(), vertices.data(), vertices.size() * sizeof(float)) == 0)
            return batch.first;
    bindArrayBuffer(layerBuffers.immediate);
    const size_t vertexBytes = floatsPerVertex * sizeof(float);
    if (count > ringVertices) {
        // Larger than the ring: the buffer holds this batch alone, and becomes a ring again after it.
        emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * vertexBytes), vertices.data(), GL_STREAM_DRAW);
        ring = ImmediateRing{};
        return 0;
    }
    if (!ring.allocated) {
        emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(ringVertices * vertexBytes), nullptr, GL_DYNAMIC_DRAW);
        ring.allocated = true;
    }
    if (ring.cursor + count > ringVertices) ring.cursor = 0;
    const size_t first = ring.cursor, end = first + count;
    ring.batches.erase(std::remove_if(ring.batches.begin(), ring.batches.end(),
                                      [&](const RingBatch& batch) {
                                          const size_t batchEnd = batch.first + batch.vertices.size() / floatsPerVertex;
                                          return batch.first < end && first < batchEnd;
                                      }),
                       ring.batches.end());
    emscripten_glBufferSubData(GL_ARRAY_BUFFER, GLintptr(first * vertexBytes), GLsizeiptr(count * vertexBytes),
                               vertices.data());
    ring.batches.push_back({first, vertices});
    ring.cursor = end;
    return first;
}

// The indices last uploaded: a draw with the same ones (the mesh's, every frame) does not upload them again.
std::vector<unsigned char> uploadedIndices;

bool prepareDraw() {
    if (cur == nullptr || !layerReady) return false;
    applyDrawState();
    applyTextures();
    ProgramInUse program = programForDraw();
    if (program.program == 0) return false;
    setLayerUniforms(program);
    return true;
}

void drawImmediate() {
    const size_t count = cur->vertices.size() / floatsPerVertex;
    if (count == 0 || !prepareDraw()) return;
    std::vector<float> expanded;
    const std::vector<float>* data = &cur->vertices;
    GLenum mode = cur->primitive;
    size_t drawCount = count;
    if (mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON) {
        // Quads become two triangles each; a quad strip is a triangle strip; a polygon is a fan.
        if (mode == GL_QUADS) {
            const size_t quads = count / 4;
            for (size_t q = 0; q < quads; ++q)
                for (int corner : {0, 1, 2, 0, 2, 3}) {
                    const float* v = &cur->vertices[(q * 4 + size_t(corner)) * floatsPerVertex];
                    expanded.insert(expanded.end(), v, v + floatsPerVertex);
                }
            data = &expanded;
            drawCount = quads * 6;
            mode = GL_TRIANGLES;
        } else {
            mode = mode == GL_QUAD_STRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN;
        }
    }
    const size_t first = placeInRing(*data, drawCount);
    // Every attribute from the ring, in one layout for all batches.
    const GLsizei stride = floatsPerVertex * sizeof(float);
    VertexLayout layout;
    auto attribute = [&layout](GLuint index, GLint size, int offset) {
        pointAttribute(layout, index, layerBuffers.immediate, size, GL_FLOAT, GL_FALSE, stride,
                       uintptr_t(offset) * sizeof(float));
    };
    attribute(positionAttribute, 4, 0);
    attribute(normalAttribute, 3, 4);
    attribute(colourAttribute, 4, 7);
    for (int unit = 0; unit < maxTextureUnits; ++unit) attribute(texCoordAttribute0 + unit, 4, 11 + 4 * unit);
    useVertexLayout(layout);
    emscripten_glDrawArrays(mode, GLint(first), GLsizei(drawCount));
}

size_t componentBytes(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    default: return 4;
    }
}

// The bytes of vertices [0, count) of a client array.
size_t arrayBytes(const ClientArray& array, size_t count) {
    const size_t element = size_t(array.size) * componentBytes(array.type);
    const size_t stride = array.stride != 0 ? size_t(array.stride) : element;
    return stride * (count - 1) + element;
}

// Uploads vertices [0, count) of a client array into a buffer.
void uploadArray(GLuint buffer, const ClientArray& array, size_t count) {
    bindArrayBuffer(buffer);
    emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(arrayBytes(array, count)), array.pointer, GL_STREAM_DRAW);
}

bool sameBytes(const unsigned char* a, const unsigned char* b, size_t bytes) {
    // Eight bytes at a time: the mesh's arrays are compared every draw.
    size_t i = 0;
    for (; i + 8 <= bytes; i += 8) {
        uint64_t x, y;
        std::memcpy(&x, a + i, 8);
        std::memcpy(&y, b + i, 8);
        if (x != y) return false;
    }
    return std::memcmp(a + i, b + i, bytes - i) == 0;
}

// Unlocked client arrays: GL reads them at each draw, and they may change between draws without a call that
// says so, so only their bytes tell whether an upload still holds them. Each slot keeps its last few uploads
// with a copy of the bytes uploaded; a draw whose array has the address, layout and length of one of them
// and the same bytes draws from that buffer without an upload (comparing costs a read of the array, far less
// than an upload's copies into the browser and the driver). The least recently used one takes a new array.
constexpr int uploadsKeptPerSlot = 2;

struct KeptUpload {
    GLuint buffer = 0;
    const void* pointer = nullptr;
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
    std::vector<unsigned char> bytes;
    unsigned long lastUse = 0;
};

struct KeptUploads {
    KeptUpload kept[arraySlots][uploadsKeptPerSlot];
    unsigned long uses = 0;
} keptUploads;

GLuint bufferHolding(ArraySlot slot, const ClientArray& array, size_t count) {
    const size_t bytes = arrayBytes(array, count);
    const auto* data = static_cast<const unsigned char*>(array.pointer);
    KeptUpload* oldest = nullptr;
    for (KeptUpload& upload : keptUploads.kept[slot]) {
        if (upload.buffer != 0 && upload.pointer == array.pointer && upload.size == array.size &&
            upload.type == array.type && upload.stride == array.stride && upload.bytes.size() == bytes &&
            sameBytes(upload.bytes.data(), data, bytes)) {
            upload.lastUse = ++keptUploads.uses;
            return upload.buffer;
        }
        if (oldest == nullptr || upload.lastUse < oldest->lastUse) oldest = &upload;
    }
    if (oldest->buffer == 0) emscripten_glGenBuffers(1, &oldest->buffer);
    uploadArray(oldest->buffer, array, count);
    oldest->pointer = array.pointer;
    oldest->size = array.size;
    oldest->type = array.type;
    oldest->stride = array.stride;
    oldest->bytes.assign(data, data + bytes);
    oldest->lastUse = ++keptUploads.uses;
    return oldest->buffer;
}

void pointAtArray(VertexLayout& layout, GLuint buffer, GLuint index, const ClientArray& array) {
    pointAttribute(layout, index, buffer, array.size, array.type, array.type == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE,
                   array.stride, 0);
}

// Feeds an attribute from a client array for a draw that reaches vertices [0, count): from the lock's upload
// when the arrays are locked over that range (uploading it on first use), else from the slot's stream buffer.
void feedAttribute(VertexLayout& layout, ArraySlot slot, GLuint index, const ClientArray& array, size_t count) {
    if (cur->locked && count <= cur->lockEnd) {
        LockedUpload& upload = cur->lockedUploads[slot];
        if (upload.buffer == 0) emscripten_glGenBuffers(1, &upload.buffer);
        if (!upload.valid || upload.pointer != array.pointer || upload.size != array.size ||
            upload.type != array.type || upload.stride != array.stride) {
            uploadArray(upload.buffer, array, cur->lockEnd);
            upload.valid = true;
            upload.pointer = array.pointer;
            upload.size = array.size;
            upload.type = array.type;
            upload.stride = array.stride;
        }
        pointAtArray(layout, upload.buffer, index, array);
        return;
    }
    pointAtArray(layout, bufferHolding(slot, array, count), index, array);
}

}  // namespace

}  // namespace platform::web

using namespace platform::web;

namespace {

void pushVertex(float x, float y, float z, float w) {
    if (!live() || !cur->inBegin) return;
    const float values[floatsPerVertex] = {x,
                                           y,
                                           z,
                                           w,
                                           cur->normal[0],
                                           cur->normal[1],
                                           cur->normal[2],
                                           cur->colour[0],
                                           cur->colour[1],
                                           cur->colour[2],
                                           cur->colour[3],
                                           cur->texCoord[0][0],
                                           cur->texCoord[0][1],
                                           cur->texCoord[0][2],
                                           cur->texCoord[0][3],
                                           cur->texCoord[1][0],
                                           cur->texCoord[1][1],
                                           cur->texCoord[1][2],
                                           cur->texCoord[1][3],
                                           cur->texCoord[2][0],
                                           cur->texCoord[2][1],
                                           cur->texCoord[2][2],
                                           cur->texCoord[2][3],
                                           cur->texCoord[3][0],
                                           cur->texCoord[3][1],
                                           cur->texCoord[3][2],
                                           cur->texCoord[3][3]};
    cur->vertices.insert(cur->vertices.end(), values, values + floatsPerVertex);
}

void setColour(float r, float g, float b, float a) {
    if (cur == nullptr) return;
    cur->colour[0] = r;
    cur->colour[1] = g;
    cur->colour[2] = b;
    cur->colour[3] = a;
}

void setTexCoord(GLenum unit, float s, float t, float r, float q) {
    if (cur == nullptr) return;
    const int index = int(unit) - GL_TEXTURE0;
    if (index < 0 || index >= maxTextureUnits) {
        setError(GL_INVALID_ENUM);
        return;
    }
    float* c = cur->texCoord[index];
    c[0] = s;
    c[1] = t;
    c[2] = r;
    c[3] = q;
}

}  // namespace

extern "C" {

void glBegin(GLenum mode) {
    if (cur == nullptr) return;
    if (cur->inBegin || mode > GL_POLYGON) {
        setError(cur->inBegin ? GL_INVALID_OPERATION : GL_INVALID_ENUM);
        return;
    }
    cur->inBegin = true;
    cur->primitive = mode;
    cur->vertices.clear();
}

void glEnd(void) {
    if (cur == nullptr) return;
    if (!cur->inBegin) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    cur->inBegin = false;
    drawImmediate();
    cur->vertices.clear();
}

void glVertex2i(GLint x, GLint y) { pushVertex(float(x), float(y), 0, 1); }
void glVertex3i(GLint x, GLint y, GLint z) { pushVertex(float(x), float(y), float(z), 1); }
void glVertex2f(GLfloat x, GLfloat y) { pushVertex(x, y, 0, 1); }
void glVertex3f(GLfloat x, GLfloat y, GLfloat z) { pushVertex(x, y, z, 1); }
void glVertex3fv(const GLfloat* v) { pushVertex(v[0], v[1], v[2], 1); }

void glNormal3f(GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    cur->normal[0] = x;
    cur->normal[1] = y;
    cur->normal[2] = z;
}

void glColor3ub(GLubyte r, GLubyte g, GLubyte b) { setColour(r / 255.0f, g / 255.0f, b / 255.0f, 1); }
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    setColour(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { setColour(r, g, b, 1); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { setColour(r, g, b, a); }

void glTexCoord2f(GLfloat s, GLfloat t) { setTexCoord(GL_TEXTURE0, s, t, 0, 1); }

void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    if (cur == nullptr) return;
    if (size < 2 || size > 4 || type != GL_FLOAT || stride < 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    cur->vertexArray.size = size;
    cur->vertexArray.type = type;
    cur->vertexArray.stride = stride;
    cur->vertexArray.pointer = pointer;
}

void glNormalPointer(GLenum type, GLsizei stride, const void* pointer) {
    if (cur == nullptr) return;
    if (type != GL_FLOAT || stride < 0) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->normalArray.size = 3;
    cur->normalArray.type = type;
    cur->normalArray.stride = stride;
    cur->normalArray.pointer = pointer;
}

void glColorPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    if (cur == nullptr) return;
    if ((size != 3 && size != 4) || (type != GL_FLOAT && type != GL_UNSIGNED_BYTE) || stride < 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    cur->colourArray.size = size;
    cur->colourArray.type = type;
    cur->colourArray.stride = stride;
    cur->colourArray.pointer = pointer;
}

void glTexCoordPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    if (cur == nullptr) return;
    if (size < 1 || size > 4 || type != GL_FLOAT || stride < 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    ClientArray& array = cur->texCoordArrays[cur->clientActiveUnit];
    array.size = size;
    array.type = type;
    array.stride = stride;
    array.pointer = pointer;
}

static ClientArray* clientArray(GLenum array) {
    switch (array) {
    case GL_VERTEX_ARRAY: return &cur->vertexArray;
    case GL_NORMAL_ARRAY: return &cur->normalArray;
    case GL_COLOR_ARRAY: return &cur->colourArray;
    case GL_TEXTURE_COORD_ARRAY: return &cur->texCoordArrays[cur->clientActiveUnit];
    default: return nullptr;
    }
}

void glEnableClientState(GLenum array) {
    if (cur == nullptr) return;
    if (ClientArray* a = clientArray(array))
        a->enabled = true;
    else
        setError(GL_INVALID_ENUM);
}

void glDisableClientState(GLenum array) {
    if (cur == nullptr) return;
    if (ClientArray* a = clientArray(array))
        a->enabled = false;
    else
        setError(GL_INVALID_ENUM);
}

// Client arrays are uploaded for each draw (the vertices the indices reach), or once per lock; the indices
// when they differ from the last uploaded.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (!live() || count <= 0 || indices == nullptr) return;
    if (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    if (!cur->vertexArray.enabled || cur->vertexArray.pointer == nullptr) return;
    if (mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON || mode > GL_POLYGON) {
        setError(GL_INVALID_ENUM);
        return;
    }
    size_t highest = 0;
    for (GLsizei i = 0; i < count; ++i) {
        size_t index;
        if (type == GL_UNSIGNED_INT)
            index = static_cast<const GLuint*>(indices)[i];
        else if (type == GL_UNSIGNED_SHORT)
            index = static_cast<const GLushort*>(indices)[i];
        else
            index = static_cast<const GLubyte*>(indices)[i];
        highest = std::max(highest, index);
    }
    if (!prepareDraw()) return;
    const size_t vertices = highest + 1;
    VertexLayout layout;
    feedAttribute(layout, slotPosition, positionAttribute, cur->vertexArray, vertices);
    if (cur->normalArray.enabled && cur->normalArray.pointer != nullptr)
        feedAttribute(layout, slotNormal, normalAttribute, cur->normalArray, vertices);
    if (cur->colourArray.enabled && cur->colourArray.pointer != nullptr)
        feedAttribute(layout, slotColour, colourAttribute, cur->colourArray, vertices);
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (cur->texCoordArrays[unit].enabled && cur->texCoordArrays[unit].pointer != nullptr)
            feedAttribute(layout, ArraySlot(slotTexCoord0 + unit), texCoordAttribute0 + unit, cur->texCoordArrays[unit],
                          vertices);
    setConstantAttributes(layout);
    // The index buffer is the vertex array object's: bound with it, and uploaded into with it bound.
    layout.elementBuffer = layerBuffers.indices;
    useVertexLayout(layout);
    const size_t indexBytes = size_t(count) * componentBytes(type);
    const auto* indexData = static_cast<const unsigned char*>(indices);
    if (uploadedIndices.size() != indexBytes || std::memcmp(uploadedIndices.data(), indexData, indexBytes) != 0) {
        emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(indexBytes), indices, GL_STREAM_DRAW);
        uploadedIndices.assign(indexData, indexData + indexBytes);
    }
    emscripten_glDrawElements(mode, count, type, nullptr);
}

void glLockArraysEXT(GLint first, GLsizei count) {
    if (cur == nullptr) return;
    if (first < 0 || count <= 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    if (cur->locked) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    cur->locked = true;
    cur->lockEnd = size_t(first) + size_t(count);
    for (LockedUpload& upload : cur->lockedUploads) upload.valid = false;
}

void glUnlockArraysEXT(void) {
    if (cur == nullptr) return;
    if (!cur->locked) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    cur->locked = false;
    for (LockedUpload& upload : cur->lockedUploads) upload.valid = false;
}

void glMultiTexCoord1fARB(GLenum unit, GLfloat s) { setTexCoord(unit, s, 0, 0, 1); }
void glMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t) { setTexCoord(unit, s, t, 0, 1); }
void glMultiTexCoord3fARB(GLenum unit, GLfloat s, GLfloat t, GLfloat r) { setTexCoord(unit, s, t, r, 1); }
void glMultiTexCoord4fARB(GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q) { setTexCoord(unit, s, t, r, q); }

}  // extern "C"

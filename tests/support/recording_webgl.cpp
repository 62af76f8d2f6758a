/*
 * Implements the emscripten_gl* entry points as plain functions that note the call and keep just
 * enough context state to tell what a draw would read. Setting calls (bindings, attribute
 * pointers, buffer data, uniforms, shader sources) change one State shared by the whole process. A
 * draw call then combines that state into a Draw: positions fetched through the bound vertex
 * array, textures, attribute buffers and program source. Tests read the results through
 * recorder(), whose uniform() also looks into the shared state. Calls with no bearing on those
 * results are only logged.
 */
#include "tests/support/recording_webgl.h"

#include "platform/web/webgl.h"

#include <GL/glext.h>

#include <cstdint>
#include <cstring>

namespace recording_webgl {
namespace {

// One attribute's array as the last vertexAttribPointer call described it, with OpenGL's initial
// values. The buffer is the one bound at that call, so binding another array buffer later does not
// redirect the attribute.
struct AttributeState {
    bool enabled = false;
    GLuint buffer = 0;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    uintptr_t offset = 0;
};

// What a vertex array object holds: its attributes' arrays and its index buffer.
struct VertexArrayState {
    AttributeState attributes[16];
    GLuint elementBinding = 0;
};

// The emulated context. The recorder is the part that tests see; the rest exists so that later
// calls can be resolved against earlier ones.
struct State {
    Recorder recorder;
    // Starts at 1 because 0 means "no object" in OpenGL.
    GLuint nextName = 1;
    GLint nextLocation = 0;
    // Buffer name to the bytes last uploaded, from which draws fetch indices and positions.
    std::map<GLuint, std::vector<unsigned char>> contents;
    GLuint arrayBinding = 0, program = 0, activeUnit = 0;
    GLuint unitTexture[32] = {};
    GLint unpackAlignment = 4;
    std::map<GLuint, VertexArrayState> vertexArrays;  // 0: the default one
    GLuint boundVertexArray = 0;
    float constants[16][4] = {};  // the attributes' current values: context state, not a vertex array's
    // An attribute's current value starts as (0, 0, 0, 1); the array's initialiser has already
    // zeroed the first three components.
    State() {
        for (float* value : constants) value[3] = 1;
    }
    // This map and the next are inverses and are filled together: the first gives a repeated query
    // its old location, the second leads a uniform call from the location back to program and
    // name.
    std::map<std::pair<GLuint, std::string>, GLint> locations;
    std::map<GLint, std::pair<GLuint, std::string>> locationNames;
    // Program, then uniform name, to the values last set. Integers are held as floats here.
    std::map<GLuint, std::map<std::string, std::vector<float>>> uniforms;
    std::map<GLuint, std::string> shaderSources;
    std::map<GLuint, std::vector<GLuint>> attachedShaders;
};

// A local static is built at the first call, so a GL call made during another file's static
// initialisation finds it ready. Nothing resets it as a whole: names, bindings and uniforms carry
// over from one test to the next in the same process.
State& state() {
    static State s;
    return s;
}

// Indexing the map creates a missing entry, so the default array 0 and a newly generated array
// need no set-up: both start with disabled attributes and no index buffer.
VertexArrayState& boundArray() { return state().vertexArrays[state().boundVertexArray]; }

// The names are WebGL's method names, not the C ones: glGenBuffers is logged as "createBuffer" and
// glClearDepthf as "clearDepth". A call is logged once however many objects it handles, so
// deleting three buffers in one call counts as one "deleteBuffer". Tests match these strings
// exactly.
void log(const char* name) { state().recorder.calls.push_back(name); }

// One counter serves all kinds of object and never goes back, so a texture and a buffer never
// share a name and a deleted name is not handed out again. A mixed-up or stale name therefore
// shows in the records.
GLuint newName(std::set<GLuint>& live) {
    const GLuint name = state().nextName++;
    live.insert(name);
    return name;
}

// The location alone decides which program gets the value, since locations are unique across
// programs here. One that was never handed out, such as -1, is ignored. `values` must hold at
// least `count` floats.
void setUniform(GLint location, const float* values, int count) {
    auto found = state().locationNames.find(location);
    if (found == state().locationNames.end()) return;
    state().uniforms[found->second.first][found->second.second].assign(values, values + count);
}

// Fetches attribute 0 of one vertex. Components are read as floats, so the position array must
// hold floats. With size 3, stride 20 and offset 4, vertex 2 starts at byte 4 + 2 * 20 = 44, and
// its z ends at byte 56, which the buffer must reach.
std::array<float, 4> positionOf(size_t vertex) {
    const AttributeState& a = boundArray().attributes[0];
    const float* constant = state().constants[0];
    std::array<float, 4> p = {constant[0], constant[1], constant[2], constant[3]};
    // With its array disabled, the attribute has the same current value for every vertex.
    if (!a.enabled) return p;
    // Components the array does not supply keep these values, so a two-component position becomes
    // (x, y, 0, 1).
    p = {0, 0, 0, 1};
    // A stride of 0 means tightly packed: three floats advance 12 bytes per vertex.
    const size_t stride = a.stride != 0 ? size_t(a.stride) : size_t(a.size) * sizeof(float);
    // A buffer without contents, because none was uploaded or it was deleted, yields an empty
    // vector here, so every component the array should supply gets the out-of-range marker below.
    const std::vector<unsigned char>& bytes = state().contents[a.buffer];
    const size_t at = a.offset + vertex * stride;
    for (int c = 0; c < a.size && c < 4; ++c)
        if (at + (size_t(c) + 1) * sizeof(float) <= bytes.size())
            std::memcpy(&p[size_t(c)], &bytes[at + size_t(c) * sizeof(float)], sizeof(float));
        else
            p[size_t(c)] = -12345;  // read beyond the buffer: WebGL would refuse the draw
    return p;
}

// A draw as WebGL sees it: its mode and count, the textures bound and the program's sources.
Draw newDraw(GLenum mode, GLsizei count, bool indexed) {
    // Everything is copied into the Draw, so bindings, uploads or shader sources changed
    // afterwards do not alter a draw already recorded.
    Draw draw;
    draw.mode = mode;
    draw.count = count;
    draw.indexed = indexed;
    for (size_t unit = 0; unit < draw.textures.size(); ++unit) draw.textures[unit] = state().unitTexture[unit];
    // Only the leading attributes that Draw has room for are reported; the bound vertex array
    // itself holds sixteen.
    for (size_t i = 0; i < draw.attributeBuffers.size(); ++i) {
        const AttributeState& a = boundArray().attributes[i];
        draw.attributeBuffers[i] = a.enabled ? a.buffer : 0;
    }
    // Joined in the order of attachment, without a separator.
    for (GLuint shader : state().attachedShaders[state().program]) draw.programSource += state().shaderSources[shader];
    return draw;
}

}  // namespace

// A mark is the value of calls.size() taken earlier. With calls "clear", "flush", "clear",
// counting "clear" from mark 1 gives 1; a mark at or past the end gives 0.
size_t Recorder::count(const std::string& name, size_t mark) const {
    size_t n = 0;
    for (size_t i = mark; i < calls.size(); ++i) n += calls[i] == name;
    return n;
}

// Looks at the program in use when it is called, not at the one of the last draw. Lookups go
// through find, so asking adds no empty entries.
std::vector<float> Recorder::uniform(const std::string& name) const {
    auto program = state().uniforms.find(state().program);
    if (program == state().uniforms.end()) return {};
    auto found = program->second.find(name);
    return found != program->second.end() ? found->second : std::vector<float>{};
}

Recorder& recorder() { return state().recorder; }

// Marks taken from calls.size() before this no longer fit, since the call list starts again at 0.
void clearLog() {
    Recorder& r = state().recorder;
    r.calls.clear();
    r.uploads.clear();
    r.draws.clear();
    r.images.clear();
}

}  // namespace recording_webgl

using recording_webgl::recorder;
using recording_webgl::state;

extern "C" {

// Keeps the unit as an index: GL_TEXTURE0 + 2 becomes 2. It must stay below the 32 entries of
// unitTexture.
void emscripten_glActiveTexture(GLenum texture) {
    recording_webgl::log("activeTexture");
    state().activeUnit = texture - GL_TEXTURE0;
}
// Sources are looked up at the draw, so a shader may be attached before its source is set.
void emscripten_glAttachShader(GLuint program, GLuint shader) {
    recording_webgl::log("attachShader");
    state().attachedShaders[program].push_back(shader);
}
void emscripten_glBindAttribLocation(GLuint, GLuint, const GLchar*) { recording_webgl::log("bindAttribLocation"); }
// The array buffer binding belongs to the context, but the index buffer binding belongs to the
// bound vertex array. An index buffer must therefore be bound after its vertex array, or it lands
// in the previous one.
void emscripten_glBindBuffer(GLenum target, GLuint buffer) {
    recording_webgl::log("bindBuffer");
    (target == GL_ARRAY_BUFFER ? state().arrayBinding : recording_webgl::boundArray().elementBinding) = buffer;
}
void emscripten_glBindFramebuffer(GLenum, GLuint) { recording_webgl::log("bindFramebuffer"); }
void emscripten_glBindRenderbuffer(GLenum, GLuint) { recording_webgl::log("bindRenderbuffer"); }
// Each unit has a single slot whatever the target, so the last texture bound to the unit is the
// one that draws and image uploads report.
void emscripten_glBindTexture(GLenum, GLuint texture) {
    recording_webgl::log("bindTexture");
    state().unitTexture[state().activeUnit] = texture;
}
void emscripten_glBindVertexArray(GLuint array) {
    recording_webgl::log("bindVertexArray");
    state().boundVertexArray = array;
}
void emscripten_glBlendFunc(GLenum, GLenum) { recording_webgl::log("blendFunc"); }
// Replaces the whole contents of the buffer bound to the target; a smaller upload also shrinks it,
// which later range checks take into account.
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum) {
    recording_webgl::log("bufferData");
    const GLuint buffer =
        target == GL_ARRAY_BUFFER ? state().arrayBinding : recording_webgl::boundArray().elementBinding;
    std::vector<unsigned char>& bytes = state().contents[buffer];
    // Zeroed first, so that null data leaves a buffer of the full size filled with zeros, as WebGL
    // does.
    bytes.assign(size_t(size), 0);
    if (data != nullptr && size > 0) std::memcpy(bytes.data(), data, size_t(size));
    recorder().uploads.push_back({target, buffer, size_t(size)});
}
void emscripten_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data) {
    recording_webgl::log("bufferSubData");
    const GLuint buffer =
        target == GL_ARRAY_BUFFER ? state().arrayBinding : recording_webgl::boundArray().elementBinding;
    std::vector<unsigned char>& bytes = state().contents[buffer];
    // The range must fit the size set by bufferData: 8 bytes at offset 12 need a buffer of at
    // least 20. Otherwise the contents stay as they are, while the upload is still recorded.
    if (size_t(offset) + size_t(size) <= bytes.size()) std::memcpy(&bytes[size_t(offset)], data, size_t(size));
    recorder().uploads.push_back({target, buffer, size_t(size)});
}
GLenum emscripten_glCheckFramebufferStatus(GLenum) {
    recording_webgl::log("checkFramebufferStatus");
    return GL_FRAMEBUFFER_COMPLETE;
}
void emscripten_glClear(GLbitfield) { recording_webgl::log("clear"); }
void emscripten_glClearColor(GLfloat, GLfloat, GLfloat, GLfloat) { recording_webgl::log("clearColor"); }
void emscripten_glClearDepthf(GLfloat) { recording_webgl::log("clearDepth"); }
void emscripten_glColorMask(GLboolean, GLboolean, GLboolean, GLboolean) { recording_webgl::log("colorMask"); }
void emscripten_glCompileShader(GLuint) { recording_webgl::log("compileShader"); }
GLuint emscripten_glCreateProgram(void) {
    recording_webgl::log("createProgram");
    return recording_webgl::newName(recorder().programs);
}
GLuint emscripten_glCreateShader(GLenum) {
    recording_webgl::log("createShader");
    return recording_webgl::newName(recorder().shaders);
}
void emscripten_glCullFace(GLenum) { recording_webgl::log("cullFace"); }
// The contents go with the name, so an attribute that still refers to the buffer reads the
// out-of-range marker in a later draw.
void emscripten_glDeleteBuffers(GLsizei n, const GLuint* buffers) {
    recording_webgl::log("deleteBuffer");
    for (GLsizei i = 0; i < n; ++i) {
        recorder().buffers.erase(buffers[i]);
        state().contents.erase(buffers[i]);
    }
}
void emscripten_glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers) {
    recording_webgl::log("deleteFramebuffer");
    for (GLsizei i = 0; i < n; ++i) recorder().framebuffers.erase(framebuffers[i]);
}
void emscripten_glDeleteProgram(GLuint program) {
    recording_webgl::log("deleteProgram");
    recorder().programs.erase(program);
}
void emscripten_glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers) {
    recording_webgl::log("deleteRenderbuffer");
    for (GLsizei i = 0; i < n; ++i) recorder().renderbuffers.erase(renderbuffers[i]);
}
// Only the live set changes. The source and the attachment stay, so a program whose shaders are
// deleted after linking still reports their sources in its draws.
void emscripten_glDeleteShader(GLuint shader) {
    recording_webgl::log("deleteShader");
    recorder().shaders.erase(shader);
}
void emscripten_glDeleteTextures(GLsizei n, const GLuint* textures) {
    recording_webgl::log("deleteTexture");
    for (GLsizei i = 0; i < n; ++i) recorder().textures.erase(textures[i]);
}
void emscripten_glDepthFunc(GLenum) { recording_webgl::log("depthFunc"); }
void emscripten_glDepthMask(GLboolean) { recording_webgl::log("depthMask"); }
void emscripten_glDisable(GLenum) { recording_webgl::log("disable"); }
void emscripten_glDisableVertexAttribArray(GLuint index) {
    recording_webgl::log("disableVertexAttribArray");
    recording_webgl::boundArray().attributes[index].enabled = false;
}
// Vertices run from `first`: first 3 and count 3 record vertices 3, 4 and 5.
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count) {
    recording_webgl::log("drawArrays");
    recording_webgl::Draw draw = recording_webgl::newDraw(mode, count, false);
    for (GLsizei i = 0; i < count; ++i) draw.positions.push_back(recording_webgl::positionOf(size_t(first + i)));
    recorder().draws.push_back(draw);
}
// `indices` is a byte offset into the vertex array's index buffer, not an address. With 16-bit
// indices and offset 6, the third index is read from bytes 10 and 11.
void emscripten_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    recording_webgl::log("drawElements");
    recording_webgl::Draw draw = recording_webgl::newDraw(mode, count, true);
    const std::vector<unsigned char>& bytes = state().contents[recording_webgl::boundArray().elementBinding];
    const size_t size = type == GL_UNSIGNED_INT ? 4 : type == GL_UNSIGNED_SHORT ? 2 : 1;
    const size_t start = reinterpret_cast<uintptr_t>(indices);
    for (GLsizei i = 0; i < count; ++i) {
        // Zeroed because a one- or two-byte index fills only the low bytes, which relies on a
        // little-endian machine. An index outside the buffer is not read and stays 0.
        uint32_t index = 0;
        if (start + (size_t(i) + 1) * size <= bytes.size()) std::memcpy(&index, &bytes[start + size_t(i) * size], size);
        draw.positions.push_back(recording_webgl::positionOf(index));
    }
    recorder().draws.push_back(draw);
}
void emscripten_glEnable(GLenum) { recording_webgl::log("enable"); }
void emscripten_glEnableVertexAttribArray(GLuint index) {
    recording_webgl::log("enableVertexAttribArray");
    recording_webgl::boundArray().attributes[index].enabled = true;
}
void emscripten_glFlush(void) { recording_webgl::log("flush"); }
void emscripten_glFramebufferRenderbuffer(GLenum, GLenum, GLenum, GLuint) {
    recording_webgl::log("framebufferRenderbuffer");
}
void emscripten_glFramebufferTexture2D(GLenum, GLenum, GLenum, GLuint, GLint) {
    recording_webgl::log("framebufferTexture2D");
}
void emscripten_glFrontFace(GLenum) { recording_webgl::log("frontFace"); }
void emscripten_glGenBuffers(GLsizei n, GLuint* buffers) {
    recording_webgl::log("createBuffer");
    for (GLsizei i = 0; i < n; ++i) buffers[i] = recording_webgl::newName(recorder().buffers);
}
void emscripten_glGenFramebuffers(GLsizei n, GLuint* framebuffers) {
    recording_webgl::log("createFramebuffer");
    for (GLsizei i = 0; i < n; ++i) framebuffers[i] = recording_webgl::newName(recorder().framebuffers);
}
void emscripten_glGenRenderbuffers(GLsizei n, GLuint* renderbuffers) {
    recording_webgl::log("createRenderbuffer");
    for (GLsizei i = 0; i < n; ++i) renderbuffers[i] = recording_webgl::newName(recorder().renderbuffers);
}
void emscripten_glGenTextures(GLsizei n, GLuint* textures) {
    recording_webgl::log("createTexture");
    for (GLsizei i = 0; i < n; ++i) textures[i] = recording_webgl::newName(recorder().textures);
}
// Takes names from the common counter but enters no live set; the array's state appears at its
// first use.
void emscripten_glGenVertexArrays(GLsizei n, GLuint* arrays) {
    recording_webgl::log("createVertexArray");
    for (GLsizei i = 0; i < n; ++i) arrays[i] = state().nextName++;
}
void emscripten_glGenerateMipmap(GLenum) { recording_webgl::log("generateMipmap"); }
GLenum emscripten_glGetError(void) {
    recording_webgl::log("getError");
    return GL_NO_ERROR;
}
// Only the texture size limit is answered; for another name the caller's variable keeps the value
// it had.
void emscripten_glGetIntegerv(GLenum name, GLint* values) {
    recording_webgl::log("getParameter");
    if (name == GL_MAX_TEXTURE_SIZE) *values = 4096;
}
// Gives an empty, terminated log and leaves no entry in the call list; the shader variant below
// does the same.
void emscripten_glGetProgramInfoLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
    if (size > 0) log[0] = '\0';
    if (length != nullptr) *length = 0;
}
// Success for the link status and 0 for the rest, so a query for the info log's length reports
// nothing to read.
void emscripten_glGetProgramiv(GLuint, GLenum name, GLint* value) {
    recording_webgl::log("getProgramParameter");
    *value = name == GL_LINK_STATUS ? GL_TRUE : 0;
}
void emscripten_glGetShaderInfoLog(GLuint, GLsizei size, GLsizei* length, GLchar* log) {
    if (size > 0) log[0] = '\0';
    if (length != nullptr) *length = 0;
}
void emscripten_glGetShaderiv(GLuint, GLenum name, GLint* value) {
    recording_webgl::log("getShaderParameter");
    *value = name == GL_COMPILE_STATUS ? GL_TRUE : 0;
}
const GLubyte* emscripten_glGetString(GLenum) {
    recording_webgl::log("getParameter");
    return reinterpret_cast<const GLubyte*>("recording stand-in");
}
// Every name gets a location, even one that the shader sources lack, so the result is never -1.
// The same name in two programs gets two locations, which is what lets setUniform find the program
// without asking which one is in use.
GLint emscripten_glGetUniformLocation(GLuint program, const GLchar* name) {
    recording_webgl::log("getUniformLocation");
    auto key = std::make_pair(program, std::string(name));
    auto found = state().locations.find(key);
    if (found != state().locations.end()) return found->second;
    const GLint location = state().nextLocation++;
    state().locations[key] = location;
    state().locationNames[location] = key;
    return location;
}
void emscripten_glLinkProgram(GLuint) { recording_webgl::log("linkProgram"); }
// Kept for texImage2D, which needs it to find the start of each row.
void emscripten_glPixelStorei(GLenum name, GLint value) {
    recording_webgl::log("pixelStorei");
    if (name == GL_UNPACK_ALIGNMENT) state().unpackAlignment = value;
}
void emscripten_glRenderbufferStorage(GLenum, GLenum, GLsizei, GLsizei) { recording_webgl::log("renderbufferStorage"); }
// Replaces the shader's earlier source with the joined strings. A null `lengths`, or a negative
// entry in it, means that the string ends at its terminator.
void emscripten_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    recording_webgl::log("shaderSource");
    std::string& source = state().shaderSources[shader];
    source.clear();
    for (GLsizei i = 0; i < count; ++i)
        source += lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i])) : strings[i];
}
void emscripten_glTexImage2D(GLenum, GLint, GLint, GLsizei width, GLsizei height, GLint, GLenum format, GLenum,
                             const void* pixels) {
    recording_webgl::log("texImage2D");
    recording_webgl::Image image;
    image.texture = state().unitTexture[state().activeUnit];
    image.width = width;
    image.height = height;
    image.format = format;
    image.unpackAlignment = state().unpackAlignment;
    // Formats other than GL_RGBA are taken as three bytes per pixel.
    const size_t channels = format == GL_RGBA ? 4 : 3;
    size_t row = size_t(width) * channels;
    // Rounds the row up to the unpack alignment: five RGB pixels take 15 bytes, and with alignment
    // 4 the next row starts at byte 16. The copy below advances by this padded length but keeps
    // only the 15 bytes of pixels.
    row = (row + size_t(image.unpackAlignment) - 1) / size_t(image.unpackAlignment) * size_t(image.unpackAlignment);
    // Null pixels only reserve the texture, so the image is recorded with its size and no pixels.
    if (pixels != nullptr) {
        const auto* bytes = static_cast<const unsigned char*>(pixels);
        for (GLsizei y = 0; y < height; ++y)
            image.pixels.insert(image.pixels.end(), bytes + size_t(y) * row,
                                bytes + size_t(y) * row + size_t(width) * channels);
    }
    recorder().images.push_back(image);
}
void emscripten_glTexParameteri(GLenum, GLenum, GLint) { recording_webgl::log("texParameteri"); }
void emscripten_glTexStorage2D(GLenum, GLsizei, GLenum, GLsizei, GLsizei) { recording_webgl::log("texStorage2D"); }
void emscripten_glUniform1f(GLint location, GLfloat value) {
    recording_webgl::log("uniform1f");
    recording_webgl::setUniform(location, &value, 1);
}
void emscripten_glUniform1i(GLint location, GLint value) {
    recording_webgl::log("uniform1i");
    // Stored as a float so that Recorder::uniform has one type for all; integers up to 2^24
    // survive exactly.
    const float asFloat = float(value);
    recording_webgl::setUniform(location, &asFloat, 1);
}
void emscripten_glUniform1iv(GLint, GLsizei, const GLint*) { recording_webgl::log("uniform1iv"); }
// Keeps one vector whatever count is passed, so for an array uniform only its first element is
// seen.
void emscripten_glUniform3fv(GLint location, GLsizei, const GLfloat* values) {
    recording_webgl::log("uniform3fv");
    recording_webgl::setUniform(location, values, 3);
}
void emscripten_glUniform4fv(GLint location, GLsizei, const GLfloat* values) {
    recording_webgl::log("uniform4fv");
    recording_webgl::setUniform(location, values, 4);
}
// Keeps the nine values in the order given; the transpose flag does not change them.
void emscripten_glUniformMatrix3fv(GLint location, GLsizei, GLboolean, const GLfloat* values) {
    recording_webgl::log("uniformMatrix3fv");
    recording_webgl::setUniform(location, values, 9);
}
void emscripten_glUniformMatrix4fv(GLint location, GLsizei, GLboolean, const GLfloat* values) {
    recording_webgl::log("uniformMatrix4fv");
    recording_webgl::setUniform(location, values, 16);
}
void emscripten_glUseProgram(GLuint program) {
    recording_webgl::log("useProgram");
    state().program = program;
}
// Sets what a disabled attribute supplies to draws. Switching vertex arrays leaves it as it is.
void emscripten_glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    recording_webgl::log("vertexAttrib4f");
    const float value[4] = {x, y, z, w};
    std::memcpy(state().constants[index], value, sizeof(value));
}
// Ties the attribute to the array buffer bound at this moment, so bindBuffer must come first.
// `pointer` is a byte offset into that buffer, and enabling the array is a separate call.
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean, GLsizei stride,
                                      const void* pointer) {
    recording_webgl::log("vertexAttribPointer");
    recording_webgl::AttributeState& a = recording_webgl::boundArray().attributes[index];
    a.buffer = state().arrayBinding;
    a.size = size;
    a.type = type;
    a.stride = stride;
    a.offset = reinterpret_cast<uintptr_t>(pointer);
}
void emscripten_glViewport(GLint, GLint, GLsizei, GLsizei) { recording_webgl::log("viewport"); }

}  // extern "C"

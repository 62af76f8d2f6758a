// OpenGL 1.1 (and the few extensions the programs look up) over WebGL 2, for the subset the programs and the
// framework call. Each rendering context is a state record: matrices, lights and materials, enables, blend,
// alpha, depth and cull state, clear values, viewport, current vertex attributes, client arrays, texture
// units, and the program in use. The record is applied to WebGL when something is drawn or cleared; the
// WebGL state last applied is remembered, so a switch between records costs only the differences.
// Drawing takes one shader programme per state combination, compiled when the combination is first seen.

#include "platform/glsl_es_fixed_function.h"
#include "platform/web/ff_shaders.h"
#include "platform/web/web_state.h"
#include "platform/web/webgl.h"

#include <GL/glext.h>
#include <GL/glu.h>
#include <emscripten.h>
#include <emscripten/html5.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

// clang-format off
EM_JS(void, pageReportNoWebGl, (), { vantryPage.reportNoWebGl(); });
// clang-format on

namespace platform::web {

// A 4 x 4 matrix stored column by column: the element at a row and column is m[column * 4 + row],
// and a translation sits in m[12] to m[14]. glLoadMatrixf copies the caller's sixteen floats
// straight in and setLayerUniforms passes them on untransposed, so the layout cannot change in one
// place alone.
struct Matrix {
    float m[16];
    static Matrix identity() {
        Matrix r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
};

namespace {

// Returns a * b. With column vectors b acts on a point first and a second. The product is built in
// a fresh matrix, so the caller may assign it back to either argument, as multiplyTop does.
Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix r{};
    for (int column = 0; column < 4; ++column)
        for (int row = 0; row < 4; ++row) {
            float sum = 0.0f;
            // Row of a times column of b: k walks across a's columns (steps of 4) and down b's
            // column (steps of 1).
            for (int k = 0; k < 4; ++k) sum += a.m[k * 4 + row] * b.m[column * 4 + k];
            r.m[column * 4 + row] = sum;
        }
    return r;
}

// Multiplies a column vector by the matrix. out is written while in is still being read, so the
// two must not overlap. The fourth component decides whether the translation counts: with 1 it is
// added, with 0 it drops out, which is how glLightfv turns a direction.
void transformPoint(const Matrix& a, const float in[4], float out[4]) {
    for (int row = 0; row < 4; ++row)
        out[row] = a.m[row] * in[0] + a.m[4 + row] * in[1] + a.m[8 + row] * in[2] + a.m[12 + row] * in[3];
}

// The inverse transpose of the upper 3 x 3 of a matrix, column-major: what normals are transformed with.
void normalMatrix(const Matrix& a, float out[9]) {
    // Works from the nine cofactors, which avoids a separate transpose. For a scale of (2, 1, 1)
    // the diagonal cofactors are 1, 2, 2 and det is 2, giving 0.5, 1, 1: normals shrink along x
    // just as the surface stretches, and so stay perpendicular to it.
    const float* m = a.m;
    const float c00 = m[5] * m[10] - m[9] * m[6], c01 = m[8] * m[6] - m[4] * m[10], c02 = m[4] * m[9] - m[8] * m[5];
    const float c10 = m[9] * m[2] - m[1] * m[10], c11 = m[0] * m[10] - m[8] * m[2], c12 = m[8] * m[1] - m[0] * m[9];
    const float c20 = m[1] * m[6] - m[5] * m[2], c21 = m[4] * m[2] - m[0] * m[6], c22 = m[0] * m[5] - m[4] * m[1];
    float det = m[0] * c00 + m[1] * c01 + m[2] * c02;
    // A matrix that flattens space has no inverse. Dividing by 1 then leaves the plain cofactors
    // instead of filling the uniform with infinities and NaNs.
    if (det == 0.0f) det = 1.0f;
    // Cofactor matrix / det is the inverse transpose; stored column-major.
    const float r[9] = {c00, c01, c02, c10, c11, c12, c20, c21, c22};
    for (int i = 0; i < 9; ++i) out[i] = r[i] / det;
}

// One light's parameters. The position and spot direction are held in eye space, because glLightfv
// transforms them as they come in. The values here are the defaults of the lights after the first;
// createContextRecord raises light 0's diffuse and specular to white.
struct Light {
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float position[4] = {0, 0, 1, 0};
    float spotDirection[3] = {0, 0, -1};
    float spotExponent = 0;
    // 180 degrees means no cone at all; setLayerUniforms sends it as a special value instead of a
    // cosine.
    float spotCutoff = 180;
    float attenuation[3] = {1, 0, 0};
};

// Reflection parameters of one side. A record holds two, index 0 for front faces and 1 for back
// faces, and glMaterialfv writes either or both.
struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
};

// Describes vertex memory that the calling program owns. Setting it copies nothing: the memory is
// read when a draw uploads it, so it has to stay valid until then. A stride of 0 means tightly
// packed elements.
struct ClientArray {
    bool enabled = false;
    GLint size = 4;
    GLenum type = GL_FLOAT;
    GLsizei stride = 0;
    const void* pointer = nullptr;
};

// The attribute slots that client arrays feed, each with a buffer of its own.
enum ArraySlot { slotPosition, slotNormal, slotColour, slotTexCoord0, arraySlots = slotTexCoord0 + maxTextureUnits };

// A client array uploaded while the arrays are locked: which array it was, so that a later draw under the same
// lock reuses the upload.
struct LockedUpload {
    // Created by the first locked draw that feeds this slot and then kept from lock to lock;
    // destroyContextRecord deletes it.
    GLuint buffer = 0;
    // Cleared at each lock and unlock, since the program may rewrite the same memory between locks
    // while pointer, size, type and stride stay equal.
    bool valid = false;
    const void* pointer = nullptr;
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
};

// A texture object of the programs: its WebGL texture, its parameters, and while a P-buffer's image is bound
// in its place, that image.
struct TextureObject {
    // WebGL's own name, made together with the object. The name the program sees is the key in
    // SharedObjects::textures, and the two numbers need not agree.
    GLuint texture = 0;
    // Set once level 0 has been given. Until then unitTextures treats a unit bound to this object
    // as untextured, unless an image stands in its place.
    bool defined = false;
    bool mipmapped = false;
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLint magFilter = GL_LINEAR;
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    // Borrowed, not owned: the render target deletes this texture, so the code that deletes
    // texture objects leaves it alone.
    GLuint image = 0;  // a P-buffer's colour texture bound in place of `texture`
};

// A shader object as the program sees it. It holds no WebGL shader: glCompileShader compiles the
// source as a trial, keeps the verdict and the log, and glLinkProgram later works from the source.
struct Shader {
    GLenum type = 0;
    std::string source;
    bool compiled = false;
    std::string log;
};

// One WebGL program linked from a user program for one vertex-stage key. A program of 0 is a
// remembered failure, which stops programForDraw from compiling the same pair again at each draw.
struct LinkedVariant {
    GLuint program = 0;
    std::vector<GLint> userLocations;  // of the program's uniforms, looked up as they become known
    // Indexed by the slots of the uniform enum, uModelView onwards, with -1 where this program has
    // no such uniform.
    std::vector<GLint> layerLocations;
};

// The value is stored here instead of being sent at once, because one user program can stand for
// several WebGL programs, some not linked yet. programForDraw sends it to whichever variant draws.
struct UserUniform {
    std::string name;
    int kind = 0;  // 1: int, 4: vec4
    GLint integer = 0;
    float vector[4] = {0, 0, 0, 0};
    // Stays false until a glUniform call stores a value; until then nothing is sent and the
    // uniform keeps the value it had after linking.
    bool set = false;
};

struct UserProgram {
    // Names, not sources. They are looked up when glLinkProgram runs, so each attached shader must
    // still exist and be compiled at that moment.
    std::vector<GLuint> shaders;
    // A copy taken at link time. Variants linked later, in the middle of drawing, use it, so the
    // shader object may be changed or deleted in the meantime.
    std::string fragmentSource;
    bool linked = false;
    std::string log;
    // The index in this list is the location the program was given, so between links entries are
    // only appended. glLinkProgram empties the list, and locations handed out before it must be
    // asked for again.
    std::vector<UserUniform> uniforms;
    std::map<uint32_t, LinkedVariant> variants;
};

// What the contexts of one share group hold together.
struct SharedObjects {
    // A std::map leaves its elements in place while others are inserted, so the pointers handed
    // out by boundObject, shaderOf and programOf stay good until their own entry is erased.
    std::map<GLuint, TextureObject> textures;
    GLuint nextTexture = 1;
    std::map<GLuint, Shader> shaders;
    std::map<GLuint, UserProgram> programs;
    // Shaders and programs draw their names from this one counter, so a name never denotes both.
    GLuint nextObject = 1;
    // Counts the context records in the group. At zero destroyContextRecord deletes the group's
    // WebGL objects, which the shared_ptr's own count could not do, as it frees memory alone.
    int records = 0;
};

}  // namespace

// The GL state of one rendering context. The gl functions further down mostly just write to it,
// and prepareDraw and glClear carry it over to WebGL. A setting may therefore change many times
// between draws at no cost beyond the store.
struct ContextRecord {
    std::shared_ptr<SharedObjects> shared;
    // WebGL framebuffer to draw into; 0 is the canvas.
    unsigned framebuffer = 0;
    GLuint drawnInto = 0;  // the colour texture of the P-buffer drawn into
    int targetWidth = 0;
    int targetHeight = 0;
    bool viewportSet = false;
    GLint viewport[4] = {0, 0, 0, 0};

    GLenum matrixMode = GL_MODELVIEW;
    // Each stack starts with one identity matrix and glPopMatrix refuses to take the last one, so
    // back() is valid at all times.
    std::vector<Matrix> modelView{Matrix::identity()};
    std::vector<Matrix> projection{Matrix::identity()};
    std::vector<Matrix> textureMatrix{Matrix::identity()};

    bool lighting = false;
    bool normalize = false;
    bool depthTest = false;
    bool blend = false;
    bool cullFace = false;
    bool alphaTest = false;
    bool fog = false;
    bool twoSided = false;
    // Bit n is light n. A byte has room for eight lights, so raising maxLights above that needs a
    // wider type here.
    uint8_t lightsEnabled = 0;
    Light lights[maxLights];
    Material materials[2];
    float sceneAmbient[4] = {0.2f, 0.2f, 0.2f, 1};

    GLenum blendSource = GL_ONE;
    GLenum blendDestination = GL_ZERO;
    GLenum alphaFunction = GL_ALWAYS;
    float alphaReference = 0;
    GLenum depthFunction = GL_LESS;
    GLenum cullMode = GL_BACK;
    GLenum frontFace = GL_CCW;
    GLboolean colourMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLboolean depthMask = GL_TRUE;
    // Clamped to 0..1 by glClearColor. The -1 that Applied starts with counts on that to differ
    // from any value held here.
    float clearColour[4] = {0, 0, 0, 0};
    float clearDepth = 1;
    GLint unpackAlignment = 4;
    GLint packAlignment = 4;

    // The current attributes. pushVertex copies them into each immediate-mode vertex, and
    // setConstantAttributes gives them to WebGL when a draw has no array for them.
    float colour[4] = {1, 1, 1, 1};
    float normal[3] = {0, 0, 1};
    float texCoord[maxTextureUnits][4] = {{0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}};

    ClientArray vertexArray, normalArray, colourArray, texCoordArrays[maxTextureUnits];
    int clientActiveUnit = 0;
    // glLockArraysEXT: the arrays' vertices [0, lockEnd) do not change until the unlock, so each is uploaded
    // once per lock into a buffer of this record.
    bool locked = false;
    size_t lockEnd = 0;
    LockedUpload lockedUploads[arraySlots];

    // Selects the unit for texture enables, bindings, environment and uploads. clientActiveUnit is
    // independent of it and selects the unit for texture coordinate arrays.
    int activeUnit = 0;
    bool texturing[maxTextureUnits] = {};
    GLuint boundTexture[maxTextureUnits] = {};
    EnvironmentMode environment[maxTextureUnits] = {};

    // The user program's name in the share group; 0 means the generated fixed-function programs
    // are used.
    GLuint program = 0;
    GLenum error = GL_NO_ERROR;

    // Between glBegin and glEnd: the primitive and its vertices.
    bool inBegin = false;
    GLenum primitive = 0;
    // Packed floats, floatsPerVertex for each vertex, in the order pushVertex writes them.
    std::vector<float> vertices;
};

namespace {

// Position 4, normal 3, colour 4, then 4 per texture unit: 11 + 16 = 27 floats, or 108 bytes, with
// four units. pushVertex writes this layout and drawImmediate describes it to WebGL by offset, so
// the three have to change together.
constexpr int floatsPerVertex = 4 + 3 + 4 + 4 * maxTextureUnits;

// The record that GL calls act on, null when no context is current. Helpers such as topMatrix,
// boundObject and clientArray use it unchecked and leave the test to their callers.
ContextRecord* cur = nullptr;
EMSCRIPTEN_WEBGL_CONTEXT_HANDLE webgl = 0;
// Remembers a refusal, so that later calls of ensureWebGl fail at once and the page is told a
// single time.
bool webglRefused = false;

// What WebGL was last given, so that each draw applies only what differs.
struct Applied {
    // While false, applyTarget and applyDrawState send their state whatever is remembered. Code
    // that changes WebGL state directly must update this record too, as createRenderTarget does;
    // otherwise a later draw takes stale values for current ones and skips a call it needs.
    bool valid = false;
    unsigned framebuffer = 0;
    GLint viewport[4] = {};
    bool depthTest = false, blend = false, cullFace = false;
    GLenum blendSource = 0, blendDestination = 0, depthFunction = 0, cullMode = 0, frontFace = 0;
    GLboolean colourMask[4] = {};
    GLboolean depthMask = GL_TRUE;
    // Outside the 0..1 range that the clear calls clamp to, so the first glClear is bound to see a
    // difference and send its values. The same holds for clearDepth.
    float clearColour[4] = {-1, -1, -1, -1};
    float clearDepth = -1;
    GLuint program = 0;
    GLuint unitTexture[maxTextureUnits] = {};
    // No unit has this number, so the first useUnit does make its call.
    int activeUnit = -1;
} applied;

struct FixedProgram {
    GLuint program = 0;
    std::vector<GLint> locations;
};
// One cache for all records, since the layer has a single WebGL context. The key combines the
// vertex and fragment stage keys; an entry whose program is 0 marks a combination that failed to
// build.
std::map<uint64_t, FixedProgram> fixedPrograms;
// One buffer for immediate-mode vertices, one for indices and one per array slot, each given new contents by
// every draw that uses it; WebGL orphans the old contents, so the layer's buffers stay this many however long
// the page runs, frame boundaries or not.
GLuint streamBuffer = 0, indexBuffer = 0, vertexArrayObject = 0;
GLuint arrayBuffers[arraySlots] = {};

// The first error sticks until glGetError reads it, as in GL, and later ones are dropped. Without
// a current context there is nowhere to keep one.
void setError(GLenum error) {
    if (cur != nullptr && cur->error == GL_NO_ERROR) cur->error = error;
}

// The matrix the current mode addresses. The reference points into the stack's vector, so it must
// be taken again after a push, which may move the elements.
Matrix& topMatrix() {
    switch (cur->matrixMode) {
    case GL_PROJECTION: return cur->projection.back();
    case GL_TEXTURE: return cur->textureMatrix.back();
    default: return cur->modelView.back();
    }
}
std::vector<Matrix>& matrixStack() {
    switch (cur->matrixMode) {
    case GL_PROJECTION: return cur->projection;
    case GL_TEXTURE: return cur->textureMatrix;
    default: return cur->modelView;
    }
}

void setEnable(GLenum capability, bool on) {
    if (cur == nullptr) return;
    // The light constants are consecutive, so the offset from GL_LIGHT0 is the bit number:
    // GL_LIGHT2 sets 1 << 2 = 4.
    if (capability >= GL_LIGHT0 && capability < GL_LIGHT0 + maxLights) {
        const uint8_t bit = uint8_t(1u << (capability - GL_LIGHT0));
        cur->lightsEnabled = on ? (cur->lightsEnabled | bit) : (cur->lightsEnabled & ~bit);
        return;
    }
    switch (capability) {
    case GL_LIGHTING: cur->lighting = on; break;
    case GL_NORMALIZE:
    case GL_RESCALE_NORMAL: cur->normalize = on; break;
    case GL_DEPTH_TEST: cur->depthTest = on; break;
    case GL_BLEND: cur->blend = on; break;
    case GL_CULL_FACE: cur->cullFace = on; break;
    case GL_ALPHA_TEST: cur->alphaTest = on; break;
    case GL_FOG: cur->fog = on; break;
    // The enable belongs to the active unit, so a program that textures with two units has to
    // enable this twice.
    case GL_TEXTURE_2D: cur->texturing[cur->activeUnit] = on; break;
    case GL_POLYGON_SMOOTH:
    case GL_DITHER:
    case GL_LINE_SMOOTH:
    case GL_POINT_SMOOTH:
    case GL_COLOR_MATERIAL:
    case GL_TEXTURE_1D: break;  // no visible effect the programs rely on
    default: setError(GL_INVALID_ENUM); break;
    }
}

// The texture to sample for a program-visible name: the image bound in place if there is one,
// otherwise the object's own. A name without an object gives 0, for example one deleted by another
// context of the share group.
GLuint webglTextureOf(GLuint name) {
    auto found = cur->shared->textures.find(name);
    if (found == cur->shared->textures.end()) return 0;
    return found->second.image != 0 ? found->second.image : found->second.texture;
}

// The object bound on the active unit, or null when the unit has name 0 or a name whose object is
// gone.
TextureObject* boundObject() {
    const GLuint name = cur->boundTexture[cur->activeUnit];
    if (name == 0) return nullptr;
    auto found = cur->shared->textures.find(name);
    return found != cur->shared->textures.end() ? &found->second : nullptr;
}

// Makes a unit WebGL's active one, skipping the call when it already is. This is WebGL's active
// unit; glActiveTexture changes the record's and does not come here.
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

// The bound object's own WebGL texture on the active unit, for uploads and parameters.
bool bindForUpload(TextureObject*& object) {
    object = boundObject();
    if (object == nullptr) {
        setError(GL_INVALID_OPERATION);
        return false;
    }
    bindOnUnit(cur->activeUnit, object->texture);
    return true;
}

// Applies what both clearing and drawing depend on. A clear obeys the colour and depth masks and
// goes to the bound framebuffer, so glClear calls this without the rest of the draw state. Setting
// applied.valid is left to the caller.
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

// have must be the member of applied that remembers this capability: it is compared first and then
// updated, so handing in a copy would make each later draw repeat the call.
void applySwitch(bool want, bool& have, GLenum capability) {
    if (applied.valid && want == have) return;
    if (want)
        emscripten_glEnable(capability);
    else
        emscripten_glDisable(capability);
    have = want;
}

// Brings WebGL's fixed state in line with the record, sending differences only. Two contexts that
// alternate with equal blend, depth and cull settings cost nothing here beyond the comparisons.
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
    // Set last, because the checks above let all their state through while it is false; set
    // earlier, it would hide state that WebGL had not been given yet.
    applied.valid = true;
}

// The WebGL texture a unit samples for this draw: the bound object's (or the image bound in its place) when
// the unit textures with a defined image. A unit that holds the texture being drawn into is emptied, enabled
// or not: WebGL refuses such a draw.
GLuint samplingTexture(int unit, GLuint drawnInto) {
    const GLuint name = cur->boundTexture[unit];
    GLuint texture = name != 0 ? webglTextureOf(name) : 0;
    if (texture != 0 && texture == drawnInto) texture = 0;
    return texture;
}

// Decides which units the generated fragment stage samples. A unit counts when it is enabled,
// bound to an existing object, and that object has level 0 or an image in place; otherwise the
// draw goes on as if texturing were off there.
bool unitTextures(int unit) {
    if (!cur->texturing[unit] || cur->boundTexture[unit] == 0) return false;
    auto found = cur->shared->textures.find(cur->boundTexture[unit]);
    return found != cur->shared->textures.end() && (found->second.defined || found->second.image != 0);
}

// A P-buffer's image sampled through a texture object takes that object's filters and wraps.
void applyParameters(int unit, const TextureObject& object) {
    // An object without an image has nothing to do here: applyObjectParameter sends its parameters
    // when the program sets them, not at each draw.
    if (object.image == 0) return;
    // Parameter calls act on the active unit, and bindOnUnit leaves the active unit alone when the
    // texture was already bound, so the switch is made here explicitly.
    useUnit(unit);
    // createRenderTarget gives an image a single level, so mipmapping filters are reduced to their
    // base filter: GL_LINEAR_MIPMAP_NEAREST becomes GL_LINEAR, GL_NEAREST_MIPMAP_LINEAR becomes
    // GL_NEAREST.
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

// Goes through all units, enabled or not; the enable flag takes effect in programForDraw, through
// the shader chosen. A unit with nothing to sample is given 0, which removes what an earlier draw
// or another record left there.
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

// Reads the info log of a WebGL program or shader, giving an empty string when the reported length
// is 0.
std::string logOf(GLuint object, bool program) {
    GLint length = 0;
    if (program)
        emscripten_glGetProgramiv(object, GL_INFO_LOG_LENGTH, &length);
    else
        emscripten_glGetShaderiv(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? size_t(length) : 0, '\0');
    if (length > 0) {
        if (program)
            emscripten_glGetProgramInfoLog(object, length, nullptr, &log[0]);
        else
            emscripten_glGetShaderInfoLog(object, length, nullptr, &log[0]);
    }
    // The length WebGL reports includes the terminator. Going through c_str() ends the string
    // before it; otherwise the log would carry a zero character that copyInfoLog counts as text.
    return log.c_str();
}

// Compiles one stage and returns a shader the caller must delete, or 0 after deleting the failed
// one itself. log is written on failure only and may be null.
GLuint compileStage(GLenum type, const std::string& source, std::string* log) {
    GLuint shader = emscripten_glCreateShader(type);
    const char* text = source.c_str();
    emscripten_glShaderSource(shader, 1, &text, nullptr);
    emscripten_glCompileShader(shader);
    GLint compiled = 0;
    emscripten_glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        if (log != nullptr) *log = logOf(shader, false);
        emscripten_glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Compiles both stages and links them, returning a program the caller owns or 0. Each way out
// deletes what was made before it, and log gets the message of the first step that failed.
GLuint linkStages(const std::string& vertex, const std::string& fragment, std::string* log) {
    GLuint vs = compileStage(GL_VERTEX_SHADER, vertex, log);
    if (vs == 0) return 0;
    GLuint fs = compileStage(GL_FRAGMENT_SHADER, fragment, log);
    if (fs == 0) {
        emscripten_glDeleteShader(vs);
        return 0;
    }
    GLuint program = emscripten_glCreateProgram();
    emscripten_glAttachShader(program, vs);
    emscripten_glAttachShader(program, fs);
    emscripten_glLinkProgram(program);
    // Deleting an attached shader only marks it; it goes when the program does. Marking both here
    // means nobody has to keep track of the stages after linking.
    emscripten_glDeleteShader(vs);
    emscripten_glDeleteShader(fs);
    GLint linked = 0;
    emscripten_glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        if (log != nullptr) *log = logOf(program, true);
        emscripten_glDeleteProgram(program);
        return 0;
    }
    return program;
}

// The layer's own uniforms, looked up once per programme.
const char* const layerUniforms[] = {
    "vtrModelView",      "vtrProjection", "vtrNormalMatrix", "vtrSceneAmbient", "vtrAlphaFunction",
    "vtrAlphaReference", "vtrTexture0",   "vtrTexture1",     "vtrTexture2",     "vtrTexture3",
};
// Slots in a table of uniform locations: single uniforms first, then eight per light, five per
// material side and five for fog. uTexture0 is 6 and uLights is 10, so the position of light 1
// (field 3) is slot 10 + 8 + 3 = 21.
enum {
    uModelView,
    uProjection,
    uNormalMatrix,
    uSceneAmbient,
    uAlphaFunction,
    uAlphaReference,
    uTexture0,
    // The 4 is the number of vtrTexture names in layerUniforms. That table must hold exactly
    // uLights names in the order of this enum, because locateLayerUniforms pairs them by index.
    uLights = uTexture0 + 4,
    lightFields = 8,
    uMaterials = uLights + maxLights * lightFields,
    materialFields = 5,
    uFog = uMaterials + 2 * materialFields,
    uniformSlots = uFog + 5
};
const char* const lightFieldNames[lightFields] = {"ambient",       "diffuse",      "specular",      "position",
                                                  "spotDirection", "spotExponent", "spotCosCutoff", "attenuation"};
const char* const materialFieldNames[materialFields] = {"ambient", "diffuse", "specular", "emission", "shininess"};
const char* const fogFieldNames[5] = {"color", "density", "start", "end", "scale"};

// Fills a table of uniformSlots entries. Uniforms the linker dropped or the shader never had come
// back as -1, which setLayerUniforms tests for before each call.
void locateLayerUniforms(GLuint program, GLint* locations) {
    for (int i = 0; i < uniformSlots; ++i) locations[i] = -1;
    for (int i = 0; i < uLights; ++i) locations[i] = emscripten_glGetUniformLocation(program, layerUniforms[i]);
    for (int light = 0; light < maxLights; ++light)
        for (int field = 0; field < lightFields; ++field) {
            // Members of structure arrays are located one by one under their full names, such as
            // vtrLights[2].position.
            const std::string name = "vtrLights[" + std::to_string(light) + "]." + lightFieldNames[field];
            locations[uLights + light * lightFields + field] = emscripten_glGetUniformLocation(program, name.c_str());
        }
    for (int side = 0; side < 2; ++side)
        for (int field = 0; field < materialFields; ++field) {
            const std::string name = "vtrMaterials[" + std::to_string(side) + "]." + materialFieldNames[field];
            locations[uMaterials + side * materialFields + field] =
                emscripten_glGetUniformLocation(program, name.c_str());
        }
    for (int field = 0; field < 5; ++field)
        locations[uFog + field] =
            emscripten_glGetUniformLocation(program, (std::string("vtrFog.") + fogFieldNames[field]).c_str());
}

// Describes the vertex stage the current state needs. Lights, two-sidedness and normalizing count
// only while lighting is on, so switching GL_LIGHT1 with lighting off leaves the key, and the
// shader, unchanged.
VertexStageKey vertexKey() {
    VertexStageKey key;
    key.lighting = cur->lighting;
    key.lights = cur->lighting ? cur->lightsEnabled : 0;
    key.twoSided = cur->lighting && cur->twoSided;
    key.normalize = cur->lighting && cur->normalize;
    return key;
}

// What programForDraw hands to prepareDraw. locations points into a cache entry and is good until
// that entry is erased; a program of 0 means the draw is to be skipped.
struct ProgramInUse {
    GLuint program;
    const GLint* locations;
};

// Links the user's fragment source behind the layer's vertex stage for one key. On failure the
// result has program 0 and all layer locations at -1, and can still be stored.
LinkedVariant linkVariant(const UserProgram& user, const VertexStageKey& key, std::string* log) {
    LinkedVariant made;
    made.program = linkStages(vertexStageSource(key), user.fragmentSource, log);
    made.layerLocations.assign(uniformSlots, -1);
    if (made.program != 0) locateLayerUniforms(made.program, made.layerLocations.data());
    return made;
}

// A program of the programs' own shaders is linked once per vertex-stage combination it is drawn with.
ProgramInUse programForDraw() {
    const VertexStageKey vk = vertexKey();
    if (cur->program != 0) {
        auto found = cur->shared->programs.find(cur->program);
        // The program is gone from the share group or did not link. The draw is dropped; there is
        // no fall-back to the fixed-function programs.
        if (found == cur->shared->programs.end() || !found->second.linked) return {0, nullptr};
        UserProgram& user = found->second;
        auto variant = user.variants.find(vk.packed());
        if (variant == user.variants.end())
            variant = user.variants.emplace(vk.packed(), linkVariant(user, vk, nullptr)).first;
        LinkedVariant& linked = variant->second;
        if (linked.program == 0) return {0, nullptr};
        if (applied.program != linked.program) {
            emscripten_glUseProgram(linked.program);
            applied.program = linked.program;
        }
        // Catches up on uniforms the program asked about since this variant last drew. With one
        // location known and three uniforms listed, two lookups follow, and entry i keeps matching
        // uniform i.
        while (linked.userLocations.size() < user.uniforms.size())
            linked.userLocations.push_back(emscripten_glGetUniformLocation(
                linked.program, user.uniforms[linked.userLocations.size()].name.c_str()));
        // Sent at each draw, because a uniform's value lives in one WebGL program: a value set
        // while drawing unlit would otherwise be absent from the lit variant of the same user
        // program.
        for (size_t i = 0; i < user.uniforms.size(); ++i) {
            const UserUniform& uniform = user.uniforms[i];
            const GLint location = linked.userLocations[i];
            if (!uniform.set || location < 0) continue;
            if (uniform.kind == 1)
                emscripten_glUniform1i(location, uniform.integer);
            else
                emscripten_glUniform4fv(location, 1, uniform.vector);
        }
        return {linked.program, linked.layerLocations.data()};
    }
    // Units that sample nothing leave their mode out of the key, so a glTexEnvi on an unused unit
    // does not cause another shader to be compiled.
    FragmentStageKey fk;
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (unitTextures(unit)) {
            fk.units |= uint8_t(1u << unit);
            fk.modes[unit] = cur->environment[unit];
        }
    // The vertex key goes above bit 32 and the fragment key below, giving one number per
    // combination for the map.
    const uint64_t key = uint64_t(vk.packed()) << 32 | fk.packed();
    auto found = fixedPrograms.find(key);
    if (found == fixedPrograms.end()) {
        FixedProgram made;
        std::string log;
        made.program = linkStages(vertexStageSource(vk), fragmentStageSource(fk), &log);
        // The failed entry is cached below like a good one, so a broken combination is logged once
        // and not at each draw.
        if (made.program == 0) emscripten_log(EM_LOG_ERROR, "fixed-function programme: %s", log.c_str());
        made.locations.assign(uniformSlots, -1);
        if (made.program != 0) {
            locateLayerUniforms(made.program, made.locations.data());
            // Uniform calls act on the program in use, so it has to be current before the samplers
            // are set. Sampler n reads unit n for good, which is why this happens at creation and
            // is not repeated.
            emscripten_glUseProgram(made.program);
            applied.program = made.program;
            for (int unit = 0; unit < maxTextureUnits; ++unit)
                if (made.locations[uTexture0 + unit] >= 0)
                    emscripten_glUniform1i(made.locations[uTexture0 + unit], unit);
        }
        found = fixedPrograms.emplace(key, made).first;
    }
    if (found->second.program == 0) return {0, nullptr};
    if (applied.program != found->second.program) {
        emscripten_glUseProgram(found->second.program);
        applied.program = found->second.program;
    }
    return {found->second.program, found->second.locations.data()};
}

// Sends the record's matrices, alpha test, lights and materials to the program in use, which
// programForDraw must have made current. All of it goes at each draw, since a program may last
// have been used with other values or by another record.
void setLayerUniforms(const GLint* u) {
    const Matrix& mv = cur->modelView.back();
    if (u[uModelView] >= 0) emscripten_glUniformMatrix4fv(u[uModelView], 1, GL_FALSE, mv.m);
    if (u[uProjection] >= 0) emscripten_glUniformMatrix4fv(u[uProjection], 1, GL_FALSE, cur->projection.back().m);
    if (u[uNormalMatrix] >= 0) {
        float n[9];
        normalMatrix(mv, n);
        emscripten_glUniformMatrix3fv(u[uNormalMatrix], 1, GL_FALSE, n);
    }
    // The comparison functions are consecutive from GL_NEVER, so the shader receives 0 to 7:
    // GL_GREATER gives 4. With the alpha test off it gets 7, which is GL_ALWAYS, and no fragment
    // is rejected.
    if (u[uAlphaFunction] >= 0)
        emscripten_glUniform1i(u[uAlphaFunction], cur->alphaTest ? int(cur->alphaFunction - GL_NEVER) : 7);
    if (u[uAlphaReference] >= 0) emscripten_glUniform1f(u[uAlphaReference], cur->alphaReference);
    // What follows matters to lit vertex stages only, and vertexKey asks for an unlit one in this
    // case.
    if (!cur->lighting) return;
    if (u[uSceneAmbient] >= 0) emscripten_glUniform4fv(u[uSceneAmbient], 1, cur->sceneAmbient);
    for (int light = 0; light < maxLights; ++light) {
        if (!(cur->lightsEnabled & (1u << light))) continue;
        const Light& l = cur->lights[light];
        // The eight slots of this light; the indices of f below follow the order of
        // lightFieldNames.
        const GLint* f = u + uLights + light * lightFields;
        if (f[0] >= 0) emscripten_glUniform4fv(f[0], 1, l.ambient);
        if (f[1] >= 0) emscripten_glUniform4fv(f[1], 1, l.diffuse);
        if (f[2] >= 0) emscripten_glUniform4fv(f[2], 1, l.specular);
        if (f[3] >= 0) emscripten_glUniform4fv(f[3], 1, l.position);
        if (f[4] >= 0) emscripten_glUniform3fv(f[4], 1, l.spotDirection);
        if (f[5] >= 0) emscripten_glUniform1f(f[5], l.spotExponent);
        // Sent as a cosine, so that the angle can be compared with a dot product: a cutoff of 60
        // degrees gives 0.5. No cone is sent as -2, a value that no cosine reaches.
        if (f[6] >= 0)
            emscripten_glUniform1f(f[6], l.spotCutoff >= 180.0f ? -2.0f
                                                                : std::cos(l.spotCutoff * 3.14159265358979f / 180.0f));
        if (f[7] >= 0) emscripten_glUniform3fv(f[7], 1, l.attenuation);
    }
    for (int side = 0; side < 2; ++side) {
        const Material& m = cur->materials[side];
        // The five slots of this side, in the order of materialFieldNames.
        const GLint* f = u + uMaterials + side * materialFields;
        if (f[0] >= 0) emscripten_glUniform4fv(f[0], 1, m.ambient);
        if (f[1] >= 0) emscripten_glUniform4fv(f[1], 1, m.diffuse);
        if (f[2] >= 0) emscripten_glUniform4fv(f[2], 1, m.specular);
        if (f[3] >= 0) emscripten_glUniform4fv(f[3], 1, m.emission);
        if (f[4] >= 0) emscripten_glUniform1f(f[4], m.shininess);
    }
}

// Attributes that no array feeds take the current values.
void setConstantAttributes(bool normals, bool colours, bool texCoords) {
    if (!normals) {
        // The vertex array object is shared by all draws, so an array enabled by an earlier one
        // may still be on, and WebGL would read it in preference to the constant value.
        emscripten_glDisableVertexAttribArray(normalAttribute);
        emscripten_glVertexAttrib4f(normalAttribute, cur->normal[0], cur->normal[1], cur->normal[2], 0);
    }
    if (!colours) {
        emscripten_glDisableVertexAttribArray(colourAttribute);
        emscripten_glVertexAttrib4f(colourAttribute, cur->colour[0], cur->colour[1], cur->colour[2], cur->colour[3]);
    }
    // glDrawElements passes false here and then feeds the units that do have arrays, which enables
    // those again. Called after feeding them, this would switch them off.
    if (!texCoords)
        for (int unit = 0; unit < maxTextureUnits; ++unit) {
            emscripten_glDisableVertexAttribArray(texCoordAttribute0 + unit);
            const float* t = cur->texCoord[unit];
            emscripten_glVertexAttrib4f(texCoordAttribute0 + unit, t[0], t[1], t[2], t[3]);
        }
}

// Brings WebGL to the point where only vertex data is missing. The order matters: the program must
// be in use before its uniforms are set, and the vertex array object bound before the callers
// describe attributes, which it records. False means draw nothing.
bool prepareDraw() {
    if (cur == nullptr || webgl == 0) return false;
    applyDrawState();
    applyTextures();
    ProgramInUse program = programForDraw();
    if (program.program == 0) return false;
    setLayerUniforms(program.locations);
    emscripten_glBindVertexArray(vertexArrayObject);
    return true;
}

// Draws the vertices gathered since glBegin. An empty primitive returns before any WebGL state is
// touched.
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
            // Corners 0, 1, 2 and 0, 2, 3 keep the winding of the quad, so culling is unaffected.
            // Eight vertices give 2 quads and 12 drawn vertices; with ten the last two are
            // dropped, as they make no whole quad.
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
            // No copying needed: a quad strip lists its vertices in the zigzag order a triangle
            // strip uses, and a fan around the first vertex covers a convex polygon.
            mode = mode == GL_QUAD_STRIP ? GL_TRIANGLE_STRIP : GL_TRIANGLE_FAN;
        }
    }
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, streamBuffer);
    emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(data->size() * sizeof(float)), data->data(), GL_STREAM_DRAW);
    const GLsizei stride = floatsPerVertex * sizeof(float);
    // Offsets count floats within a vertex and are turned into bytes here: unit 1 starts at 11 + 4
    // = 15 floats, or byte 60 of 108.
    auto attribute = [](GLuint index, GLint size, int offset) {
        emscripten_glEnableVertexAttribArray(index);
        emscripten_glVertexAttribPointer(index, size, GL_FLOAT, GL_FALSE, stride,
                                         reinterpret_cast<const void*>(uintptr_t(offset) * sizeof(float)));
    };
    // These offsets repeat the order in pushVertex. All attributes are fed from the buffer, so no
    // constant values are needed in this path.
    attribute(positionAttribute, 4, 0);
    attribute(normalAttribute, 3, 4);
    attribute(colourAttribute, 4, 7);
    for (int unit = 0; unit < maxTextureUnits; ++unit) attribute(texCoordAttribute0 + unit, 4, 11 + 4 * unit);
    emscripten_glDrawArrays(mode, 0, GLsizei(drawCount));
}

// Bytes per component of an array or index type. The default of 4 serves GL_FLOAT and
// GL_UNSIGNED_INT.
size_t componentBytes(GLenum type) {
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE: return 1;
    case GL_SHORT:
    case GL_UNSIGNED_SHORT: return 2;
    default: return 4;
    }
}

// Uploads vertices [0, count) of a client array into a buffer.
void uploadArray(GLuint buffer, const ClientArray& array, size_t count) {
    const size_t element = size_t(array.size) * componentBytes(array.type);
    const size_t stride = array.stride != 0 ? size_t(array.stride) : element;
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    // The last vertex contributes its element only, not a whole stride, since the client's memory
    // may end there: 10 vertices of 3 floats at stride 32 take 32 * 9 + 12 = 300 bytes, not 320.
    // count must be at least 1, or the subtraction wraps round.
    emscripten_glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(stride * (count - 1) + element), array.pointer, GL_STREAM_DRAW);
}

// Points an attribute at a buffer filled by uploadArray. The offset is null because the upload
// starts at the client pointer itself. Unsigned bytes are normalised, so 255 reaches the shader as
// 1.0; other types pass unscaled.
void pointAttribute(GLuint buffer, GLuint index, const ClientArray& array) {
    emscripten_glBindBuffer(GL_ARRAY_BUFFER, buffer);
    emscripten_glEnableVertexAttribArray(index);
    emscripten_glVertexAttribPointer(index, array.size, array.type, array.type == GL_UNSIGNED_BYTE ? GL_TRUE : GL_FALSE,
                                     array.stride, nullptr);
}

// Feeds an attribute from a client array for a draw that reaches vertices [0, count): from the lock's upload
// when the arrays are locked over that range (uploading it on first use), else from the slot's stream buffer.
void feedAttribute(ArraySlot slot, GLuint index, const ClientArray& array, size_t count) {
    // With a lock on [0, 100), a draw reaching 40 vertices uses the lock's buffer, while one
    // reaching 120 takes the slot's stream buffer and leaves the locked upload as it was.
    if (cur->locked && count <= cur->lockEnd) {
        LockedUpload& upload = cur->lockedUploads[slot];
        if (upload.buffer == 0) emscripten_glGenBuffers(1, &upload.buffer);
        // A program may point the array at other memory without unlocking, so each part of the
        // description is compared and a change brings a new upload.
        if (!upload.valid || upload.pointer != array.pointer || upload.size != array.size ||
            upload.type != array.type || upload.stride != array.stride) {
            // Uploads the whole locked range and not just count, so that a later draw reaching
            // further within the lock finds its vertices there.
            uploadArray(upload.buffer, array, cur->lockEnd);
            upload.valid = true;
            upload.pointer = array.pointer;
            upload.size = array.size;
            upload.type = array.type;
            upload.stride = array.stride;
        }
        pointAttribute(upload.buffer, index, array);
        return;
    }
    uploadArray(arrayBuffers[slot], array, count);
    pointAttribute(arrayBuffers[slot], index, array);
}

}  // namespace

// ---- The layer's interface to WGL ----

bool ensureWebGl() {
    // Creates the one WebGL context on first need; later calls return at once, so callers may ask
    // freely before any work.
    if (webgl != 0) return true;
    if (webglRefused) return false;
    EmscriptenWebGLContextAttributes attributes;
    emscripten_webgl_init_context_attributes(&attributes);
    attributes.majorVersion = 2;
    attributes.minorVersion = 0;
    attributes.alpha = EM_FALSE;
    attributes.depth = EM_TRUE;
    attributes.stencil = EM_TRUE;
    attributes.antialias = EM_FALSE;
    attributes.preserveDrawingBuffer = EM_TRUE;  // the page can read the frame shown (tests, a saved picture)
    webgl = emscripten_webgl_create_context("#canvas", &attributes);
    // Failure is reported as zero or a negative code. It is turned into 0 because the rest of the
    // layer tests webgl against 0 alone.
    if (webgl <= 0) {
        webgl = 0;
        webglRefused = true;
        pageReportNoWebGl();
        return false;
    }
    emscripten_webgl_make_context_current(webgl);
    emscripten_glGenBuffers(1, &streamBuffer);
    emscripten_glGenBuffers(1, &indexBuffer);
    emscripten_glGenBuffers(arraySlots, arrayBuffers);
    emscripten_glGenVertexArrays(1, &vertexArrayObject);
    // The alignment in force between uploads; uploadImage changes it for its own call and puts
    // this value back.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // A new context knows nothing of earlier settings, so whatever was remembered is discarded.
    applied = Applied{};
    return true;
}

// Makes a record that the caller must hand to destroyContextRecord. Given a root, it joins that
// record's share group, so textures, shaders and programs of either are visible to both; without
// one it starts a group of its own.
ContextRecord* createContextRecord(ContextRecord* shareRoot) {
    auto* record = new ContextRecord;
    record->shared = shareRoot != nullptr ? shareRoot->shared : std::make_shared<SharedObjects>();
    record->shared->records++;
    // GL's defaults where the record's initialisers are not already them.
    record->lights[0].diffuse[0] = record->lights[0].diffuse[1] = record->lights[0].diffuse[2] = 1;
    record->lights[0].specular[0] = record->lights[0].specular[1] = record->lights[0].specular[2] = 1;
    return record;
}

// Frees a record and its lock buffers, and ends its being current, so that later GL calls find no
// context instead of freed memory. Null is accepted.
void destroyContextRecord(ContextRecord* record) {
    if (record == nullptr) return;
    if (cur == record) cur = nullptr;
    if (webgl != 0)
        for (LockedUpload& upload : record->lockedUploads)
            if (upload.buffer != 0) emscripten_glDeleteBuffers(1, &upload.buffer);
    // The count goes down whether or not WebGL exists; the deletions need it. Shaders are not
    // visited, as they hold no WebGL object, and images bound in place belong to their render
    // targets.
    if (--record->shared->records == 0 && webgl != 0) {
        // The last context of a share group takes its objects with it.
        for (auto& entry : record->shared->textures) {
            emscripten_glDeleteTextures(1, &entry.second.texture);
            // The name could be given out again. If it stayed remembered as bound, bindOnUnit
            // would skip the bind of a new texture with the same name.
            for (GLuint& bound : applied.unitTexture)
                if (bound == entry.second.texture) bound = 0;
        }
        for (auto& entry : record->shared->programs)
            for (auto& variant : entry.second.variants) {
                // Forgets the program for the same reason: a later one with the same name must not
                // be taken as already in use.
                if (variant.second.program == applied.program) applied.program = 0;
                if (variant.second.program != 0) emscripten_glDeleteProgram(variant.second.program);
            }
    }
    delete record;
}

// Selects the record for the calls that follow and tells it where it draws; null leaves no context
// current. WebGL is not touched here: the next draw or clear finds the differences and sends them.
void makeRecordCurrent(ContextRecord* record, unsigned framebuffer, unsigned colourTexture, int width, int height) {
    cur = record;
    if (record == nullptr) return;
    record->framebuffer = framebuffer;
    record->drawnInto = colourTexture;
    record->targetWidth = width;
    record->targetHeight = height;
    // A context's viewport starts as the size of the first surface it is made current on.
    if (!record->viewportSet) {
        record->viewport[2] = width;
        record->viewport[3] = height;
        record->viewportSet = true;
    }
}

ContextRecord* currentRecord() { return cur; }

// Builds the texture, depth buffer and framebuffer of an off-screen target into target. On success
// the caller owns them until destroyRenderTarget; on failure they are already deleted and target
// is reset.
bool createRenderTarget(int width, int height, RenderTarget& target) {
    if (!ensureWebGl()) return false;
    emscripten_glGenTextures(1, &target.colourTexture);
    emscripten_glActiveTexture(GL_TEXTURE0);
    // The binding is made directly and not through bindOnUnit, so it is noted by hand here and
    // below. The next applyTextures then sees that unit 0 holds another texture and puts the right
    // one back.
    applied.activeUnit = 0;
    emscripten_glBindTexture(GL_TEXTURE_2D, target.colourTexture);
    applied.unitTexture[0] = target.colourTexture;
    emscripten_glTexStorage2D(GL_TEXTURE_2D, 1, GL_RGBA8, width, height);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    emscripten_glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    emscripten_glGenRenderbuffers(1, &target.depthBuffer);
    emscripten_glBindRenderbuffer(GL_RENDERBUFFER, target.depthBuffer);
    // 16 bits of depth, which is also what glGetIntegerv answers for GL_DEPTH_BITS while such a
    // framebuffer is the target.
    emscripten_glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
    emscripten_glGenFramebuffers(1, &target.framebuffer);
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    emscripten_glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colourTexture, 0);
    emscripten_glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depthBuffer);
    const bool complete = emscripten_glCheckFramebufferStatus(GL_FRAMEBUFFER) == GL_FRAMEBUFFER_COMPLETE;
    // Puts back the framebuffer that the record of applied state names, so that record stays true
    // without being changed.
    emscripten_glBindFramebuffer(GL_FRAMEBUFFER, applied.framebuffer);
    if (!complete) {
        destroyRenderTarget(target);
        return false;
    }
    // A new P-buffer's image is cleared, as the colour buffer of a new drawable is undefined but no older picture.
    return true;
}

// Deletes a target's objects and resets it, which makes the names in it unusable. Without WebGL
// there is nothing to delete and target stays as it was.
void destroyRenderTarget(RenderTarget& target) {
    if (webgl == 0) return;
    // Falls back to the canvas before the bound framebuffer is deleted, keeping the remembered
    // state in step with WebGL.
    if (applied.framebuffer == target.framebuffer) {
        emscripten_glBindFramebuffer(GL_FRAMEBUFFER, 0);
        applied.framebuffer = 0;
    }
    for (GLuint& bound : applied.unitTexture)
        if (bound == target.colourTexture) bound = 0;
    emscripten_glDeleteFramebuffers(1, &target.framebuffer);
    emscripten_glDeleteRenderbuffers(1, &target.depthBuffer);
    emscripten_glDeleteTextures(1, &target.colourTexture);
    target = RenderTarget{};
}

// Makes the object bound on the active unit sample a P-buffer's texture. The returned name is what
// releaseImageInPlace needs to undo this, even after other textures were bound; 0 means there was
// no context or no object.
unsigned bindImageInPlace(unsigned colourTexture) {
    if (cur == nullptr) return 0;
    TextureObject* object = boundObject();
    if (object == nullptr) return 0;
    object->image = colourTexture;
    return cur->boundTexture[cur->activeUnit];
}

void releaseImageInPlace(unsigned textureName, unsigned colourTexture) {
    if (cur == nullptr) return;
    auto found = cur->shared->textures.find(textureName);
    // Clears the image only if it is still the one being released: when another P-buffer has since
    // been bound to the same object, that newer binding stays.
    if (found != cur->shared->textures.end() && found->second.image == colourTexture) {
        found->second.image = 0;
        // The object's own texture keeps its parameters; the image's were set for this binding only.
    }
}

}  // namespace platform::web

// ---- OpenGL 1.1, GLU and the extension functions, as the programs call them ----

using namespace platform::web;

namespace {

// True when there is both a record and a WebGL context. Functions that create or use WebGL objects
// ask for this; those that merely store state need the record alone.
bool live() { return cur != nullptr && webgl != 0; }

// Adds one vertex with a snapshot of the current normal, colour and texture coordinates, so
// attributes set after it affect later vertices only. Outside glBegin and glEnd the call has no
// effect.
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

// Sets the current coordinates of the unit given, independent of the active unit. A unit outside
// the range leaves GL_INVALID_ENUM and changes nothing.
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

// Multiplies on the right, as GL does, so the call made last acts on vertices first: glTranslatef
// followed by glRotatef turns an object about its own origin and then moves it.
void multiplyTop(const Matrix& by) {
    Matrix& top = topMatrix();
    top = multiply(top, by);
}

// Components per pixel in client memory. 0 marks a format the layer does not read, and callers
// take it as an error.
int componentsOf(GLenum format) {
    switch (format) {
    case GL_RGBA: return 4;
    case GL_RGB: return 3;
    case GL_LUMINANCE_ALPHA: return 2;
    case GL_LUMINANCE:
    case GL_ALPHA: return 1;
    default: return 0;
    }
}

// The internal format's channel count: 3 (RGB) or 4 (RGBA); what the programs ask for.
int internalComponents(GLint internalFormat) {
    // The bare counts 3 and 4 are the form OpenGL 1.0 used. Anything else gives 0, which
    // uploadImage turns down.
    switch (internalFormat) {
    case 3:
    case GL_RGB:
    case GL_RGB8: return 3;
    case 4:
    case GL_RGBA:
    case GL_RGBA8: return 4;
    default: return 0;
    }
}

// Reads client pixels (with the unpack alignment) into tightly packed 8-bit pixels of `channels` channels.
bool packPixels(int width, int height, GLenum format, GLenum type, const void* pixels, GLint alignment, int channels,
                std::vector<unsigned char>& out) {
    const int components = componentsOf(format);
    // Checked before out is touched, so a refusal leaves the caller's vector as it was.
    if (components == 0 || (type != GL_UNSIGNED_BYTE && type != GL_FLOAT)) return false;
    const size_t componentSize = type == GL_FLOAT ? 4 : 1;
    size_t row = size_t(width) * size_t(components) * componentSize;
    // Rounds the row up to the alignment: 3 RGB pixels take 9 bytes and start a new row every 12
    // at alignment 4. Ignoring this would skew the picture a little more with each row.
    if (alignment > 1) row = (row + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    out.assign(size_t(width) * size_t(height) * size_t(channels), 0);
    const auto* bytes = static_cast<const unsigned char*>(pixels);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Formats without alpha keep the 1 set here, so RGB pixels come out opaque in an RGBA
            // texture.
            float value[4] = {0, 0, 0, 1};
            for (int c = 0; c < components; ++c) {
                const unsigned char* at =
                    bytes + size_t(y) * row + (size_t(x) * size_t(components) + size_t(c)) * componentSize;
                float v;
                if (type == GL_FLOAT) {
                    // Copied bytewise, since client memory need not be aligned for floats.
                    std::memcpy(&v, at, 4);
                } else {
                    v = float(*at) / 255.0f;
                }
                value[c] = v;
            }
            float rgba[4];
            switch (format) {
            case GL_LUMINANCE: rgba[0] = rgba[1] = rgba[2] = value[0], rgba[3] = 1; break;
            case GL_LUMINANCE_ALPHA: rgba[0] = rgba[1] = rgba[2] = value[0], rgba[3] = value[1]; break;
            case GL_ALPHA: rgba[0] = rgba[1] = rgba[2] = 0, rgba[3] = value[0]; break;
            default: std::memcpy(rgba, value, sizeof(rgba)); break;
            }
            // Float input may lie outside 0..1 and is clamped before rounding: 0.5 becomes 128,
            // 1.7 becomes 255. With 3 channels the alpha is simply not written.
            for (int c = 0; c < channels; ++c)
                out[(size_t(y) * size_t(width) + size_t(x)) * size_t(channels) + size_t(c)] =
                    static_cast<unsigned char>(std::lround(std::min(std::max(rgba[c], 0.0f), 1.0f) * 255.0f));
        }
    return true;
}

// Converts the client's pixels to 8-bit RGB or RGBA and hands them to WebGL as one level. WebGL 2
// takes few pairings of format and type, so everything is reduced to two. Returns false with an
// error set when the arguments are not supported.
bool uploadImage(GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLenum format, GLenum type,
                 const void* pixels) {
    TextureObject* object = nullptr;
    if (!bindForUpload(object)) return false;
    const int channels = internalComponents(internalFormat);
    if (channels == 0 || width <= 0 || height <= 0 || componentsOf(format) == 0) {
        setError(GL_INVALID_VALUE);
        return false;
    }
    std::vector<unsigned char> packed;
    // Null pixels are allowed and reserve the level without contents, skipping the conversion.
    if (pixels != nullptr && !packPixels(width, height, format, type, pixels, cur->unpackAlignment, channels, packed)) {
        setError(GL_INVALID_ENUM);
        return false;
    }
    // The packed rows have no padding: a 3-pixel RGB row is 9 bytes, which WebGL would read as 12
    // at an alignment of 4.
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    emscripten_glTexImage2D(GL_TEXTURE_2D, level, channels == 4 ? GL_RGBA8 : GL_RGB8, width, height, 0,
                            channels == 4 ? GL_RGBA : GL_RGB, GL_UNSIGNED_BYTE,
                            pixels != nullptr ? packed.data() : nullptr);
    emscripten_glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    // Other levels alone do not make a texture drawable, so only level 0 lets unitTextures count
    // it.
    if (level == 0) object->defined = true;
    return true;
}

// Stores a parameter in the object as well as sending it, because applyParameters needs it again
// when a P-buffer's image is sampled through the object.
void applyObjectParameter(TextureObject& object, GLenum name, GLint value) {
    switch (name) {
    case GL_TEXTURE_MIN_FILTER: object.minFilter = value; break;
    case GL_TEXTURE_MAG_FILTER: object.magFilter = value; break;
    case GL_TEXTURE_WRAP_S: object.wrapS = value == GL_CLAMP ? GL_CLAMP_TO_EDGE : value; break;
    case GL_TEXTURE_WRAP_T: object.wrapT = value == GL_CLAMP ? GL_CLAMP_TO_EDGE : value; break;
    default: setError(GL_INVALID_ENUM); return;
    }
    // WebGL has no GL_CLAMP, and clamping to the edge is the nearest it offers. The stored wrap
    // modes were converted above; this converts the value sent.
    if (value == GL_CLAMP) value = GL_CLAMP_TO_EDGE;
    emscripten_glTexParameteri(GL_TEXTURE_2D, name, value);
}

UserProgram* programOf(GLuint name) {
    if (cur == nullptr) return nullptr;
    auto found = cur->shared->programs.find(name);
    return found != cur->shared->programs.end() ? &found->second : nullptr;
}

Shader* shaderOf(GLuint name) {
    if (cur == nullptr) return nullptr;
    auto found = cur->shared->shaders.find(name);
    return found != cur->shared->shaders.end() ? &found->second : nullptr;
}

// Finds a uniform of the program in use and marks it as set with the given kind, leaving the
// caller to store the value. Location -1 is ignored silently, as GL prescribes for uniforms that
// were not found; other bad locations give GL_INVALID_OPERATION.
UserUniform* uniformAt(GLint location, int kind) {
    UserProgram* program = programOf(cur != nullptr ? cur->program : 0);
    if (program == nullptr || location < 0 || size_t(location) >= program->uniforms.size()) {
        if (location != -1) setError(GL_INVALID_OPERATION);
        return nullptr;
    }
    UserUniform& uniform = program->uniforms[size_t(location)];
    uniform.kind = kind;
    uniform.set = true;
    return &uniform;
}

// glGetString returns pointers into these, so they are built once and then left alone; rebuilding
// one could leave a program with a dangling pointer.
std::string versionString, rendererString;

}  // namespace

extern "C" {

void glEnable(GLenum capability) { setEnable(capability, true); }
void glDisable(GLenum capability) { setEnable(capability, false); }

GLboolean glIsEnabled(GLenum capability) {
    if (cur == nullptr) return GL_FALSE;
    if (capability >= GL_LIGHT0 && capability < GL_LIGHT0 + maxLights)
        return (cur->lightsEnabled >> (capability - GL_LIGHT0)) & 1u ? GL_TRUE : GL_FALSE;
    switch (capability) {
    case GL_LIGHTING: return cur->lighting;
    case GL_NORMALIZE: return cur->normalize;
    case GL_DEPTH_TEST: return cur->depthTest;
    case GL_BLEND: return cur->blend;
    case GL_CULL_FACE: return cur->cullFace;
    case GL_ALPHA_TEST: return cur->alphaTest;
    case GL_FOG: return cur->fog;
    case GL_TEXTURE_2D: return cur->texturing[cur->activeUnit];
    default: return GL_FALSE;
    }
}

GLenum glGetError(void) {
    if (cur == nullptr) return GL_NO_ERROR;
    // Reading clears the error, which lets setError record the next one.
    const GLenum error = cur->error;
    cur->error = GL_NO_ERROR;
    return error;
}

void glGetIntegerv(GLenum name, GLint* values) {
    if (cur == nullptr || values == nullptr) return;
    switch (name) {
    case GL_ACTIVE_TEXTURE: *values = GL_TEXTURE0 + cur->activeUnit; return;
    case GL_CLIENT_ACTIVE_TEXTURE: *values = GL_TEXTURE0 + cur->clientActiveUnit; return;
    case GL_MAX_TEXTURE_UNITS: *values = maxTextureUnits; return;
    case GL_MAX_LIGHTS: *values = maxLights; return;
    case GL_UNPACK_ALIGNMENT: *values = cur->unpackAlignment; return;
    case GL_PACK_ALIGNMENT: *values = cur->packAlignment; return;
    case GL_FOG_MODE: *values = GL_EXP; return;
    case GL_MATRIX_MODE: *values = GLint(cur->matrixMode); return;
    case GL_TEXTURE_BINDING_2D: *values = GLint(cur->boundTexture[cur->activeUnit]); return;
    case GL_VIEWPORT: std::memcpy(values, cur->viewport, sizeof(cur->viewport)); return;
    case GL_MAX_TEXTURE_SIZE:
        // Asked of WebGL, since the limit depends on the device. Without WebGL the caller's value
        // stays untouched.
        if (webgl != 0) emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, values);
        return;
    // P-buffers get a 16-bit depth buffer from createRenderTarget; for the canvas 24 is reported.
    case GL_DEPTH_BITS: *values = cur->framebuffer != 0 ? 16 : 24; return;
    case GL_RED_BITS:
    case GL_GREEN_BITS:
    case GL_BLUE_BITS:
    case GL_ALPHA_BITS: *values = 8; return;
    default: setError(GL_INVALID_ENUM); return;
    }
}

const GLubyte* glGetString(GLenum name) {
    if (!live()) return nullptr;
    switch (name) {
    case GL_VENDOR: return reinterpret_cast<const GLubyte*>("Vantry");
    case GL_RENDERER:
        if (rendererString.empty()) {
            const char* real = reinterpret_cast<const char*>(emscripten_glGetString(GL_RENDERER));
            rendererString = std::string("OpenGL 1.1 layer over ") + (real != nullptr ? real : "WebGL");
        }
        return reinterpret_cast<const GLubyte*>(rendererString.c_str());
    case GL_VERSION:
        if (versionString.empty()) {
            const char* real = reinterpret_cast<const char*>(emscripten_glGetString(GL_VERSION));
            versionString = std::string("2.1 Vantry on ") + (real != nullptr ? real : "WebGL 2.0");
        }
        return reinterpret_cast<const GLubyte*>(versionString.c_str());
    case GL_EXTENSIONS: return reinterpret_cast<const GLubyte*>(
        "GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_compiled_vertex_array");
    case GL_SHADING_LANGUAGE_VERSION: return reinterpret_cast<const GLubyte*>(platform::glslEsFixedFunctionLanguage);
    default: setError(GL_INVALID_ENUM); return nullptr;
    }
}

void glMatrixMode(GLenum mode) {
    if (cur == nullptr) return;
    if (mode != GL_MODELVIEW && mode != GL_PROJECTION && mode != GL_TEXTURE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->matrixMode = mode;
}

void glLoadIdentity(void) {
    if (cur != nullptr) topMatrix() = Matrix::identity();
}

// Replaces the top matrix with sixteen floats in column-major order, the same layout as Matrix.
void glLoadMatrixf(const GLfloat* m) {
    if (cur != nullptr && m != nullptr) std::memcpy(topMatrix().m, m, sizeof(Matrix::m));
}

void glMultMatrixf(const GLfloat* m) {
    if (cur == nullptr || m == nullptr) return;
    Matrix by;
    std::memcpy(by.m, m, sizeof(by.m));
    multiplyTop(by);
}

void glPushMatrix(void) {
    if (cur == nullptr) return;
    std::vector<Matrix>& stack = matrixStack();
    // Limits of 32 matrices for the model view and 4 for the others. A push beyond that leaves the
    // stack as it was and reports overflow.
    if (stack.size() >= (cur->matrixMode == GL_MODELVIEW ? 32u : 4u)) {
        setError(GL_STACK_OVERFLOW);
        return;
    }
    // Duplicates the top, so that changes after the push can be undone by glPopMatrix. push_back
    // copes with an argument that is an element of the same vector.
    stack.push_back(stack.back());
}

void glPopMatrix(void) {
    if (cur == nullptr) return;
    std::vector<Matrix>& stack = matrixStack();
    // The bottom matrix has to stay, because topMatrix and setLayerUniforms call back() without
    // checking.
    if (stack.size() <= 1) {
        setError(GL_STACK_UNDERFLOW);
        return;
    }
    stack.pop_back();
}

void glTranslatef(GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    Matrix t = Matrix::identity();
    t.m[12] = x;
    t.m[13] = y;
    t.m[14] = z;
    multiplyTop(t);
}

void glScalef(GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    Matrix s = Matrix::identity();
    s.m[0] = x;
    s.m[5] = y;
    s.m[10] = z;
    multiplyTop(s);
}

void glRotatef(GLfloat angle, GLfloat x, GLfloat y, GLfloat z) {
    if (cur == nullptr) return;
    const float length = std::sqrt(x * x + y * y + z * z);
    // A zero axis has no direction; returning leaves the matrix alone instead of filling it with
    // NaNs.
    if (length == 0.0f) return;
    x /= length;
    y /= length;
    z /= length;
    const float radians = angle * 3.14159265358979323846f / 180.0f;
    const float c = std::cos(radians), s = std::sin(radians), k = 1.0f - c;
    // The standard axis and angle rotation. For 90 degrees about z, c is 0 and s is 1, so m[1] = 1
    // and m[4] = -1: the x axis turns into the y axis, which is counter-clockwise.
    Matrix r = Matrix::identity();
    r.m[0] = x * x * k + c;
    r.m[1] = y * x * k + z * s;
    r.m[2] = x * z * k - y * s;
    r.m[4] = x * y * k - z * s;
    r.m[5] = y * y * k + c;
    r.m[6] = y * z * k + x * s;
    r.m[8] = x * z * k + y * s;
    r.m[9] = y * z * k - x * s;
    r.m[10] = z * z * k + c;
    multiplyTop(r);
}

// Maps the given box to -1..1 on each axis. With left 0 and right 640, m[0] is 2 / 640 and m[12]
// is -1, so x = 0 lands on -1 and x = 640 on 1. An empty range would divide by zero and is
// ignored.
void glOrtho(GLdouble left, GLdouble right, GLdouble bottom, GLdouble top, GLdouble zNear, GLdouble zFar) {
    if (cur == nullptr || left == right || bottom == top || zNear == zFar) return;
    Matrix o = Matrix::identity();
    o.m[0] = float(2.0 / (right - left));
    o.m[5] = float(2.0 / (top - bottom));
    o.m[10] = float(-2.0 / (zFar - zNear));
    o.m[12] = float(-(right + left) / (right - left));
    o.m[13] = float(-(top + bottom) / (top - bottom));
    o.m[14] = float(-(zFar + zNear) / (zFar - zNear));
    multiplyTop(o);
}

void gluPerspective(GLdouble fovy, GLdouble aspect, GLdouble zNear, GLdouble zFar) {
    if (cur == nullptr) return;
    // Half the vertical field of view, in radians; at 90 degrees the half angle is 45 and the
    // cotangent 1.
    const double radians = fovy / 2 * 3.14159265358979323846 / 180;
    const double deltaZ = zFar - zNear;
    const double sine = std::sin(radians);
    if (deltaZ == 0 || sine == 0 || aspect == 0) return;
    const double cotangent = std::cos(radians) / sine;
    // m[11] = -1 puts -z into w, which makes the later division shrink distant things. With zNear
    // 1 and zFar 3, m[10] is -2 and m[14] is -3: z = -1 gives -1 / 1 = -1, and z = -3 gives 3 / 3
    // = 1.
    Matrix p = Matrix::identity();
    p.m[0] = float(cotangent / aspect);
    p.m[5] = float(cotangent);
    p.m[10] = float(-(zFar + zNear) / deltaZ);
    p.m[11] = -1;
    p.m[14] = float(-2 * zNear * zFar / deltaZ);
    p.m[15] = 0;
    multiplyTop(p);
}

void gluLookAt(GLdouble eyeX, GLdouble eyeY, GLdouble eyeZ, GLdouble centreX, GLdouble centreY, GLdouble centreZ,
               GLdouble upX, GLdouble upY, GLdouble upZ) {
    if (cur == nullptr) return;
    double f[3] = {centreX - eyeX, centreY - eyeY, centreZ - eyeZ};
    double up[3] = {upX, upY, upZ};
    // Leaves a zero vector as it is instead of dividing by its length.
    auto normalise = [](double* v) {
        const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
        if (l != 0)
            for (int i = 0; i < 3; ++i) v[i] /= l;
    };
    normalise(f);
    // The side vector is forward x up. The true up vector is then taken as side x forward, so the
    // up vector passed in need not be perpendicular to the line of sight.
    double s[3] = {f[1] * up[2] - f[2] * up[1], f[2] * up[0] - f[0] * up[2], f[0] * up[1] - f[1] * up[0]};
    normalise(s);
    const double u[3] = {s[1] * f[2] - s[2] * f[1], s[2] * f[0] - s[0] * f[2], s[0] * f[1] - s[1] * f[0]};
    // The rows are side, up and minus forward, which turns the viewing direction onto the negative
    // z axis.
    Matrix m = Matrix::identity();
    for (int i = 0; i < 3; ++i) {
        m.m[i * 4 + 0] = float(s[i]);
        m.m[i * 4 + 1] = float(u[i]);
        m.m[i * 4 + 2] = float(-f[i]);
    }
    multiplyTop(m);
    // Multiplied in after the rotation and so applied to points before it: the eye moves to the
    // origin first, and the world is then turned about it.
    glTranslatef(float(-eyeX), float(-eyeY), float(-eyeZ));
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (cur == nullptr) return;
    if (width < 0 || height < 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    cur->viewport[0] = x;
    cur->viewport[1] = y;
    cur->viewport[2] = width;
    cur->viewport[3] = height;
    // Stops makeRecordCurrent from replacing a viewport the program chose before its first surface
    // was attached.
    cur->viewportSet = true;
}

void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (cur == nullptr) return;
    const float c[4] = {r, g, b, a};
    for (int i = 0; i < 4; ++i) cur->clearColour[i] = std::min(std::max(c[i], 0.0f), 1.0f);
}

void glClearDepth(GLclampd depth) {
    if (cur != nullptr) cur->clearDepth = float(std::min(std::max(depth, 0.0), 1.0));
}

// Sends the clear values that differ and clears the record's target. The clear follows the colour
// and depth masks, so glDepthMask(GL_FALSE) before it leaves the depth buffer unchanged.
void glClear(GLbitfield mask) {
    if (!live()) return;
    applyTarget();
    applied.valid = true;
    if (std::memcmp(applied.clearColour, cur->clearColour, sizeof(applied.clearColour)) != 0) {
        emscripten_glClearColor(cur->clearColour[0], cur->clearColour[1], cur->clearColour[2], cur->clearColour[3]);
        std::memcpy(applied.clearColour, cur->clearColour, sizeof(applied.clearColour));
    }
    if (applied.clearDepth != cur->clearDepth) {
        emscripten_glClearDepthf(cur->clearDepth);
        applied.clearDepth = cur->clearDepth;
    }
    // Bits other than these three are dropped, such as the accumulation buffer's, which WebGL does
    // not have.
    emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

// Accepted without effect, so that programs calling these need no change.
void glShadeModel(GLenum) {}
void glHint(GLenum, GLenum) {}
void glFlush(void) {
    if (live()) emscripten_glFlush();
}
void glFinish(void) { glFlush(); }

// This and the setters after it change the record alone; WebGL hears of them at the next draw, or
// at the next clear in the case of the masks.
void glDepthFunc(GLenum function) {
    if (cur != nullptr) cur->depthFunction = function;
}
void glDepthMask(GLboolean flag) {
    if (cur != nullptr) cur->depthMask = flag;
}
void glBlendFunc(GLenum source, GLenum destination) {
    if (cur == nullptr) return;
    cur->blendSource = source;
    cur->blendDestination = destination;
}
void glAlphaFunc(GLenum function, GLclampf reference) {
    if (cur == nullptr) return;
    // The range check also guards setLayerUniforms, which subtracts GL_NEVER from the stored
    // function and counts on a result from 0 to 7.
    if (function < GL_NEVER || function > GL_ALWAYS) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->alphaFunction = function;
    cur->alphaReference = std::min(std::max(reference, 0.0f), 1.0f);
}
void glFrontFace(GLenum mode) {
    if (cur != nullptr) cur->frontFace = mode;
}
void glCullFace(GLenum mode) {
    if (cur != nullptr) cur->cullMode = mode;
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    if (cur == nullptr) return;
    cur->colourMask[0] = r;
    cur->colourMask[1] = g;
    cur->colourMask[2] = b;
    cur->colourMask[3] = a;
}

// Sets a parameter of one light. values must hold as many floats as the parameter has: four for
// colours and the position, three for the spot direction, one for the rest.
void glLightfv(GLenum light, GLenum name, const GLfloat* values) {
    if (cur == nullptr || values == nullptr) return;
    const int index = int(light) - GL_LIGHT0;
    if (index < 0 || index >= maxLights) {
        setError(GL_INVALID_ENUM);
        return;
    }
    Light& l = cur->lights[index];
    switch (name) {
    case GL_AMBIENT: std::memcpy(l.ambient, values, sizeof(l.ambient)); break;
    case GL_DIFFUSE: std::memcpy(l.diffuse, values, sizeof(l.diffuse)); break;
    case GL_SPECULAR: std::memcpy(l.specular, values, sizeof(l.specular)); break;
    // Transformed by the model view matrix as it is now, whatever the matrix mode, and not again
    // at the draw. A light set before the camera transform therefore moves with the viewer; one
    // set after it stays in the world.
    case GL_POSITION: transformPoint(cur->modelView.back(), values, l.position); break;
    case GL_SPOT_DIRECTION: {
        // A fourth component of 0 keeps the translation out, since a direction turns with the
        // matrix but does not move.
        const float direction[4] = {values[0], values[1], values[2], 0};
        float eye[4];
        transformPoint(cur->modelView.back(), direction, eye);
        std::memcpy(l.spotDirection, eye, sizeof(l.spotDirection));
        break;
    }
    case GL_SPOT_EXPONENT: l.spotExponent = values[0]; break;
    case GL_SPOT_CUTOFF: l.spotCutoff = values[0]; break;
    case GL_CONSTANT_ATTENUATION: l.attenuation[0] = values[0]; break;
    case GL_LINEAR_ATTENUATION: l.attenuation[1] = values[0]; break;
    case GL_QUADRATIC_ATTENUATION: l.attenuation[2] = values[0]; break;
    default: setError(GL_INVALID_ENUM); break;
    }
}

void glLightf(GLenum light, GLenum name, GLfloat value) {
    // These names make glLightfv read several floats, and behind value there is just one; they are
    // refused before the pointer is formed.
    if (name == GL_POSITION || name == GL_SPOT_DIRECTION || name == GL_AMBIENT || name == GL_DIFFUSE ||
        name == GL_SPECULAR) {
        setError(GL_INVALID_ENUM);
        return;
    }
    glLightfv(light, name, &value);
}

void glLightModelfv(GLenum name, const GLfloat* values) {
    if (cur == nullptr || values == nullptr) return;
    switch (name) {
    case GL_LIGHT_MODEL_AMBIENT: std::memcpy(cur->sceneAmbient, values, sizeof(cur->sceneAmbient)); break;
    case GL_LIGHT_MODEL_TWO_SIDE: cur->twoSided = values[0] != 0; break;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: break;  // the viewer stays at infinity
    default: setError(GL_INVALID_ENUM); break;
    }
}

void glLightModeli(GLenum name, GLint value) {
    const GLfloat v = GLfloat(value);
    // The ambient colour needs four floats and v is one, so it is refused here and not passed on.
    if (name == GL_LIGHT_MODEL_AMBIENT) {
        setError(GL_INVALID_ENUM);
        return;
    }
    glLightModelfv(name, &v);
}

void glMaterialfv(GLenum face, GLenum name, const GLfloat* values) {
    if (cur == nullptr || values == nullptr) return;
    const bool front = face == GL_FRONT || face == GL_FRONT_AND_BACK;
    const bool back = face == GL_BACK || face == GL_FRONT_AND_BACK;
    if (!front && !back) {
        setError(GL_INVALID_ENUM);
        return;
    }
    // GL_FRONT_AND_BACK runs through both sides, so each case below has to be written for one side
    // only.
    for (int side = 0; side < 2; ++side) {
        if ((side == 0 && !front) || (side == 1 && !back)) continue;
        Material& m = cur->materials[side];
        switch (name) {
        case GL_AMBIENT: std::memcpy(m.ambient, values, sizeof(m.ambient)); break;
        case GL_DIFFUSE: std::memcpy(m.diffuse, values, sizeof(m.diffuse)); break;
        case GL_SPECULAR: std::memcpy(m.specular, values, sizeof(m.specular)); break;
        case GL_EMISSION: std::memcpy(m.emission, values, sizeof(m.emission)); break;
        // Clamped to the range GL allows for the exponent, 0 to 128.
        case GL_SHININESS: m.shininess = std::min(std::max(values[0], 0.0f), 128.0f); break;
        case GL_AMBIENT_AND_DIFFUSE:
            std::memcpy(m.ambient, values, sizeof(m.ambient));
            std::memcpy(m.diffuse, values, sizeof(m.diffuse));
            break;
        default: setError(GL_INVALID_ENUM); return;
        }
    }
}

void glMaterialf(GLenum face, GLenum name, GLfloat value) { glMaterialfv(face, name, &value); }

void glBegin(GLenum mode) {
    if (cur == nullptr) return;
    // The primitive constants run from 0 (GL_POINTS) to 9 (GL_POLYGON), so one comparison covers
    // them. A nested glBegin is an error and leaves the primitive already begun as it was.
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
    // Closed before drawing. The state in force now, at glEnd, is what the whole primitive is
    // drawn with; only the attributes in each vertex date from earlier.
    cur->inBegin = false;
    drawImmediate();
    // clear() keeps the vector's memory, so programs that draw many small primitives do not
    // allocate for each one.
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

// Byte colours are scaled so that 255 becomes exactly 1. The three-component forms also set alpha
// back to 1.
void glColor3ub(GLubyte r, GLubyte g, GLubyte b) { setColour(r / 255.0f, g / 255.0f, b / 255.0f, 1); }
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    setColour(r / 255.0f, g / 255.0f, b / 255.0f, a / 255.0f);
}
void glColor3f(GLfloat r, GLfloat g, GLfloat b) { setColour(r, g, b, 1); }
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) { setColour(r, g, b, a); }

void glTexCoord2f(GLfloat s, GLfloat t) { setTexCoord(GL_TEXTURE0, s, t, 0, 1); }

void glActiveTexture(GLenum unit) {
    if (cur == nullptr) return;
    const int index = int(unit) - GL_TEXTURE0;
    if (index < 0 || index >= maxTextureUnits) {
        setError(GL_INVALID_ENUM);
        return;
    }
    // Changes the record's unit only. WebGL's own active unit follows in useUnit, when a call
    // there needs it.
    cur->activeUnit = index;
}

void glClientActiveTexture(GLenum unit) {
    if (cur == nullptr) return;
    const int index = int(unit) - GL_TEXTURE0;
    if (index < 0 || index >= maxTextureUnits) {
        setError(GL_INVALID_ENUM);
        return;
    }
    cur->clientActiveUnit = index;
}

// Hands out names from the share group's counter and makes the WebGL textures at once, so each
// object in the map has one from the start.
void glGenTextures(GLsizei n, GLuint* names) {
    if (!live() || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        const GLuint name = cur->shared->nextTexture++;
        TextureObject object;
        emscripten_glGenTextures(1, &object.texture);
        cur->shared->textures[name] = object;
        names[i] = name;
    }
}

void glDeleteTextures(GLsizei n, const GLuint* names) {
    if (!live() || names == nullptr) return;
    for (GLsizei i = 0; i < n; ++i) {
        auto found = cur->shared->textures.find(names[i]);
        if (found == cur->shared->textures.end()) continue;
        // Forget the texture on all units before it goes, or a later texture given the same name
        // would be taken as already bound.
        for (GLuint& bound : applied.unitTexture)
            if (bound == found->second.texture) bound = 0;
        emscripten_glDeleteTextures(1, &found->second.texture);
        cur->shared->textures.erase(found);
        // Unbinds the name in the current record. Other records of the share group may still hold
        // it; their lookups then find no object and treat the unit as empty.
        for (GLuint& bound : cur->boundTexture)
            if (bound == names[i]) bound = 0;
    }
}

void glBindTexture(GLenum target, GLuint name) {
    if (!live()) return;
    if (target != GL_TEXTURE_2D) {
        setError(GL_INVALID_ENUM);
        return;
    }
    if (name != 0 && cur->shared->textures.count(name) == 0) {
        // GL makes an object for a name first bound; the programs' names come from glGenTextures.
        TextureObject object;
        emscripten_glGenTextures(1, &object.texture);
        cur->shared->textures[name] = object;
        // Moves the counter past a name the program chose itself: after binding 50 with the
        // counter at 3, glGenTextures goes on at 51 and cannot hand out 50 a second time.
        cur->shared->nextTexture = std::max(cur->shared->nextTexture, name + 1);
    }
    // Noted in the record only; applyTextures binds the WebGL texture when something is drawn.
    cur->boundTexture[cur->activeUnit] = name;
}

void glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height, GLint border,
                  GLenum format, GLenum type, const void* pixels) {
    if (!live()) return;
    if (target != GL_TEXTURE_2D || border != 0) {
        setError(target != GL_TEXTURE_2D ? GL_INVALID_ENUM : GL_INVALID_VALUE);
        return;
    }
    uploadImage(level, internalFormat, width, height, format, type, pixels);
}

void glTexParameteri(GLenum target, GLenum name, GLint value) {
    if (!live()) return;
    TextureObject* object = nullptr;
    if (target != GL_TEXTURE_2D || !bindForUpload(object)) return;
    applyObjectParameter(*object, name, value);
}

void glTexParameterf(GLenum target, GLenum name, GLfloat value) { glTexParameteri(target, name, GLint(value)); }

// Sets how the active unit combines its texture with the incoming colour. The mode is part of the
// fragment stage key, so a new combination brings a new shader at the next draw.
void glTexEnvi(GLenum target, GLenum name, GLint value) {
    if (cur == nullptr) return;
    if (target != GL_TEXTURE_ENV || name != GL_TEXTURE_ENV_MODE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    EnvironmentMode mode;
    switch (value) {
    case GL_MODULATE: mode = envModulate; break;
    case GL_REPLACE: mode = envReplace; break;
    case GL_DECAL: mode = envDecal; break;
    case GL_ADD: mode = envAdd; break;
    case GL_BLEND: mode = envBlend; break;
    default: setError(GL_INVALID_ENUM); return;
    }
    cur->environment[cur->activeUnit] = mode;
}

void glTexEnvf(GLenum target, GLenum name, GLfloat value) { glTexEnvi(target, name, GLint(value)); }

void glPixelStorei(GLenum name, GLint value) {
    if (cur == nullptr) return;
    // GL permits these four values. The check also keeps 0 away from packPixels and gluScaleImage,
    // which divide by the alignment.
    if (value != 1 && value != 2 && value != 4 && value != 8) {
        setError(GL_INVALID_VALUE);
        return;
    }
    // Both alignments are used by the layer's own code when it reads or writes client memory;
    // WebGL's setting stays separate.
    if (name == GL_UNPACK_ALIGNMENT)
        cur->unpackAlignment = value;
    else if (name == GL_PACK_ALIGNMENT)
        cur->packAlignment = value;
    else
        setError(GL_INVALID_ENUM);
}

// Uploads level 0 and has WebGL derive the smaller levels. The result is 0 or a GLU error code; an
// upload that failed also leaves its GL error for glGetError.
GLint gluBuild2DMipmaps(GLenum target, GLint components, GLsizei width, GLsizei height, GLenum format, GLenum type,
                        const void* data) {
    if (!live()) return GLU_INVALID_OPERATION;
    if (target != GL_TEXTURE_2D) return GLU_INVALID_ENUM;
    if (width < 1 || height < 1) return GLU_INVALID_VALUE;
    if (!uploadImage(0, components, width, height, format, type, data)) return GLU_INVALID_ENUM;
    emscripten_glGenerateMipmap(GL_TEXTURE_2D);
    if (TextureObject* object = boundObject()) object->mipmapped = true;
    return 0;
}

// Box-filtered scaling of 8-bit images, with the pack and unpack alignments of the current context.
GLint gluScaleImage(GLenum format, GLsizei widthIn, GLsizei heightIn, GLenum typeIn, const void* dataIn,
                    GLsizei widthOut, GLsizei heightOut, GLenum typeOut, GLvoid* dataOut) {
    const int components = componentsOf(format);
    if (components == 0) return GLU_INVALID_ENUM;
    if (typeIn != GL_UNSIGNED_BYTE || typeOut != GL_UNSIGNED_BYTE) return GLU_INVALID_ENUM;
    if (widthIn < 1 || heightIn < 1 || widthOut < 1 || heightOut < 1 || dataIn == nullptr || dataOut == nullptr)
        return GLU_INVALID_VALUE;
    // Works without a context too, taking GL's default alignment of 4.
    const GLint unpack = cur != nullptr ? cur->unpackAlignment : 4;
    const GLint pack = cur != nullptr ? cur->packAlignment : 4;
    auto rowBytes = [components](GLsizei width, GLint alignment) {
        const size_t row = size_t(width) * size_t(components);
        return (row + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
    };
    // Input and output rows are padded separately: 3 RGB pixels are 9 bytes, stored every 12 at
    // alignment 4 and every 9 at alignment 1.
    const size_t rowIn = rowBytes(widthIn, unpack), rowOut = rowBytes(widthOut, pack);
    const auto* in = static_cast<const unsigned char*>(dataIn);
    auto* out = static_cast<unsigned char*>(dataOut);
    // Source pixels per output pixel. Each output pixel averages the source rectangle it covers,
    // weighted by area. Going from 3 pixels to 2 the ratio is 1.5, so output 0 takes all of pixel
    // 0 and half of pixel 1.
    const double sx = double(widthIn) / widthOut, sy = double(heightIn) / heightOut;
    for (GLsizei y = 0; y < heightOut; ++y) {
        const double y0 = y * sy, y1 = (y + 1) * sy;
        for (GLsizei x = 0; x < widthOut; ++x) {
            const double x0 = x * sx, x1 = (x + 1) * sx;
            double sum[4] = {0, 0, 0, 0}, area = 0;
            for (int iy = int(y0); iy < heightIn && iy < y1; ++iy) {
                // The part of source row iy inside the rectangle: 1 for rows wholly covered, less
                // at the edges. When enlarging, the rectangle can lie within one row and this is
                // its full height.
                const double hy = std::min(y1, iy + 1.0) - std::max(y0, double(iy));
                for (int ix = int(x0); ix < widthIn && ix < x1; ++ix) {
                    const double w = hy * (std::min(x1, ix + 1.0) - std::max(x0, double(ix)));
                    if (w <= 0) continue;
                    for (int c = 0; c < components; ++c)
                        sum[c] += w * in[size_t(iy) * rowIn + size_t(ix) * size_t(components) + size_t(c)];
                    // The area is summed from the weights used and not computed as sx * sy, so a
                    // rectangle cut off at the image's edge is still averaged correctly.
                    area += w;
                }
            }
            for (int c = 0; c < components; ++c)
                out[size_t(y) * rowOut + size_t(x) * size_t(components) + size_t(c)] =
                    static_cast<unsigned char>(area > 0 ? std::lround(sum[c] / area) : 0);
        }
    }
    return 0;
}

// Records where the positions are without reading them. glDrawElements uploads from this pointer,
// so the memory must be filled and valid by then. A bad argument leaves the earlier description in
// place.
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
    // Normals have three components by definition, so the size is fixed here for the upload code
    // that all arrays share.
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
    // Goes to the unit chosen by glClientActiveTexture, not to the one chosen by glActiveTexture.
    ClientArray& array = cur->texCoordArrays[cur->clientActiveUnit];
    array.size = size;
    array.type = type;
    array.stride = stride;
    array.pointer = pointer;
}

// Maps an array name to its description in the current record, or null for names the layer does
// not know. Callers must have checked that a record is current.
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

// Client arrays are uploaded for each draw (the vertices the indices reach, and the indices themselves), or
// once per lock.
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    if (!live() || count <= 0 || indices == nullptr) return;
    if (type != GL_UNSIGNED_INT && type != GL_UNSIGNED_SHORT && type != GL_UNSIGNED_BYTE) {
        setError(GL_INVALID_ENUM);
        return;
    }
    if (!cur->vertexArray.enabled || cur->vertexArray.pointer == nullptr) return;
    // The indices go to WebGL as they are, and WebGL has no quads or polygons. Immediate mode can
    // convert them because it holds the vertices itself.
    if (mode == GL_QUADS || mode == GL_QUAD_STRIP || mode == GL_POLYGON || mode > GL_POLYGON) {
        setError(GL_INVALID_ENUM);
        return;
    }
    // GL is not told how long client arrays are, so the highest index decides how much to upload:
    // indices 0, 2, 5 need 6 vertices. The arrays must be valid that far.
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
    // Has to come before the attributes and the index buffer are set, since the vertex array
    // object it binds is what remembers both.
    if (!prepareDraw()) return;
    const size_t vertices = highest + 1;
    feedAttribute(slotPosition, positionAttribute, cur->vertexArray, vertices);
    const bool normals = cur->normalArray.enabled && cur->normalArray.pointer != nullptr;
    const bool colours = cur->colourArray.enabled && cur->colourArray.pointer != nullptr;
    if (normals) feedAttribute(slotNormal, normalAttribute, cur->normalArray, vertices);
    if (colours) feedAttribute(slotColour, colourAttribute, cur->colourArray, vertices);
    // Also disables all texture coordinate arrays, which the loop below enables again for the
    // units that have one; the two cannot be swapped.
    setConstantAttributes(normals, colours, false);
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (cur->texCoordArrays[unit].enabled && cur->texCoordArrays[unit].pointer != nullptr)
            feedAttribute(ArraySlot(slotTexCoord0 + unit), texCoordAttribute0 + unit, cur->texCoordArrays[unit],
                          vertices);
    // The last argument of the draw call is an offset into this buffer, null for its start, and no
    // longer a pointer to the client's indices.
    emscripten_glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer);
    emscripten_glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(size_t(count) * componentBytes(type)), indices,
                            GL_STREAM_DRAW);
    emscripten_glDrawElements(mode, count, type, nullptr);
}

void glLockArraysEXT(GLint first, GLsizei count) {
    if (cur == nullptr) return;
    if (first < 0 || count <= 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    // Locks do not nest: a second one is an error and the first stays in force.
    if (cur->locked) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    cur->locked = true;
    // The end of the range, not its length: first 10 and count 20 give 30. Uploads start at vertex
    // 0 whatever first is, so indices need no shifting.
    cur->lockEnd = size_t(first) + size_t(count);
    // Forces new uploads, as the arrays may have been rewritten since the last lock. The buffers
    // themselves are reused.
    for (LockedUpload& upload : cur->lockedUploads) upload.valid = false;
}

void glUnlockArraysEXT(void) {
    if (cur == nullptr) return;
    if (!cur->locked) {
        setError(GL_INVALID_OPERATION);
        return;
    }
    // From here on draws take the stream buffers again, so the program may change its arrays
    // freely.
    cur->locked = false;
    for (LockedUpload& upload : cur->lockedUploads) upload.valid = false;
}

// The coordinates left out take GL's defaults, 0 for t and r and 1 for q.
void glMultiTexCoord1fARB(GLenum unit, GLfloat s) { setTexCoord(unit, s, 0, 0, 1); }
void glMultiTexCoord2fARB(GLenum unit, GLfloat s, GLfloat t) { setTexCoord(unit, s, t, 0, 1); }
void glMultiTexCoord3fARB(GLenum unit, GLfloat s, GLfloat t, GLfloat r) { setTexCoord(unit, s, t, r, 1); }
void glMultiTexCoord4fARB(GLenum unit, GLfloat s, GLfloat t, GLfloat r, GLfloat q) { setTexCoord(unit, s, t, r, q); }

// Shaders: fragment shaders of GLSL ES 3.00 that declare the fixed-function interface, run after the layer's
// vertex stage.
GLuint glCreateShader(GLenum type) {
    if (!live()) return 0;
    if (type != GL_FRAGMENT_SHADER && type != GL_VERTEX_SHADER) {
        setError(GL_INVALID_ENUM);
        return 0;
    }
    const GLuint name = cur->shared->nextObject++;
    // operator[] makes the entry. A vertex shader may be created as well, but glCompileShader will
    // refuse it with a message in its log.
    cur->shared->shaders[name].type = type;
    return name;
}

void glShaderSource(GLuint name, GLsizei count, const GLchar* const* strings, const GLint* lengths) {
    Shader* shader = shaderOf(name);
    if (shader == nullptr || strings == nullptr) {
        setError(GL_INVALID_VALUE);
        return;
    }
    shader->source.clear();
    // Joins the pieces in order, replacing any earlier source. A piece with a length of 0 or more
    // is cut to it; a missing length array or a negative length means the piece ends at its
    // terminator.
    for (GLsizei i = 0; i < count; ++i)
        if (strings[i] != nullptr)
            shader->source += lengths != nullptr && lengths[i] >= 0 ? std::string(strings[i], size_t(lengths[i]))
                                                                    : std::string(strings[i]);
}

void glCompileShader(GLuint name) {
    Shader* shader = shaderOf(name);
    if (shader == nullptr || !live()) {
        setError(GL_INVALID_VALUE);
        return;
    }
    if (shader->type != GL_FRAGMENT_SHADER) {
        shader->compiled = false;
        shader->log = "This OpenGL layer runs fragment shaders only; vertex processing is its own.";
        return;
    }
    // A trial compile for the verdict and the log. The WebGL shader is dropped again at once,
    // because each variant compiles the source together with its own vertex stage.
    GLuint compiled = compileStage(GL_FRAGMENT_SHADER, shader->source, &shader->log);
    shader->compiled = compiled != 0;
    if (compiled != 0) {
        shader->log.clear();
        emscripten_glDeleteShader(compiled);
    }
}

void glGetShaderiv(GLuint name, GLenum parameter, GLint* value) {
    Shader* shader = shaderOf(name);
    if (shader == nullptr || value == nullptr) {
        setError(GL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case GL_COMPILE_STATUS: *value = shader->compiled ? GL_TRUE : GL_FALSE; break;
    // Counts the terminator, so a program can allocate exactly this much: a log of 3 characters
    // gives 4, an empty one 0.
    case GL_INFO_LOG_LENGTH: *value = shader->log.empty() ? 0 : GLint(shader->log.size() + 1); break;
    case GL_SHADER_TYPE: *value = GLint(shader->type); break;
    default: setError(GL_INVALID_ENUM); break;
    }
}

// An info log into the caller's buffer of `size` bytes, cut to fit and terminated, as GL hands it out.
static void copyInfoLog(const std::string& text, GLsizei size, GLsizei* length, GLchar* log) {
    if (log == nullptr || size <= 0) return;
    // One byte is kept for the terminator: with a size of 5, a log of 7 characters is cut to 4.
    // The length reported back leaves the terminator out.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(log, text.data(), n);
    log[n] = '\0';
    if (length != nullptr) *length = GLsizei(n);
}

void glGetShaderInfoLog(GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
    if (Shader* shader = shaderOf(name)) copyInfoLog(shader->log, size, length, log);
}

void glDeleteShader(GLuint name) {
    // Programs already linked are unaffected, since they hold a copy of the source. An unknown
    // name is ignored.
    if (cur != nullptr) cur->shared->shaders.erase(name);
}

GLuint glCreateProgram(void) {
    if (!live()) return 0;
    const GLuint name = cur->shared->nextObject++;
    // Naming the entry is enough: operator[] inserts an empty program that is not linked yet.
    cur->shared->programs[name];
    return name;
}

void glAttachShader(GLuint program, GLuint shader) {
    UserProgram* p = programOf(program);
    if (p == nullptr || shaderOf(shader) == nullptr) {
        setError(GL_INVALID_VALUE);
        return;
    }
    p->shaders.push_back(shader);
}

void glLinkProgram(GLuint name) {
    UserProgram* program = programOf(name);
    if (program == nullptr || !live()) {
        setError(GL_INVALID_VALUE);
        return;
    }
    // Linking again starts from nothing. The old variants were built from the old source, and the
    // remembered program is forgotten with them so that no draw relies on a deleted one.
    for (auto& variant : program->variants)
        if (variant.second.program != 0) {
            if (applied.program == variant.second.program) applied.program = 0;
            emscripten_glDeleteProgram(variant.second.program);
        }
    program->variants.clear();
    program->uniforms.clear();
    program->linked = false;
    program->log.clear();
    const Shader* fragment = nullptr;
    // Each attached shader must have compiled. Failures leave linked false and the reason in the
    // log; draws with this program are then skipped until a link succeeds.
    for (GLuint shaderName : program->shaders) {
        const Shader* shader = shaderOf(shaderName);
        if (shader == nullptr || !shader->compiled) {
            program->log = "A shader attached is not compiled.";
            return;
        }
        if (shader->type == GL_FRAGMENT_SHADER) fragment = shader;
    }
    if (fragment == nullptr) {
        program->log = "No fragment shader attached.";
        return;
    }
    program->fragmentSource = fragment->source;
    // Linked at once with the unlit vertex stage, the combination most draws use; others on first use.
    const VertexStageKey unlit;
    // This first link is also what tells the program whether its shader links at all, since
    // variants made later, during draws, have no log to report to.
    LinkedVariant first = linkVariant(*program, unlit, &program->log);
    if (first.program == 0) return;
    program->variants.emplace(unlit.packed(), first);
    // Set only after a variant is stored, so linked implies that variants is not empty;
    // glGetUniformLocation depends on it.
    program->linked = true;
}

void glGetProgramiv(GLuint name, GLenum parameter, GLint* value) {
    UserProgram* program = programOf(name);
    if (program == nullptr || value == nullptr) {
        setError(GL_INVALID_VALUE);
        return;
    }
    switch (parameter) {
    case GL_LINK_STATUS: *value = program->linked ? GL_TRUE : GL_FALSE; break;
    case GL_INFO_LOG_LENGTH: *value = program->log.empty() ? 0 : GLint(program->log.size() + 1); break;
    case GL_ATTACHED_SHADERS: *value = GLint(program->shaders.size()); break;
    default: setError(GL_INVALID_ENUM); break;
    }
}

void glGetProgramInfoLog(GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
    if (UserProgram* program = programOf(name)) copyInfoLog(program->log, size, length, log);
}

// Deletes all variants of a program and its entry. If the current record was using it, that record
// returns to fixed-function drawing.
void glDeleteProgram(GLuint name) {
    UserProgram* program = programOf(name);
    if (program == nullptr) return;
    for (auto& variant : program->variants)
        if (variant.second.program != 0) {
            if (applied.program == variant.second.program) applied.program = 0;
            emscripten_glDeleteProgram(variant.second.program);
        }
    cur->shared->programs.erase(name);
    if (cur->program == name) cur->program = 0;
}

void glUseProgram(GLuint name) {
    if (cur == nullptr) return;
    if (name != 0 && programOf(name) == nullptr) {
        setError(GL_INVALID_VALUE);
        return;
    }
    // Takes effect at the next draw, which also picks the variant. 0 goes back to the
    // fixed-function programs.
    cur->program = name;
}

// A location is the uniform's index in the program's list of the names asked for.
GLint glGetUniformLocation(GLuint name, const GLchar* uniformName) {
    UserProgram* program = programOf(name);
    if (program == nullptr || !program->linked || uniformName == nullptr) return -1;
    // Asking twice for a name gives the same location and adds no second entry.
    for (size_t i = 0; i < program->uniforms.size(); ++i)
        if (program->uniforms[i].name == uniformName) return GLint(i);
    // Any variant serves to ask whether the uniform exists. The WebGL location is not kept, as it
    // differs from variant to variant; programForDraw looks it up for each.
    const LinkedVariant& first = program->variants.begin()->second;
    // A uniform the linker dropped gives -1, the same answer as for an unknown name, and glUniform
    // calls with -1 are then ignored.
    if (emscripten_glGetUniformLocation(first.program, uniformName) < 0) return -1;
    UserUniform uniform;
    uniform.name = uniformName;
    program->uniforms.push_back(uniform);
    return GLint(program->uniforms.size() - 1);
}

void glUniform1i(GLint location, GLint value) {
    if (UserUniform* uniform = uniformAt(location, 1)) uniform->integer = value;
}

void glUniform4fv(GLint location, GLsizei count, const GLfloat* values) {
    if (count < 1 || values == nullptr) return;
    // Stores the first four floats; the value reaches WebGL at the next draw with this program.
    if (UserUniform* uniform = uniformAt(location, 4)) std::memcpy(uniform->vector, values, sizeof(uniform->vector));
}

}  // extern "C"

namespace platform::web {

// Looks up a function by its exact name and returns null for names the layer lacks, which is how
// programs find out what is available. Names with and without the ARB suffix can lead to the same
// function.
PROC glExtensionFunction(const char* name) {
    struct Entry {
        const char* name;
        PROC function;
    };
    // Casts by way of a plain function pointer, since PROC is one general type for functions of
    // many signatures. The caller has to cast back to the true signature before calling.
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
    for (const Entry& entry : entries)
        if (std::strcmp(entry.name, name) == 0) return entry.function;
    return nullptr;
}

}  // namespace platform::web

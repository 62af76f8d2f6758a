// The OpenGL layer's state record and what its files share. Each rendering context of the programs is a
// ContextRecord: matrices, lights and materials, enables, blend, alpha, depth and cull state, clear values,
// viewport, current vertex attributes, client arrays, texture units and the program in use. GL calls change
// the current record only; a draw or clear applies it to WebGL through the applied-state cache (Applied).
// README.md in this folder lists what the layer implements, ignores and refuses.
#pragma once

// The layer defines the extension functions it offers; their prototypes check that it does so as declared.
#ifndef GL_GLEXT_PROTOTYPES
#define GL_GLEXT_PROTOTYPES 1
#endif

#include "platform/web/gl/fixed_function_shaders.h"
#include "platform/web/handles.h"

#include <GL/gl.h>

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace platform::web {

struct Matrix {
    float m[16];
    static Matrix identity() {
        Matrix r{};
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
};

struct Light {
    float ambient[4] = {0, 0, 0, 1};
    float diffuse[4] = {0, 0, 0, 1};
    float specular[4] = {0, 0, 0, 1};
    float position[4] = {0, 0, 1, 0};
    float spotDirection[3] = {0, 0, -1};
    float spotExponent = 0;
    float spotCutoff = 180;
    float attenuation[3] = {1, 0, 0};
};

struct Material {
    float ambient[4] = {0.2f, 0.2f, 0.2f, 1};
    float diffuse[4] = {0.8f, 0.8f, 0.8f, 1};
    float specular[4] = {0, 0, 0, 1};
    float emission[4] = {0, 0, 0, 1};
    float shininess = 0;
};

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
    GLuint buffer = 0;
    bool valid = false;
    const void* pointer = nullptr;
    GLint size = 0;
    GLenum type = 0;
    GLsizei stride = 0;
};

// A texture object of the programs: its WebGL texture, its parameters, and while a P-buffer's image is bound
// in its place, that image.
struct TextureObject {
    GLuint texture = 0;
    bool defined = false;
    bool mipmapped = false;
    GLint minFilter = GL_NEAREST_MIPMAP_LINEAR;
    GLint magFilter = GL_LINEAR;
    GLint wrapS = GL_REPEAT;
    GLint wrapT = GL_REPEAT;
    GLuint image = 0;  // a P-buffer's colour texture bound in place of `texture`
};

struct Shader {
    GLenum type = 0;
    std::string source;
    bool compiled = false;
    std::string log;
};

// The values a program's layer uniforms were last given, so that an unchanged one is not sent again: up to
// 16 floats per uniform slot.
struct SentUniforms {
    static constexpr int floatsPerSlot = 16;
    std::vector<float> values;
    std::vector<bool> known;
    // True (and remembered) when `count` floats differ from what the slot was last given.
    bool changed(int slot, const float* value, int count);
};

struct LinkedVariant {
    GLuint program = 0;
    std::vector<GLint> userLocations;  // of the program's uniforms, looked up as they become known
    std::vector<uint32_t> userSent;    // the version of each of the program's uniforms last sent
    std::vector<GLint> layerLocations;
    SentUniforms sent;
};

// What the programs set their own uniforms with.
enum class UniformKind { none, integer, vector4 };

struct UserUniform {
    std::string name;
    UniformKind kind = UniformKind::none;
    GLint integer = 0;
    float vector[4] = {0, 0, 0, 0};
    bool set = false;
    uint32_t version = 0;  // counts the values set
};

struct UserProgram {
    std::vector<GLuint> shaders;
    std::string fragmentSource;
    bool linked = false;
    std::string log;
    std::vector<UserUniform> uniforms;
    std::map<uint32_t, LinkedVariant> variants;
};

// What the contexts of one share group hold together.
struct SharedObjects {
    std::map<GLuint, TextureObject> textures;
    GLuint nextTexture = 1;
    std::map<GLuint, Shader> shaders;
    std::map<GLuint, UserProgram> programs;
    GLuint nextObject = 1;
    int records = 0;
};

struct ContextRecord {
    std::shared_ptr<SharedObjects> shared;
    unsigned framebuffer = 0;
    GLuint drawnInto = 0;  // the colour texture of the P-buffer drawn into
    int targetWidth = 0;
    int targetHeight = 0;
    bool viewportSet = false;
    GLint viewport[4] = {0, 0, 0, 0};

    GLenum matrixMode = GL_MODELVIEW;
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
    float clearColour[4] = {0, 0, 0, 0};
    float clearDepth = 1;
    GLint unpackAlignment = 4;
    GLint packAlignment = 4;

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

    int activeUnit = 0;
    bool texturing[maxTextureUnits] = {};
    GLuint boundTexture[maxTextureUnits] = {};
    EnvironmentMode environment[maxTextureUnits] = {};

    GLuint program = 0;
    GLenum error = GL_NO_ERROR;

    // Between glBegin and glEnd: the primitive and its vertices.
    bool inBegin = false;
    GLenum primitive = 0;
    std::vector<float> vertices;
};

constexpr int floatsPerVertex = 4 + 3 + 4 + 4 * maxTextureUnits;
constexpr int vertexAttributes = texCoordAttribute0 + maxTextureUnits;

// What WebGL was last given, so that each draw applies only what differs.
struct Applied {
    bool valid = false;
    unsigned framebuffer = 0;
    GLint viewport[4] = {};
    bool depthTest = false, blend = false, cullFace = false;
    GLenum blendSource = 0, blendDestination = 0, depthFunction = 0, cullMode = 0, frontFace = 0;
    GLboolean colourMask[4] = {};
    GLboolean depthMask = GL_TRUE;
    float clearColour[4] = {-1, -1, -1, -1};
    float clearDepth = -1;
    GLuint program = 0;
    GLuint unitTexture[maxTextureUnits] = {};
    int activeUnit = -1;
    // The parameters last given to each P-buffer image, sampled through texture objects of other parameters.
    struct ImageParameters {
        GLuint texture = 0;
        GLint minFilter = 0, magFilter = 0, wrapS = 0, wrapT = 0;
    };
    std::vector<ImageParameters> imageParameters;
    GLuint arrayBuffer = 0;
    // The current values of the attributes no array feeds: context state, shared by every vertex array object.
    struct Constant {
        bool known = false;
        float value[4] = {};
    } constants[vertexAttributes];
};

// What feeds the vertex stage's attributes in a draw: a vertex array object's state. Each attribute is fed
// from a buffer (enabled, with its pointer) or from its constant (disabled); the index buffer belongs to it too.
struct VertexLayout {
    struct Attribute {
        bool enabled = false;
        GLuint buffer = 0;
        GLint size = 0;
        GLenum type = 0;
        GLboolean normalised = GL_FALSE;
        GLsizei stride = 0;
        uintptr_t offset = 0;
        bool operator==(const Attribute& o) const {
            return enabled == o.enabled &&
                   (!enabled || (buffer == o.buffer && size == o.size && type == o.type && normalised == o.normalised &&
                                 stride == o.stride && offset == o.offset));
        }
    } attributes[vertexAttributes];
    GLuint elementBuffer = 0;
    bool operator==(const VertexLayout& o) const {
        if (elementBuffer != o.elementBuffer) return false;
        for (int i = 0; i < vertexAttributes; ++i)
            if (!(attributes[i] == o.attributes[i])) return false;
        return true;
    }
};

// The vertex array objects the layer draws with, one per layout in use (the immediate-mode ring's, each mesh's
// arrays), so that a draw switches layouts with one bind instead of re-sending attribute state. A fixed few;
// a new layout takes the least recently used one, which then sends only what differs from its own state.
constexpr int vertexArraysKept = 6;
struct VertexArrays {
    struct Kept {
        GLuint object = 0;
        VertexLayout layout;  // as WebGL holds it, where `known`
        bool known = false;   // false for a new object and for one that held a buffer since deleted
        unsigned long lastUse = 0;
    } kept[vertexArraysKept];
    int bound = -1;  // the index of the one bound (-1: none of them)
    unsigned long uses = 0;
};
extern VertexArrays vertexArrays;

// The record that GL calls change (null: none current), and whether the page's WebGL context exists and the
// layer's own objects in it are made.
extern ContextRecord* cur;
extern bool layerReady;
extern Applied applied;

// The layer's own WebGL objects: a ring buffer for immediate-mode vertices and one buffer for indices (given
// new contents by the draws that need them; WebGL orphans the old contents). The buffers of unlocked client
// arrays (two per attribute slot at most, drawing.cpp), the locked arrays' buffers (two or three per context
// that locks) and the vertex array objects (VertexArrays) come on top: the layer's objects stay this many
// however long the page runs.
struct LayerBuffers {
    GLuint immediate = 0;
    GLuint indices = 0;
};
extern LayerBuffers layerBuffers;
// Makes the layer's own objects in a WebGL context just made current (webgl_context.cpp calls it).
void startLayer();

inline bool live() { return cur != nullptr && layerReady; }
void setError(GLenum error);

// Matrices.
Matrix multiply(const Matrix& a, const Matrix& b);
void transformPoint(const Matrix& a, const float in[4], float out[4]);
// The inverse transpose of the upper 3 x 3 of a matrix, column-major: what normals are transformed with.
void normalMatrix(const Matrix& a, float out[9]);
Matrix& topMatrix();
std::vector<Matrix>& matrixStack();

// Enables.
void setEnable(GLenum capability, bool on);

// Textures.
GLuint webglTextureOf(GLuint name);
TextureObject* boundObject();
bool bindForUpload(TextureObject*& object);
GLuint samplingTexture(int unit, GLuint drawnInto);
bool unitTextures(int unit);

// The applied-state cache.
void useUnit(int unit);
void bindOnUnit(int unit, GLuint texture);
void applyTarget();
void applyDrawState();
void applyTextures();
void bindArrayBuffer(GLuint buffer);
// Feeds attribute `index` of `layout` from `buffer`.
void pointAttribute(VertexLayout& layout, GLuint index, GLuint buffer, GLint size, GLenum type, GLboolean normalised,
                    GLsizei stride, uintptr_t offset);
// Binds a vertex array object that holds `layout`, setting up one where none does.
void useVertexLayout(const VertexLayout& layout);
// Attributes that `layout` does not feed from a buffer take the current values: the normal, the colour and
// the texture coordinates.
void setConstantAttributes(const VertexLayout& layout);
// Forgets what the cache holds of a WebGL buffer or texture about to be deleted.
void forgetBuffer(GLuint buffer);
void forgetTexture(GLuint texture);

// Programs.
struct ProgramInUse {
    GLuint program;
    const GLint* locations;
    SentUniforms* sent;
};
GLuint compileStage(GLenum type, const std::string& source, std::string* log);
ProgramInUse programForDraw();
void setLayerUniforms(const ProgramInUse& program);

}  // namespace platform::web

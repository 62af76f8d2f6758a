// Saves the fixed-function state of the current OpenGL context as a flat list of doubles and later
// turns one saved state into another with few GL calls. Tables of items say how each piece of
// state is read and written, and their order alone decides where a value lies in the list. Reading
// walks the tables and appends values; applying walks the same tables with a running offset,
// compares the wanted and current values and writes where they differ. Both must therefore visit
// the tables in the same order, and both need a current context. State that one GL call sets from
// several items goes through a second table of groups.
#define GL_GLEXT_PROTOTYPES 1
#include "bench/context_state.h"

#include "platform/wgl.h"

#include <algorithm>

namespace {

// One piece of state: `count` values read and written together, named by `target` and `name` as the
// reader and the writer take them.
struct Item {
    // Passed to both functions as it stands, except for lights, where the loops pass GL_LIGHT0
    // plus the light's index instead. Readers and writers that need no target ignore it.
    GLenum target;
    GLenum name;
    // How far the offset moves past this item. The reader may fill more values than this, but only
    // the first `count` are stored and compared.
    int count;
    // Values travel as doubles because a double holds each GLint and each GLfloat exactly, so a
    // value that was read and written back compares equal.
    void (*read)(GLenum target, GLenum name, double* values);
    // Null when the item cannot be written alone: a group writes it, or applyContextState handles
    // it by name. A global item with a null writer that belongs to no group would be called
    // through null as soon as it differed.
    void (*write)(GLenum target, GLenum name, const double* values);
};

// Stored as 1.0 or 0.0, so two enabled capabilities compare equal.
void readCapability(GLenum, GLenum name, double* values) { values[0] = glIsEnabled(name) ? 1.0 : 0.0; }
void writeCapability(GLenum, GLenum name, const double* values) {
    if (values[0] != 0.0)
        glEnable(name);
    else
        glDisable(name);
}

// Copies four values whatever the item's count is, so the caller's buffer must hold at least four.
// Those GL does not fill stay 0.
void readIntegers(GLenum, GLenum name, double* values) {
    GLint read[4] = {0, 0, 0, 0};
    glGetIntegerv(name, read);
    for (int i = 0; i < 4; ++i) values[i] = read[i];
}
// Copies sixteen values even for a single float, since the same reader serves the matrices. The
// caller's buffer must hold sixteen.
void readFloats(GLenum, GLenum name, double* values) {
    GLfloat read[16] = {};
    glGetFloatv(name, read);
    for (int i = 0; i < 16; ++i) values[i] = read[i];
}
// Integer state written back: through GLint, as it was read (a mask of all ones reads as -1).
GLuint bits(double value) { return static_cast<GLuint>(static_cast<GLint>(value)); }
// Enumerants are not negative, so they convert directly. Masks and object names go through bits()
// instead, because converting a negative double straight to an unsigned type is undefined.
GLenum symbol(double value) { return static_cast<GLenum>(value); }
GLfloat single(double value) { return static_cast<GLfloat>(value); }

// The state that glGet*fv(target, name) gives as up to four floats and gl*fv(target, name) sets.
template <void(APIENTRY* get)(GLenum, GLenum, GLfloat*)>
void readFour(GLenum target, GLenum name, double* values) {
    // Zeroed because parameters such as GL_SHININESS or GL_SPOT_CUTOFF fill only the first float,
    // while all four are copied out.
    GLfloat read[4] = {};
    get(target, name, read);
    std::copy(read, read + 4, values);
}
// The GL function is a template argument, so each instance is a plain function with the signature
// Item::write expects and needs no captured state.
template <void(APIENTRY* set)(GLenum, GLenum, const GLfloat*)>
void writeFour(GLenum target, GLenum name, const double* values) {
    // Four floats are converted whatever the item's count is, so `values` must have four readable
    // entries. For a one-value item inside a state these are the values of the items after it, and
    // GL ignores them.
    const GLfloat written[4] = {single(values[0]), single(values[1]), single(values[2]), single(values[3])};
    set(target, name, written);
}
constexpr auto readLight = readFour<glGetLightfv>;
constexpr auto writeLight = writeFour<glLightfv>;
constexpr auto readMaterial = readFour<glGetMaterialfv>;
constexpr auto writeMaterial = writeFour<glMaterialfv>;
// Enumerated parameters too: the driver converts a float it is given to the enumerant.
constexpr auto readEnvironment = readFour<glGetTexEnvfv>;
constexpr auto writeEnvironment = writeFour<glTexEnvfv>;
// For hints the item's name is also the target glHint takes, so one writer serves all of them.
void writeHint(GLenum, GLenum name, const double* values) { glHint(name, symbol(values[0])); }

// Stands in the table where the reader and writer ignore the target, or where the light loops
// supply their own.
constexpr GLenum noTarget = 0;

// The state that belongs to neither a light nor a texture unit, in the order it is written.
const Item globalItems[] = {
    {noTarget, GL_ALPHA_TEST, 1, readCapability, writeCapability},
    {noTarget, GL_BLEND, 1, readCapability, writeCapability},
    {noTarget, GL_COLOR_LOGIC_OP, 1, readCapability, writeCapability},
    {noTarget, GL_COLOR_MATERIAL, 1, readCapability, writeCapability},
    {noTarget, GL_CULL_FACE, 1, readCapability, writeCapability},
    {noTarget, GL_DEPTH_TEST, 1, readCapability, writeCapability},
    {noTarget, GL_DITHER, 1, readCapability, writeCapability},
    {noTarget, GL_FOG, 1, readCapability, writeCapability},
    {noTarget, GL_LIGHTING, 1, readCapability, writeCapability},
    {noTarget, GL_LINE_SMOOTH, 1, readCapability, writeCapability},
    {noTarget, GL_LINE_STIPPLE, 1, readCapability, writeCapability},
    {noTarget, GL_MULTISAMPLE, 1, readCapability, writeCapability},
    {noTarget, GL_NORMALIZE, 1, readCapability, writeCapability},
    {noTarget, GL_POINT_SMOOTH, 1, readCapability, writeCapability},
    {noTarget, GL_POLYGON_OFFSET_FILL, 1, readCapability, writeCapability},
    {noTarget, GL_POLYGON_SMOOTH, 1, readCapability, writeCapability},
    {noTarget, GL_POLYGON_STIPPLE, 1, readCapability, writeCapability},
    {noTarget, GL_RESCALE_NORMAL, 1, readCapability, writeCapability},
    {noTarget, GL_SAMPLE_ALPHA_TO_COVERAGE, 1, readCapability, writeCapability},
    {noTarget, GL_SCISSOR_TEST, 1, readCapability, writeCapability},
    {noTarget, GL_STENCIL_TEST, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE0, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE1, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE2, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE3, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE4, 1, readCapability, writeCapability},
    {noTarget, GL_CLIP_PLANE5, 1, readCapability, writeCapability},
    {noTarget, GL_COLOR_CLEAR_VALUE, 4, readFloats,
     [](GLenum, GLenum, const double* v) { glClearColor(single(v[0]), single(v[1]), single(v[2]), single(v[3])); }},
    {noTarget, GL_DEPTH_CLEAR_VALUE, 1, readFloats, [](GLenum, GLenum, const double* v) { glClearDepth(v[0]); }},
    {noTarget, GL_STENCIL_CLEAR_VALUE, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glClearStencil(static_cast<GLint>(v[0])); }},
    {noTarget, GL_COLOR_WRITEMASK, 4, readIntegers,
     [](GLenum, GLenum, const double* v) {
         // Read as integers, where a true flag comes back nonzero, and turned back into GLboolean
         // here.
         glColorMask(v[0] != 0.0 ? GL_TRUE : GL_FALSE, v[1] != 0.0 ? GL_TRUE : GL_FALSE,
                     v[2] != 0.0 ? GL_TRUE : GL_FALSE, v[3] != 0.0 ? GL_TRUE : GL_FALSE);
     }},
    {noTarget, GL_DEPTH_WRITEMASK, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glDepthMask(v[0] != 0.0 ? GL_TRUE : GL_FALSE); }},
    {noTarget, GL_DEPTH_FUNC, 1, readIntegers, [](GLenum, GLenum, const double* v) { glDepthFunc(symbol(v[0])); }},
    {noTarget, GL_DEPTH_RANGE, 2, readFloats, [](GLenum, GLenum, const double* v) { glDepthRange(v[0], v[1]); }},
    {noTarget, GL_BLEND_SRC_RGB, 1, readIntegers, nullptr},  // written with the five below
    {noTarget, GL_BLEND_DST_RGB, 1, readIntegers, nullptr},
    {noTarget, GL_BLEND_SRC_ALPHA, 1, readIntegers, nullptr},
    {noTarget, GL_BLEND_DST_ALPHA, 1, readIntegers, nullptr},
    {noTarget, GL_BLEND_EQUATION_RGB, 1, readIntegers, nullptr},
    {noTarget, GL_BLEND_EQUATION_ALPHA, 1, readIntegers, nullptr},
    {noTarget, GL_BLEND_COLOR, 4, readFloats,
     [](GLenum, GLenum, const double* v) { glBlendColor(single(v[0]), single(v[1]), single(v[2]), single(v[3])); }},
    {noTarget, GL_ALPHA_TEST_FUNC, 1, readIntegers, nullptr},  // written with the reference below
    {noTarget, GL_ALPHA_TEST_REF, 1, readFloats, nullptr},
    {noTarget, GL_LOGIC_OP_MODE, 1, readIntegers, [](GLenum, GLenum, const double* v) { glLogicOp(symbol(v[0])); }},
    {noTarget, GL_STENCIL_FUNC, 1, readIntegers, nullptr},  // written with the two below
    {noTarget, GL_STENCIL_REF, 1, readIntegers, nullptr},
    {noTarget, GL_STENCIL_VALUE_MASK, 1, readIntegers, nullptr},
    {noTarget, GL_STENCIL_FAIL, 1, readIntegers, nullptr},  // written with the two below
    {noTarget, GL_STENCIL_PASS_DEPTH_FAIL, 1, readIntegers, nullptr},
    {noTarget, GL_STENCIL_PASS_DEPTH_PASS, 1, readIntegers, nullptr},
    {noTarget, GL_STENCIL_WRITEMASK, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glStencilMask(bits(v[0])); }},
    {noTarget, GL_SHADE_MODEL, 1, readIntegers, [](GLenum, GLenum, const double* v) { glShadeModel(symbol(v[0])); }},
    {noTarget, GL_FRONT_FACE, 1, readIntegers, [](GLenum, GLenum, const double* v) { glFrontFace(symbol(v[0])); }},
    {noTarget, GL_CULL_FACE_MODE, 1, readIntegers, [](GLenum, GLenum, const double* v) { glCullFace(symbol(v[0])); }},
    {noTarget, GL_POLYGON_MODE, 2, readIntegers,
     [](GLenum, GLenum, const double* v) {
         // GL reports the front mode first and the back mode second. Each face is set separately
         // because the two may differ.
         glPolygonMode(GL_FRONT, symbol(v[0]));
         glPolygonMode(GL_BACK, symbol(v[1]));
     }},
    {noTarget, GL_POLYGON_OFFSET_FACTOR, 1, readFloats, nullptr},  // written with the units below
    {noTarget, GL_POLYGON_OFFSET_UNITS, 1, readFloats, nullptr},
    {noTarget, GL_LINE_WIDTH, 1, readFloats, [](GLenum, GLenum, const double* v) { glLineWidth(single(v[0])); }},
    {noTarget, GL_POINT_SIZE, 1, readFloats, [](GLenum, GLenum, const double* v) { glPointSize(single(v[0])); }},
    {noTarget, GL_PERSPECTIVE_CORRECTION_HINT, 1, readIntegers, writeHint},
    {noTarget, GL_POINT_SMOOTH_HINT, 1, readIntegers, writeHint},
    {noTarget, GL_LINE_SMOOTH_HINT, 1, readIntegers, writeHint},
    {noTarget, GL_POLYGON_SMOOTH_HINT, 1, readIntegers, writeHint},
    {noTarget, GL_FOG_HINT, 1, readIntegers, writeHint},
    {noTarget, GL_FOG_MODE, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glFogi(GL_FOG_MODE, static_cast<GLint>(v[0])); }},
    {noTarget, GL_FOG_DENSITY, 1, readFloats,
     [](GLenum, GLenum, const double* v) { glFogf(GL_FOG_DENSITY, single(v[0])); }},
    {noTarget, GL_FOG_START, 1, readFloats,
     [](GLenum, GLenum, const double* v) { glFogf(GL_FOG_START, single(v[0])); }},
    {noTarget, GL_FOG_END, 1, readFloats, [](GLenum, GLenum, const double* v) { glFogf(GL_FOG_END, single(v[0])); }},
    {noTarget, GL_FOG_COLOR, 4, readFloats,
     [](GLenum, GLenum, const double* v) {
         const GLfloat colour[4] = {single(v[0]), single(v[1]), single(v[2]), single(v[3])};
         glFogfv(GL_FOG_COLOR, colour);
     }},
    {noTarget, GL_LIGHT_MODEL_AMBIENT, 4, readFloats,
     [](GLenum, GLenum, const double* v) {
         const GLfloat colour[4] = {single(v[0]), single(v[1]), single(v[2]), single(v[3])};
         glLightModelfv(GL_LIGHT_MODEL_AMBIENT, colour);
     }},
    {noTarget, GL_LIGHT_MODEL_TWO_SIDE, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glLightModeli(GL_LIGHT_MODEL_TWO_SIDE, static_cast<GLint>(v[0])); }},
    {noTarget, GL_LIGHT_MODEL_LOCAL_VIEWER, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glLightModeli(GL_LIGHT_MODEL_LOCAL_VIEWER, static_cast<GLint>(v[0])); }},
    {noTarget, GL_LIGHT_MODEL_COLOR_CONTROL, 1, readIntegers,
     [](GLenum, GLenum, const double* v) { glLightModeli(GL_LIGHT_MODEL_COLOR_CONTROL, static_cast<GLint>(v[0])); }},
    {noTarget, GL_COLOR_MATERIAL_FACE, 1, readIntegers, nullptr},  // written with the parameter below
    {noTarget, GL_COLOR_MATERIAL_PARAMETER, 1, readIntegers, nullptr},
    {GL_FRONT, GL_AMBIENT, 4, readMaterial, writeMaterial},
    {GL_FRONT, GL_DIFFUSE, 4, readMaterial, writeMaterial},
    {GL_FRONT, GL_SPECULAR, 4, readMaterial, writeMaterial},
    {GL_FRONT, GL_EMISSION, 4, readMaterial, writeMaterial},
    {GL_FRONT, GL_SHININESS, 1, readMaterial, writeMaterial},
    {GL_BACK, GL_AMBIENT, 4, readMaterial, writeMaterial},
    {GL_BACK, GL_DIFFUSE, 4, readMaterial, writeMaterial},
    {GL_BACK, GL_SPECULAR, 4, readMaterial, writeMaterial},
    {GL_BACK, GL_EMISSION, 4, readMaterial, writeMaterial},
    {GL_BACK, GL_SHININESS, 1, readMaterial, writeMaterial},
    {noTarget, GL_CURRENT_COLOR, 4, readFloats,
     [](GLenum, GLenum, const double* v) { glColor4f(single(v[0]), single(v[1]), single(v[2]), single(v[3])); }},
    {noTarget, GL_CURRENT_NORMAL, 3, readFloats,
     [](GLenum, GLenum, const double* v) { glNormal3f(single(v[0]), single(v[1]), single(v[2])); }},
    {noTarget, GL_VIEWPORT, 4, readIntegers,
     [](GLenum, GLenum, const double* v) {
         // x and y may be negative, so they go through GLint and not through bits().
         glViewport(static_cast<GLint>(v[0]), static_cast<GLint>(v[1]), static_cast<GLsizei>(v[2]),
                    static_cast<GLsizei>(v[3]));
     }},
    {noTarget, GL_SCISSOR_BOX, 4, readIntegers,
     [](GLenum, GLenum, const double* v) {
         glScissor(static_cast<GLint>(v[0]), static_cast<GLint>(v[1]), static_cast<GLsizei>(v[2]),
                   static_cast<GLsizei>(v[3]));
     }},
    {noTarget, GL_CURRENT_PROGRAM, 1, readIntegers, [](GLenum, GLenum, const double* v) { glUseProgram(bits(v[0])); }},
};

// State written together from several items, each group written once when any of its items differs: the
// first item's name, the number of items, and the writer of all of their values.
struct Group {
    // Matched against an item's name in globalItems. The group's items must follow that one
    // directly and in the order the writer indexes them.
    GLenum first;
    // Counts items, not values. The two agree here because each grouped item holds one value,
    // which is why v[i] in a writer is the value of the group's i-th item.
    int items;
    void (*write)(const double* values);
};
const Group groups[] = {
    {GL_BLEND_SRC_RGB, 6,
     [](const double* v) {
         // v[0] to v[3] are the RGB source and destination factors and then the alpha ones, the
         // order of the items in globalItems and also of this function's parameters.
         glBlendFuncSeparate(symbol(v[0]), symbol(v[1]), symbol(v[2]), symbol(v[3]));
         // Both calls run even when only a factor or only an equation differs; the half that did
         // not change is set to the value it already has.
         glBlendEquationSeparate(symbol(v[4]), symbol(v[5]));
     }},
    {GL_ALPHA_TEST_FUNC, 2, [](const double* v) { glAlphaFunc(symbol(v[0]), single(v[1])); }},
    {GL_STENCIL_FUNC, 3, [](const double* v) { glStencilFunc(symbol(v[0]), static_cast<GLint>(v[1]), bits(v[2])); }},
    {GL_STENCIL_FAIL, 3, [](const double* v) { glStencilOp(symbol(v[0]), symbol(v[1]), symbol(v[2])); }},
    {GL_POLYGON_OFFSET_FACTOR, 2, [](const double* v) { glPolygonOffset(single(v[0]), single(v[1])); }},
    {GL_COLOR_MATERIAL_FACE, 2, [](const double* v) { glColorMaterial(symbol(v[0]), symbol(v[1])); }},
};

// Every light's parameters. Position and spot direction are kept as GL keeps them, in eye coordinates, and
// are written back with the modelview matrix at the identity.
const Item lightItems[] = {
    {noTarget, GL_AMBIENT, 4, readLight, writeLight},
    {noTarget, GL_DIFFUSE, 4, readLight, writeLight},
    {noTarget, GL_SPECULAR, 4, readLight, writeLight},
    {noTarget, GL_POSITION, 4, readLight, writeLight},
    {noTarget, GL_SPOT_DIRECTION, 3, readLight, writeLight},
    {noTarget, GL_SPOT_EXPONENT, 1, readLight, writeLight},
    {noTarget, GL_SPOT_CUTOFF, 1, readLight, writeLight},
    {noTarget, GL_CONSTANT_ATTENUATION, 1, readLight, writeLight},
    {noTarget, GL_LINEAR_ATTENUATION, 1, readLight, writeLight},
    {noTarget, GL_QUADRATIC_ATTENUATION, 1, readLight, writeLight},
};

// Every texture unit's state, with that unit active.
const Item unitItems[] = {
    {noTarget, GL_TEXTURE_1D, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_2D, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_3D, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_CUBE_MAP, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_GEN_S, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_GEN_T, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_GEN_R, 1, readCapability, writeCapability},
    {noTarget, GL_TEXTURE_GEN_Q, 1, readCapability, writeCapability},
    {GL_TEXTURE_1D, GL_TEXTURE_BINDING_1D, 1, readIntegers,
     [](GLenum target, GLenum, const double* v) { glBindTexture(target, bits(v[0])); }},
    {GL_TEXTURE_2D, GL_TEXTURE_BINDING_2D, 1, readIntegers,
     [](GLenum target, GLenum, const double* v) { glBindTexture(target, bits(v[0])); }},
    {GL_TEXTURE_3D, GL_TEXTURE_BINDING_3D, 1, readIntegers,
     [](GLenum target, GLenum, const double* v) { glBindTexture(target, bits(v[0])); }},
    {GL_TEXTURE_CUBE_MAP, GL_TEXTURE_BINDING_CUBE_MAP, 1, readIntegers,
     [](GLenum target, GLenum, const double* v) { glBindTexture(target, bits(v[0])); }},
    {GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_TEXTURE_ENV_COLOR, 4, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_COMBINE_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_COMBINE_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC0_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC1_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC2_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC0_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC1_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_SRC2_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND0_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND1_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND2_RGB, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND0_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND1_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_OPERAND2_ALPHA, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_RGB_SCALE, 1, readEnvironment, writeEnvironment},
    {GL_TEXTURE_ENV, GL_ALPHA_SCALE, 1, readEnvironment, writeEnvironment},
    {noTarget, GL_CURRENT_TEXTURE_COORDS, 4, readFloats, nullptr},  // written by unit, below
    {noTarget, GL_TEXTURE_MATRIX, 16, readFloats, nullptr},         // written with the matrices
};

// The matrices on top of the two stacks that are not a unit's.
const Item matrixItems[] = {
    {GL_MODELVIEW, GL_MODELVIEW_MATRIX, 16, readFloats, nullptr},
    {GL_PROJECTION, GL_PROJECTION_MATRIX, 16, readFloats, nullptr},
};

// Sums values rather than items. lightItems, for example, has ten items but 24 values: four items
// of 4, one of 3 and five of 1.
constexpr int countOf(const Item* items, int n) {
    int total = 0;
    for (int i = 0; i < n; ++i) total += items[i].count;
    return total;
}
// The sizes come from the tables, so a new row moves everything after it without another edit. A
// state saved before such a change no longer fits the layout.
const int globalSize = countOf(globalItems, sizeof(globalItems) / sizeof(Item));
const int lightSize = countOf(lightItems, sizeof(lightItems) / sizeof(Item));
const int unitSize = countOf(unitItems, sizeof(unitItems) / sizeof(Item));
const int matrixSize = countOf(matrixItems, sizeof(matrixItems) / sizeof(Item));

// The values are laid out as: global items, every light, every unit, the matrices, the matrix mode and the
// active unit.
struct Layout {
    // With 8 lights and 4 units, the lights take 8 * 24 = 192 values and the units 4 * 53 = 212,
    // so the matrices start at globalSize + 404, the matrix mode is at globalSize + 436 and the
    // active unit at globalSize + 437.
    int lights;
    int units;
    int lightsAt() const { return globalSize; }
    int unitsAt() const { return lightsAt() + lights * lightSize; }
    int matricesAt() const { return unitsAt() + units * unitSize; }
    int matrixModeAt() const { return matricesAt() + matrixSize; }
    int activeUnitAt() const { return matrixModeAt() + 1; }
    int size() const { return activeUnitAt() + 1; }
};

// The lights and the fixed-function texture units this driver has, asked once.
const Layout& layout() {
    // Filled on the first call, so a context must be current by then. The answer is kept for every
    // later context, which keeps all states the same length and comparable value by value.
    static const Layout known = [] {
        // These starting values stay in place if the query sets nothing.
        GLint lights = 8;
        GLint units = 1;
        glGetIntegerv(GL_MAX_LIGHTS, &lights);
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        // The limits bound the loops over GL_LIGHT0 + light and GL_TEXTURE0 + unit. A driver with
        // more than 8 lights has the rest left out of the state.
        return Layout{std::clamp(lights, 1, 8), std::clamp(units, 1, 32)};
    }();
    return known;
}

// Exact comparison with no tolerance: a value that differs in its last bit is written again.
bool same(const double* a, const double* b, int count) { return std::equal(a, a + count, b); }

// Indices 0, 5, 10 and 15 are the diagonal, the multiples of 5. The identity is symmetric, so row
// or column order does not matter. The comparison is exact, and a nearly-identity matrix fails it.
bool isIdentity(const double* matrix) {
    for (int i = 0; i < 16; ++i)
        if (matrix[i] != (i % 5 == 0 ? 1.0 : 0.0)) return false;
    return true;
}

}  // namespace

// Appends in the order Layout describes. The context ends as it was found, since the one thing
// changed on the way, the active texture unit, is put back.
void readContextState(ContextState& state) {
    const Layout& at = layout();
    state.resize(static_cast<size_t>(at.size()));
    double* value = state.data();
    for (const Item& item : globalItems) {
        // Sixteen because readFloats fills sixteen values even when the item keeps one.
        double read[16];
        item.read(item.target, item.name, read);
        value = std::copy(read, read + item.count, value);
    }
    for (int light = 0; light < at.lights; ++light)
        for (const Item& item : lightItems) {
            // Four are enough here, as each light item is read through readFour.
            double read[4];
            item.read(GL_LIGHT0 + light, item.name, read);
            value = std::copy(read, read + item.count, value);
        }
    // Remembered because the loop below selects each unit in turn. It is also the last value
    // stored.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < at.units; ++unit) {
        // Enables, bindings, environment, current coordinates and the texture matrix are all
        // queried for the active unit, so the unit must be selected before any of its items is
        // read.
        glActiveTexture(GL_TEXTURE0 + unit);
        for (const Item& item : unitItems) {
            double read[16];
            item.read(item.target, item.name, read);
            value = std::copy(read, read + item.count, value);
        }
    }
    // Put back once the units are done, so that reading the state does not change it.
    glActiveTexture(static_cast<GLenum>(active));
    for (const Item& item : matrixItems) {
        double read[16];
        item.read(item.target, item.name, read);
        value = std::copy(read, read + item.count, value);
    }
    // The mode and then the active unit complete the list, in the order of matrixModeAt() and
    // activeUnitAt(). Reading matrices by name does not depend on the mode, so it is never
    // switched here.
    GLint matrixMode = GL_MODELVIEW;
    glGetIntegerv(GL_MATRIX_MODE, &matrixMode);
    *value++ = matrixMode;
    *value++ = active;
}

// Both states must have the full length that readContextState gives them, as they are indexed
// without checks. `current` has to be true of the context: a value in it that is out of date makes
// a needed write look unnecessary, and it is skipped.
void applyContextState(const ContextState& wanted, const ContextState& current) {
    const Layout& at = layout();
    const double* want = wanted.data();
    const double* now = current.data();

    // The items in their order; a group is written once, at its first item, when any of its items differs.
    int offset = 0;
    // Valid while groupLeft is above 0. It is set at a group's first item and keeps its old value
    // between groups.
    const Group* group = nullptr;
    int groupAt = 0;
    int groupLeft = 0;
    bool groupDiffers = false;
    // Capabilities come first in the table. So when GL_COLOR_MATERIAL is wanted off, it is already
    // off by the time the current colour is set near the end, and that call cannot overwrite the
    // materials written before it.
    for (const Item& item : globalItems) {
        // Looked up only outside a group, so the later members of a group do not restart it.
        if (groupLeft == 0)
            for (const Group& candidate : groups)
                if (candidate.first == item.name) {
                    group = &candidate;
                    groupAt = offset;
                    groupLeft = candidate.items;
                    groupDiffers = false;
                }
        // Worked out for grouped items too, as one differing member is enough to write the whole
        // group.
        const bool differs = !same(want + offset, now + offset, item.count);
        if (groupLeft > 0) {
            groupDiffers = groupDiffers || differs;
            // Written at the group's last item, when all members have been compared, from the
            // offset of its first. If only GL_BLEND_DST_ALPHA differs, the fourth of six, the flag
            // is set there, the count reaches 0 two items later, and all six wanted values are
            // passed.
            if (--groupLeft == 0 && groupDiffers) group->write(want + groupAt);
        } else if (differs) {
            item.write(item.target, item.name, want + offset);
        }
        // Advances whether or not anything was written; a skipped step would pair every later item
        // with another item's values.
        offset += item.count;
    }

    // Positions and directions in eye coordinates: written with the identity for a modelview matrix, between
    // a push and a pop, which gives back the matrix as it was (with the history the driver keeps of it).
    bool modelviewPushed = false;
    // The offset carries on from the global items and now equals lightsAt().
    for (int light = 0; light < at.lights; ++light)
        for (const Item& item : lightItems) {
            if (!same(want + offset, now + offset, item.count)) {
                // GL multiplies a position or spot direction by the modelview matrix when it is
                // set. With a translation of -5 along z in place, a saved position (0, 0, 1, 1)
                // would end up at (0, 0, -4, 1). The push is done once, for the first such item
                // that differs, and serves all lights after it.
                if ((item.name == GL_POSITION || item.name == GL_SPOT_DIRECTION) && !modelviewPushed) {
                    glMatrixMode(GL_MODELVIEW);
                    glPushMatrix();
                    glLoadIdentity();
                    modelviewPushed = true;
                }
                item.write(GL_LIGHT0 + light, item.name, want + offset);
            }
            offset += item.count;
        }
    // Must come before the units, since glPopMatrix acts on the stack of the current matrix mode
    // and the texture matrix code below switches that mode.
    if (modelviewPushed) glPopMatrix();

    bool unitChanged = false;
    // The push above selected GL_MODELVIEW, so the mode may no longer be the one recorded in
    // `current`.
    bool matrixModeChanged = modelviewPushed;
    for (int unit = 0; unit < at.units; ++unit) {
        // Keeps glActiveTexture to one call at most for each unit, and to none for a unit with
        // nothing to write through it.
        bool selected = false;
        for (const Item& item : unitItems) {
            if (!same(want + offset, now + offset, item.count)) {
                // glMultiTexCoord4f names its unit itself, so the unit need not be selected for
                // it.
                if (item.name == GL_CURRENT_TEXTURE_COORDS) {
                    const double* v = want + offset;
                    glMultiTexCoord4f(GL_TEXTURE0 + unit, single(v[0]), single(v[1]), single(v[2]), single(v[3]));
                } else {
                    if (!selected) {
                        glActiveTexture(GL_TEXTURE0 + unit);
                        selected = unitChanged = true;
                    }
                    // The texture matrix belongs to the active unit, which was selected just
                    // above. A wanted matrix other than the identity is left unwritten.
                    if (item.name == GL_TEXTURE_MATRIX) {
                        if (isIdentity(want + offset)) {
                            glMatrixMode(GL_TEXTURE);
                            glLoadIdentity();
                            matrixModeChanged = true;
                        }
                    } else {
                        item.write(item.target, item.name, want + offset);
                    }
                }
            }
            offset += item.count;
        }
    }

    // A wanted matrix that differs but is not the identity is passed over, and the context keeps
    // the one it has.
    for (const Item& item : matrixItems) {
        if (!same(want + offset, now + offset, item.count) && isIdentity(want + offset)) {
            glMatrixMode(item.target);
            glLoadIdentity();
            matrixModeChanged = true;
        }
        offset += item.count;
    }
    // Comparing the two states is not enough: the code above may have moved the mode even when
    // both record the same one, so either reason leads to a write.
    if (matrixModeChanged || want[at.matrixModeAt()] != now[at.matrixModeAt()])
        glMatrixMode(symbol(want[at.matrixModeAt()]));
    // The same holds for the active unit, which is otherwise left at the last unit written to. It
    // comes last, because the unit loop relies on selecting units itself.
    if (unitChanged || want[at.activeUnitAt()] != now[at.activeUnitAt()])
        glActiveTexture(symbol(want[at.activeUnitAt()]));
}

// Changes only the saved values and makes no GL call; they reach a context through
// applyContextState. `state` must already be filled by readContextState.
void setDrawableSize(ContextState& state, int width, int height) {
    int offset = 0;
    // Walks the table to find the two offsets, so they follow any change to the rows before them.
    // Global items start at offset 0, so no layout is needed.
    for (const Item& item : globalItems) {
        if (item.name == GL_VIEWPORT || item.name == GL_SCISSOR_BOX) {
            state[offset] = 0;
            state[offset + 1] = 0;
            state[offset + 2] = width;
            state[offset + 3] = height;
        }
        offset += item.count;
    }
}

// State and queries: enables, errors, GL's queries and strings, viewport, clear values, the depth, blend,
// alpha, cull and colour-mask state, lights and materials. All of it goes into the current record; WebGL
// sees it when something is drawn or cleared.

#include "platform/glsl_es_fixed_function.h"
#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace platform::web {

// Keeps the first error until glGetError collects it, as GL does. After an invalid enum and then
// an invalid value, the caller reads the invalid enum. Without a current record the error is
// dropped.
void setError(GLenum error) {
    if (cur != nullptr && cur->error == GL_NO_ERROR) cur->error = error;
}

void setEnable(GLenum capability, bool on) {
    if (cur == nullptr) return;
    // The light capabilities are numbered in a row from GL_LIGHT0, so the distance from it is the
    // light's bit: GL_LIGHT2 sets or clears bit 4 of the mask. programs.cpp tests the same bits
    // when it sends the lights.
    if (capability >= GL_LIGHT0 && capability < GL_LIGHT0 + maxLights) {
        const uint8_t bit = uint8_t(1u << (capability - GL_LIGHT0));
        cur->lightsEnabled = on ? (cur->lightsEnabled | bit) : (cur->lightsEnabled & ~bit);
        return;
    }
    switch (capability) {
    case GL_LIGHTING: cur->lighting = on; break;
    // Both capabilities share one flag. Normalizing in full also undoes the uniform scaling that
    // rescaling is meant for, so the vertex stage needs just one variant for the two.
    case GL_NORMALIZE:
    case GL_RESCALE_NORMAL: cur->normalize = on; break;
    case GL_DEPTH_TEST: cur->depthTest = on; break;
    case GL_BLEND: cur->blend = on; break;
    case GL_CULL_FACE: cur->cullFace = on; break;
    case GL_ALPHA_TEST: cur->alphaTest = on; break;
    case GL_FOG: cur->fog = on; break;
    // Texturing is switched per unit, so this applies to the unit glActiveTexture last chose and
    // leaves the others as they are.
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

}  // namespace platform::web

using namespace platform::web;

namespace {

// glGetString returns pointers that callers may keep, so the composed strings live for the whole
// run. Each is built on the first request and not changed afterwards, which keeps earlier pointers
// valid.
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
    const GLenum error = cur->error;
    // Reading the error clears it, which lets setError record the next one.
    cur->error = GL_NO_ERROR;
    return error;
}

// Answers from the current record or from constants, without asking WebGL, except for the largest
// texture size. Most names write one integer, but GL_VIEWPORT writes four, so the caller's array
// must have room for them.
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
        // The one value that depends on the machine. Before the layer is ready, the caller's
        // variable is left as it was.
        if (layerReady) emscripten_glGetIntegerv(GL_MAX_TEXTURE_SIZE, values);
        return;
    // The answer depends on the target: 16 bits while a framebuffer object is bound and 24 for the
    // default one.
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
            // Programs read the version from the start of this string, where GL puts the major and
            // minor number, so the number has to stay in front of the WebGL text.
            versionString = std::string("2.1 Vantry on ") + (real != nullptr ? real : "WebGL 2.0");
        }
        return reinterpret_cast<const GLubyte*>(versionString.c_str());
    case GL_EXTENSIONS:
        return reinterpret_cast<const GLubyte*>(
            "GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_compiled_vertex_array");
    case GL_SHADING_LANGUAGE_VERSION: return reinterpret_cast<const GLubyte*>(platform::glslEsFixedFunctionLanguage);
    default: setError(GL_INVALID_ENUM); return nullptr;
    }
}

void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    if (cur == nullptr) return;
    // A negative size is refused before anything is written, so the old viewport stays whole.
    if (width < 0 || height < 0) {
        setError(GL_INVALID_VALUE);
        return;
    }
    cur->viewport[0] = x;
    cur->viewport[1] = y;
    cur->viewport[2] = width;
    cur->viewport[3] = height;
    cur->viewportSet = true;
}

void glClearColor(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    if (cur == nullptr) return;
    const float c[4] = {r, g, b, a};
    // Clamped to 0 to 1 when set, so glGetIntegerv aside, whatever reads the record can use it
    // directly: 1.5 is stored as 1 and -0.2 as 0.
    for (int i = 0; i < 4; ++i) cur->clearColour[i] = std::min(std::max(c[i], 0.0f), 1.0f);
}

void glClearDepth(GLclampd depth) {
    if (cur != nullptr) cur->clearDepth = float(std::min(std::max(depth, 0.0), 1.0));
}

// A clear is one of the points where recorded state has to reach WebGL. emscripten_glClear works
// on the framebuffer bound at that moment, so applyTarget runs before it.
void glClear(GLbitfield mask) {
    if (!live()) return;
    applyTarget();
    applied.valid = true;
    // `applied` mirrors what WebGL was last given, and a call is made only where the record
    // differs. Each call must be followed by its update of the mirror; otherwise a later return to
    // the old value could be skipped.
    if (std::memcmp(applied.clearColour, cur->clearColour, sizeof(applied.clearColour)) != 0) {
        emscripten_glClearColor(cur->clearColour[0], cur->clearColour[1], cur->clearColour[2], cur->clearColour[3]);
        std::memcpy(applied.clearColour, cur->clearColour, sizeof(applied.clearColour));
    }
    if (applied.clearDepth != cur->clearDepth) {
        emscripten_glClearDepthf(cur->clearDepth);
        applied.clearDepth = cur->clearDepth;
    }
    // WebGL rejects a mask holding any other bit and then clears nothing. A program that also
    // passes desktop GL's accumulation bit would lose its whole clear without this filter.
    emscripten_glClear(mask & (GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT | GL_STENCIL_BUFFER_BIT));
}

void glShadeModel(GLenum) {}
void glHint(GLenum, GLenum) {}
// The browser flushes WebGL's work when the page hands it the frame (SwapBuffers yields to it); a flush of
// its own per call would only add work to the browser's GPU process.
void glFlush(void) {}
void glFinish(void) {}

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
    // The eight functions run without gaps from GL_NEVER to GL_ALWAYS, so two comparisons cover
    // them. setLayerUniforms counts on this range when it subtracts GL_NEVER to get a number from
    // 0 to 7.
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

void glLightfv(GLenum light, GLenum name, const GLfloat* values) {
    if (cur == nullptr || values == nullptr) return;
    // Made signed before the test, so that a name below GL_LIGHT0 turns negative and is caught,
    // where an unsigned difference would wrap round to a huge number.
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
    // GL fixes a light's position with the model-view matrix of the moment of the call and stores
    // it in eye space. With a matrix that moves by (0, 0, -5), a light at (0, 0, 0, 1) is stored
    // as (0, 0, -5, 1), and later matrix changes don't move it.
    case GL_POSITION: transformPoint(cur->modelView.back(), values, l.position); break;
    case GL_SPOT_DIRECTION: {
        // A direction turns with the matrix but must not be moved by it. The fourth component of 0
        // cancels the translation, and only the first three results are kept.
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
    // These names take three or four numbers, so a single value can't describe them. Those that
    // remain read only values[0] in glLightfv, and the zeros fill up the array.
    if (name == GL_POSITION || name == GL_SPOT_DIRECTION || name == GL_AMBIENT || name == GL_DIFFUSE ||
        name == GL_SPECULAR) {
        setError(GL_INVALID_ENUM);
        return;
    }
    const GLfloat values[4] = {value, 0, 0, 0};
    glLightfv(light, name, values);
}

void glLightModelfv(GLenum name, const GLfloat* values) {
    if (cur == nullptr || values == nullptr) return;
    switch (name) {
    case GL_LIGHT_MODEL_AMBIENT: std::memcpy(cur->sceneAmbient, values, sizeof(cur->sceneAmbient)); break;
    // Any value but zero turns two-sided lighting on. It reaches the vertex stage through
    // vertexKey, so a change while lighting is on selects another program.
    case GL_LIGHT_MODEL_TWO_SIDE: cur->twoSided = values[0] != 0; break;
    case GL_LIGHT_MODEL_LOCAL_VIEWER: break;  // the viewer stays at infinity
    default: setError(GL_INVALID_ENUM); break;
    }
}

void glLightModeli(GLenum name, GLint value) {
    const GLfloat v = GLfloat(value);
    // The ambient colour is copied as four floats, while `v` is only one, so letting the name
    // through would read past it.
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
    // Side 0 is the front and side 1 the back, the same order in which setLayerUniforms fills the
    // material slots. GL_FRONT_AND_BACK passes through the loop twice and writes both.
    for (int side = 0; side < 2; ++side) {
        if ((side == 0 && !front) || (side == 1 && !back)) continue;
        Material& m = cur->materials[side];
        switch (name) {
        case GL_AMBIENT: std::memcpy(m.ambient, values, sizeof(m.ambient)); break;
        case GL_DIFFUSE: std::memcpy(m.diffuse, values, sizeof(m.diffuse)); break;
        case GL_SPECULAR: std::memcpy(m.specular, values, sizeof(m.specular)); break;
        case GL_EMISSION: std::memcpy(m.emission, values, sizeof(m.emission)); break;
        // Held within GL's range of 0 to 128, so 200 is stored as 128.
        case GL_SHININESS: m.shininess = std::min(std::max(values[0], 0.0f), 128.0f); break;
        case GL_AMBIENT_AND_DIFFUSE:
            std::memcpy(m.ambient, values, sizeof(m.ambient));
            std::memcpy(m.diffuse, values, sizeof(m.diffuse));
            break;
        default: setError(GL_INVALID_ENUM); return;
        }
    }
}

// Of the material's values, only the shininess is one number.
void glMaterialf(GLenum face, GLenum name, GLfloat value) {
    // Only a name for which glMaterialfv reads values[0] alone may pass, because the pointer
    // handed on leads to a single float.
    if (name != GL_SHININESS) {
        setError(GL_INVALID_ENUM);
        return;
    }
    glMaterialfv(face, name, &value);
}

}  // extern "C"

// Programs and their cache: the fixed-function program of each state combination (compiled when first
// drawn with), the programs' own fragment shaders linked behind the layer's vertex stage once per vertex-stage
// combination, and the layer's uniforms set for each draw.

#include "platform/web/gl/layer_state.h"
#include "platform/web/webgl.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

namespace platform::web {

namespace {

// One compiled program per combination of state, with everything that belongs to that WebGL
// program alone: its uniform locations and the record of values already sent to it. Uniform values
// are part of a GL program's own state, so a record shared between programs would skip sends that
// the second one still needs.
struct FixedProgram {
    GLuint program = 0;
    std::vector<GLint> locations;
    SentUniforms sent;
};
// Keyed by the vertex stage's packed key in the high 32 bits and the fragment stage's in the low
// 32. Entries are never removed, and a std::map does not move its nodes, so the pointers
// programForDraw hands out stay good while later programs are added.
std::map<uint64_t, FixedProgram> fixedPrograms;

// Shaders and programs have separate query calls in GL, so `program` picks the pair to use. An
// object without a log gives an empty string.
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
    // GL's length counts the terminating zero. Going through c_str() ends the returned string at
    // that zero, so it does not become a character of the text.
    return log.c_str();
}

}  // namespace

// Returns a shader the caller must delete, or 0 when compiling fails, in which case the shader is
// already deleted here. The log is written only on failure, so after a success it still holds
// whatever the caller had in it. A null log discards the message.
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

namespace {

// Compiles both stages and links them, returning 0 on any failure with nothing left allocated. The
// log then comes from the first step that failed: the vertex stage, the fragment stage or the
// link.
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
    // GL keeps a deleted shader alive while it is attached to a program, so both can be given up
    // here whatever the link's result; they go when the program does.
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

// The layer's own uniforms, looked up once per program.
const char* const layerUniforms[] = {
    "vtrModelView",      "vtrProjection", "vtrNormalMatrix", "vtrSceneAmbient", "vtrAlphaFunction",
    "vtrAlphaReference", "vtrTexture0",   "vtrTexture1",     "vtrTexture2",     "vtrTexture3",
};
// The fields of one light and of one side's material in the layer's uniform structs, in slot order.
enum LightField {
    // The order must match lightFieldNames, because the same number picks the name to look up and
    // the slot to store it in. The closing lightFields is the count (8) and so the distance
    // between two lights' slots.
    lightAmbient,
    lightDiffuse,
    lightSpecular,
    lightPosition,
    lightSpotDirection,
    lightSpotExponent,
    lightSpotCosCutoff,
    lightAttenuation,
    lightFields
};
enum MaterialField {
    materialAmbient,
    materialDiffuse,
    materialSpecular,
    materialEmission,
    materialShininess,
    materialFields
};
enum FogField { fogColour, fogDensity, fogStart, fogEnd, fogScale, fogFields };
// A program's uniform locations, one slot each: the named uniforms, then the lights' fields light by light,
// the materials' side by side, and the fog's.
enum UniformSlot {
    // The slots up to uLights follow the order of layerUniforms, which needs a name for each of
    // them. Light 1's diffuse colour, for example, is at uLights + 1 * 8 + 1 = uLights + 9, and
    // the second material's shininess at uMaterials + 1 * 5 + 4 = uMaterials + 9, the last slot
    // before uFog.
    uModelView,
    uProjection,
    uNormalMatrix,
    uSceneAmbient,
    uAlphaFunction,
    uAlphaReference,
    uTexture0,
    uLights = uTexture0 + maxTextureUnits,
    uMaterials = uLights + maxLights * lightFields,
    uFog = uMaterials + 2 * materialFields,
    uniformSlots = uFog + fogFields
};
const char* const lightFieldNames[lightFields] = {"ambient",       "diffuse",      "specular",      "position",
                                                  "spotDirection", "spotExponent", "spotCosCutoff", "attenuation"};
const char* const materialFieldNames[materialFields] = {"ambient", "diffuse", "specular", "emission", "shininess"};
const char* const fogFieldNames[fogFields] = {"color", "density", "start", "end", "scale"};
// The alpha function the vertex stage is given when the alpha test is off: 7, GL_ALWAYS's place after
// GL_NEVER.
constexpr int alphaAlways = GL_ALWAYS - GL_NEVER;

// `locations` must have room for uniformSlots entries. A uniform the linker dropped because the
// shaders don't use it gets -1 from GL, and UniformSender takes that as a reason to send nothing.
// The names are built as GLSL spells them, such as "vtrLights[1].diffuse".
void locateLayerUniforms(GLuint program, GLint* locations) {
    for (int i = 0; i < uniformSlots; ++i) locations[i] = -1;
    for (int i = 0; i < uLights; ++i) locations[i] = emscripten_glGetUniformLocation(program, layerUniforms[i]);
    for (int light = 0; light < maxLights; ++light)
        for (int field = 0; field < lightFields; ++field) {
            const std::string name = "vtrLights[" + std::to_string(light) + "]." + lightFieldNames[field];
            locations[uLights + light * lightFields + field] = emscripten_glGetUniformLocation(program, name.c_str());
        }
    for (int side = 0; side < 2; ++side)
        for (int field = 0; field < materialFields; ++field) {
            const std::string name = "vtrMaterials[" + std::to_string(side) + "]." + materialFieldNames[field];
            locations[uMaterials + side * materialFields + field] =
                emscripten_glGetUniformLocation(program, name.c_str());
        }
    for (int field = 0; field < fogFields; ++field)
        locations[uFog + field] =
            emscripten_glGetUniformLocation(program, (std::string("vtrFog.") + fogFieldNames[field]).c_str());
}

// With lighting off, the other fields are forced to zero or false, so that state the unlit stage
// has no use for does not split the cache. Lights 0 and 1 enabled (mask 3) with lighting off gives
// the same key as no lights at all, and thus the same program.
VertexStageKey vertexKey() {
    VertexStageKey key;
    key.lighting = cur->lighting;
    key.lights = cur->lighting ? cur->lightsEnabled : 0;
    key.twoSided = cur->lighting && cur->twoSided;
    key.normalize = cur->lighting && cur->normalize;
    return key;
}

// Links the user's fragment source behind one vertex stage. A failed link still returns a variant,
// with program 0 and full-sized tables, so that the caller can store the failure as well as a
// success.
LinkedVariant linkVariant(const UserProgram& user, const VertexStageKey& key, std::string* log) {
    LinkedVariant made;
    made.program = linkStages(vertexStageSource(key), user.fragmentSource, log);
    made.layerLocations.assign(uniformSlots, -1);
    if (made.program != 0) locateLayerUniforms(made.program, made.layerLocations.data());
    made.sent.values.assign(size_t(uniformSlots) * SentUniforms::floatsPerSlot, 0.0f);
    made.sent.known.assign(uniformSlots, false);
    return made;
}

}  // namespace

// A program of the programs' own shaders is linked once per vertex-stage combination it is drawn with.
ProgramInUse programForDraw() {
    // The key is needed on both paths: it picks the variant of a user program and forms half of
    // the fixed-function key. Either path leaves the returned program bound in WebGL, or returns
    // program 0 with null pointers when there is nothing to draw with.
    const VertexStageKey vk = vertexKey();
    if (cur->program != 0) {
        auto found = cur->shared->programs.find(cur->program);
        if (found == cur->shared->programs.end() || !found->second.linked) return {0, nullptr, nullptr};
        UserProgram& user = found->second;
        auto variant = user.variants.find(vk.packed());
        // A combination met for the first time is linked in the middle of the draw. The result is
        // stored even when the link failed, so later draws with this combination find program 0
        // and give up without linking again, until glLinkProgram clears the variants.
        if (variant == user.variants.end())
            variant = user.variants.emplace(vk.packed(), linkVariant(user, vk, nullptr)).first;
        LinkedVariant& linked = variant->second;
        if (linked.program == 0) return {0, nullptr, nullptr};
        if (applied.program != linked.program) {
            emscripten_glUseProgram(linked.program);
            applied.program = linked.program;
        }
        // glGetUniformLocation can add names to the program after this variant was linked, so the
        // variant catches up here. The number of locations found so far is also the index of the
        // next name: with 2 located and 3 names, only index 2 is looked up.
        while (linked.userLocations.size() < user.uniforms.size())
            linked.userLocations.push_back(emscripten_glGetUniformLocation(
                linked.program, user.uniforms[linked.userLocations.size()].name.c_str()));
        // New entries start at 0, while setUniform raises a uniform's version with each new value.
        // A variant linked late therefore finds its entries behind and receives the values set
        // before it existed.
        linked.userSent.resize(user.uniforms.size(), 0);
        for (size_t i = 0; i < user.uniforms.size(); ++i) {
            const UserUniform& uniform = user.uniforms[i];
            const GLint location = linked.userLocations[i];
            // A uniform that was never set is left at the zero GL gives it on linking. The version
            // is compared per variant, so a value sent to one variant still goes out to another
            // when that one is drawn with.
            if (!uniform.set || location < 0 || linked.userSent[i] == uniform.version) continue;
            linked.userSent[i] = uniform.version;
            if (uniform.kind == UniformKind::integer)
                emscripten_glUniform1i(location, uniform.integer);
            else
                emscripten_glUniform4fv(location, 1, uniform.vector);
        }
        return {linked.program, linked.layerLocations.data(), &linked.sent};
    }
    FragmentStageKey fk;
    // Only units that texture add their mode to the key; changing the environment of an idle unit
    // leads to no new program. Units 0 and 2 texturing give units = 1 | 4 = 5.
    for (int unit = 0; unit < maxTextureUnits; ++unit)
        if (unitTextures(unit)) {
            fk.units |= uint8_t(1u << unit);
            fk.modes[unit] = cur->environment[unit];
        }
    // The cast to 64 bits must come before the shift, or the vertex half would be lost. Packed
    // keys of 1 and 5 give 0x100000005.
    const uint64_t key = uint64_t(vk.packed()) << 32 | fk.packed();
    auto found = fixedPrograms.find(key);
    if (found == fixedPrograms.end()) {
        FixedProgram made;
        std::string log;
        made.program = linkStages(vertexStageSource(vk), fragmentStageSource(fk), &log);
        // The failed program is cached below like any other, so this message is printed once per
        // combination and not at each draw.
        if (made.program == 0) std::fprintf(stderr, "fixed-function program: %s\n", log.c_str());
        made.locations.assign(uniformSlots, -1);
        made.sent.values.assign(size_t(uniformSlots) * SentUniforms::floatsPerSlot, 0.0f);
        made.sent.known.assign(uniformSlots, false);
        if (made.program != 0) {
            locateLayerUniforms(made.program, made.locations.data());
            // glUniform1i acts on the bound program, so the new one has to be bound before its
            // samplers are set. Sampler n reads unit n for the program's whole life, which is why
            // this is done once here and not in setLayerUniforms.
            emscripten_glUseProgram(made.program);
            applied.program = made.program;
            for (int unit = 0; unit < maxTextureUnits; ++unit)
                if (made.locations[uTexture0 + unit] >= 0)
                    emscripten_glUniform1i(made.locations[uTexture0 + unit], unit);
        }
        found = fixedPrograms.emplace(key, made).first;
    }
    if (found->second.program == 0) return {0, nullptr, nullptr};
    // A program that was just made is already noted in `applied`, so this binds only when the draw
    // changes to another cached one.
    if (applied.program != found->second.program) {
        emscripten_glUseProgram(found->second.program);
        applied.program = found->second.program;
    }
    return {found->second.program, found->second.locations.data(), &found->second.sent};
}

// Compares a value with the last one sent to this slot and records it if it differs, so a true
// result obliges the caller to send it. Only the first `count` floats are compared; a slot has to
// be used with the same count each time, and floatsPerSlot must cover the 16 of a matrix.
bool SentUniforms::changed(int slot, const float* value, int count) {
    float* have = &values[size_t(slot) * floatsPerSlot];
    // The tables start filled with zeros, so without `known` a first value of zero would pass for
    // one already sent. memcmp compares bits: 0.0 after -0.0 counts as a change, which costs one
    // extra send.
    if (known[size_t(slot)] && std::memcmp(have, value, sizeof(float) * size_t(count)) == 0) return false;
    std::memcpy(have, value, sizeof(float) * size_t(count));
    known[size_t(slot)] = true;
    return true;
}

namespace {

// Each sends a layer uniform of the program in use when it has one and its value differs from the last.
struct UniformSender {
    const GLint* locations;
    SentUniforms& sent;
    // The location is tested first, so a uniform the program lacks is never recorded as sent.
    bool wanted(int slot, const float* value, int count) const {
        return locations[slot] >= 0 && sent.changed(slot, value, count);
    }
    void matrix4(int slot, const float* m) const {
        if (wanted(slot, m, 16)) emscripten_glUniformMatrix4fv(locations[slot], 1, GL_FALSE, m);
    }
    void matrix3(int slot, const float* m) const {
        if (wanted(slot, m, 9)) emscripten_glUniformMatrix3fv(locations[slot], 1, GL_FALSE, m);
    }
    void vector4(int slot, const float* v) const {
        if (wanted(slot, v, 4)) emscripten_glUniform4fv(locations[slot], 1, v);
    }
    void vector3(int slot, const float* v) const {
        if (wanted(slot, v, 3)) emscripten_glUniform3fv(locations[slot], 1, v);
    }
    void scalar(int slot, float v) const {
        if (wanted(slot, &v, 1)) emscripten_glUniform1f(locations[slot], v);
    }
    void integer(int slot, int v) const {
        // Integers share the float record. A float holds whole numbers exactly up to 2^24, far
        // above the small alpha function numbers sent this way.
        const float asFloat = float(v);
        if (wanted(slot, &asFloat, 1)) emscripten_glUniform1i(locations[slot], v);
    }
};

}  // namespace

// Needs the result of a successful programForDraw: the glUniform calls go to whichever program is
// bound, and both pointers are dereferenced without a test.
void setLayerUniforms(const ProgramInUse& program) {
    const UniformSender send{program.locations, *program.sent};
    const Matrix& mv = cur->modelView.back();
    send.matrix4(uModelView, mv.m);
    send.matrix4(uProjection, cur->projection.back().m);
    // The normal matrix has to be computed from the model-view matrix, so a program that doesn't
    // use it is spared the work, not just the send.
    if (program.locations[uNormalMatrix] >= 0) {
        float n[9];
        normalMatrix(mv, n);
        send.matrix3(uNormalMatrix, n);
    }
    // GL's comparison functions are numbered in a row from GL_NEVER, so the subtraction gives 0 to
    // 7; GL_LESS becomes 1. With the test off, the stage gets the function that passes everything,
    // and no separate switch is needed.
    send.integer(uAlphaFunction, cur->alphaTest ? int(cur->alphaFunction - GL_NEVER) : alphaAlways);
    send.scalar(uAlphaReference, cur->alphaReference);
    // Lighting values that change while lighting is off are not lost. They stay in the current
    // record, and the next lit draw compares them with what its own program was last sent.
    if (!cur->lighting) return;
    send.vector4(uSceneAmbient, cur->sceneAmbient);
    for (int light = 0; light < maxLights; ++light) {
        // vertexKey puts the mask of enabled lights into the program's key, so a disabled light's
        // values are not needed by this program.
        if (!(cur->lightsEnabled & (1u << light))) continue;
        const Light& l = cur->lights[light];
        const int f = uLights + light * lightFields;
        send.vector4(f + lightAmbient, l.ambient);
        send.vector4(f + lightDiffuse, l.diffuse);
        send.vector4(f + lightSpecular, l.specular);
        send.vector4(f + lightPosition, l.position);
        send.vector3(f + lightSpotDirection, l.spotDirection);
        send.scalar(f + lightSpotExponent, l.spotExponent);
        // A cut-off of 180 (no spot) is given as a cosine below any real one.
        send.scalar(f + lightSpotCosCutoff,
                    l.spotCutoff >= 180.0f ? -2.0f : std::cos(l.spotCutoff * 3.14159265358979f / 180.0f));
        send.vector3(f + lightAttenuation, l.attenuation);
    }
    for (int side = 0; side < 2; ++side) {
        const Material& m = cur->materials[side];
        const int f = uMaterials + side * materialFields;
        send.vector4(f + materialAmbient, m.ambient);
        send.vector4(f + materialDiffuse, m.diffuse);
        send.vector4(f + materialSpecular, m.specular);
        send.vector4(f + materialEmission, m.emission);
        send.scalar(f + materialShininess, m.shininess);
    }
}

}  // namespace platform::web

using namespace platform::web;

namespace {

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

// Resolves a location against the program in use at the time of the call, as GL does. Location -1
// is what glGetUniformLocation returns for an unknown name, and GL ignores it silently; any other
// location outside the list is an error.
UserUniform* uniformAt(GLint location) {
    UserProgram* program = programOf(cur != nullptr ? cur->program : 0);
    if (program == nullptr || location < 0 || size_t(location) >= program->uniforms.size()) {
        if (location != -1) setError(GL_INVALID_OPERATION);
        return nullptr;
    }
    return &program->uniforms[size_t(location)];
}

// A uniform given a new value: its version counts on, so that each linked variant sends it at its next draw.
// The same value again (a pass's constants, set every frame) changes nothing.
void setUniform(UserUniform& uniform, UniformKind kind, GLint integer, const float* vector) {
    // The kind is compared first because it decides which of the two stored values counts. An
    // integer set over a vector is therefore a change whatever its number.
    const bool same = uniform.set && uniform.kind == kind &&
                      (kind == UniformKind::integer ? uniform.integer == integer
                                                    : std::memcmp(uniform.vector, vector, sizeof(uniform.vector)) == 0);
    if (same) return;
    uniform.kind = kind;
    uniform.set = true;
    if (kind == UniformKind::integer)
        uniform.integer = integer;
    else
        std::memcpy(uniform.vector, vector, sizeof(uniform.vector));
    uniform.version++;
}

}  // namespace

extern "C" {

// Shaders: fragment shaders of GLSL ES 3.00 that declare the fixed-function interface, run after the layer's
// vertex stage.
GLuint glCreateShader(GLenum type) {
    if (!live()) return 0;
    if (type != GL_FRAGMENT_SHADER && type != GL_VERTEX_SHADER) {
        setError(GL_INVALID_ENUM);
        return 0;
    }
    // Shaders and programs draw their names from one counter in the shared state, so a number
    // never stands for both. No WebGL object is made here; the name stands only for the layer's
    // own record.
    const GLuint name = cur->shared->nextObject++;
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
    // Joins the pieces into one string. Without lengths, or where a length is negative, a piece
    // runs to its terminating zero: lengths of {5, -1} take five characters of the first and all
    // of the second.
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
    // A vertex shader is accepted as an object but is never marked compiled, so a program it is
    // attached to fails in glLinkProgram.
    if (shader->type != GL_FRAGMENT_SHADER) {
        shader->compiled = false;
        shader->log = "This OpenGL layer runs fragment shaders only; vertex processing is its own.";
        return;
    }
    // This compile serves only to give the status and the log. The WebGL shader is deleted at
    // once, since linkStages compiles the source again with each vertex stage it is joined to.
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
    // The length includes the terminating zero, so callers can allocate exactly this much: a log
    // of 10 characters reports 11. An empty log reports 0, as GL does.
    case GL_INFO_LOG_LENGTH: *value = shader->log.empty() ? 0 : GLint(shader->log.size() + 1); break;
    case GL_SHADER_TYPE: *value = GLint(shader->type); break;
    default: setError(GL_INVALID_ENUM); break;
    }
}

// An info log into the caller's buffer of `size` bytes, cut to fit and terminated, as GL hands it out.
static void copyInfoLog(const std::string& text, GLsizei size, GLsizei* length, GLchar* log) {
    if (log == nullptr || size <= 0) return;
    // One byte is kept for the terminator: a buffer of 5 receives 4 characters of a longer text
    // and the zero. The length handed back leaves the terminator out.
    const size_t n = std::min(text.size(), size_t(size - 1));
    std::memcpy(log, text.data(), n);
    log[n] = '\0';
    if (length != nullptr) *length = GLsizei(n);
}

void glGetShaderInfoLog(GLuint name, GLsizei size, GLsizei* length, GLchar* log) {
    if (Shader* shader = shaderOf(name)) copyInfoLog(shader->log, size, length, log);
}

void glDeleteShader(GLuint name) {
    // Only the layer's record goes. Programs already linked keep their own copy of the source in
    // fragmentSource, so they can still link further variants afterwards.
    if (cur != nullptr) cur->shared->shaders.erase(name);
}

GLuint glCreateProgram(void) {
    if (!live()) return 0;
    const GLuint name = cur->shared->nextObject++;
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
    // Relinking starts afresh: the old variants were built from the old source, and locations
    // handed out before it are no longer valid because the uniform list is emptied too.
    for (auto& variant : program->variants)
        if (variant.second.program != 0) {
            // GL may give a deleted program's number to a new one. If `applied` still held that
            // number, programForDraw would take the new program for the one already bound and skip
            // binding it.
            if (applied.program == variant.second.program) applied.program = 0;
            emscripten_glDeleteProgram(variant.second.program);
        }
    program->variants.clear();
    program->uniforms.clear();
    program->linked = false;
    program->log.clear();
    const Shader* fragment = nullptr;
    // Each attached shader must be compiled, and the first that isn't ends the link with `linked`
    // still false. When several fragment shaders are attached, the last one is used.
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
    LinkedVariant first = linkVariant(*program, unlit, &program->log);
    if (first.program == 0) return;
    program->variants.emplace(unlit.packed(), first);
    // Set only after a variant has been stored; glGetUniformLocation relies on this when it reads
    // the first variant of a linked program.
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
    // Only the choice is recorded; programForDraw binds the matching variant at the next draw.
    // Name 0 goes back to the fixed-function programs.
    cur->program = name;
}

// A location is the uniform's index in the program's list of the names asked for.
GLint glGetUniformLocation(GLuint name, const GLchar* uniformName) {
    UserProgram* program = programOf(name);
    if (program == nullptr || !program->linked || uniformName == nullptr) return -1;
    // Asking again for a name returns the same index. Names are only added at the end, so an index
    // stays valid until the program is linked again.
    for (size_t i = 0; i < program->uniforms.size(); ++i)
        if (program->uniforms[i].name == uniformName) return GLint(i);
    const LinkedVariant& first = program->variants.begin()->second;
    // The name is checked against a real linked program, so one the shader doesn't use gives -1
    // and takes no place in the list.
    if (emscripten_glGetUniformLocation(first.program, uniformName) < 0) return -1;
    UserUniform uniform;
    uniform.name = uniformName;
    program->uniforms.push_back(uniform);
    return GLint(program->uniforms.size() - 1);
}

void glUniform1i(GLint location, GLint value) {
    // Nothing is sent to WebGL here. The value waits in the program's record, since several
    // variants may need it and the one for the next draw isn't known yet.
    if (UserUniform* uniform = uniformAt(location)) setUniform(*uniform, UniformKind::integer, value, nullptr);
}

void glUniform4fv(GLint location, GLsizei count, const GLfloat* values) {
    if (count < 1 || values == nullptr) return;
    if (UserUniform* uniform = uniformAt(location)) setUniform(*uniform, UniformKind::vector4, 0, values);
}

}  // extern "C"

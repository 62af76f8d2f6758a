/*
 * Keeps linked GLSL programs that stand in for register combiner settings, so drawing with
 * settings seen before costs a search and no compile. A lookup compares the key with each occupied
 * entry. On a miss it takes a free or the least recently used place, generates the shader text,
 * builds the program and stores its uniform locations beside it. Failed builds are stored as
 * program 0. The GL calls act on the current context, so the cache passed in must belong to it.
 */
#include "postfx/gl/combiner_program_cache.h"

#include "postfx/gl/combiner_program_failure.h"
#include "postfx/gl/combiner_shader_source.h"

#include <string>

namespace {

// Counts build attempts, failed ones included; refusal programs go through buildFragmentProgram
// directly and are not counted.
unsigned long programsCompiled = 0;

// Compiles and links a fragment shader; 0 on failure, with the compiler's or linker's log in `log`. Vertex
// processing stays fixed-function.
GLuint buildFragmentProgram(const GlslFunctions& gl, const std::string& source, std::string& log) {
    GLuint shader = compileGlslShader(gl, GL_FRAGMENT_SHADER, source, log);
    if (shader == 0) return 0;
    GLuint program = gl.glCreateProgram();
    if (program == 0) {
        log = "glCreateProgram failed";
        gl.glDeleteShader(shader);
        return 0;
    }
    gl.glAttachShader(program, shader);
    gl.glLinkProgram(program);
    gl.glDeleteShader(shader);  // freed with the program
    GLint linked = GL_FALSE;
    gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (linked != GL_TRUE) {
        log = glslInfoLog(program, gl.glGetProgramiv, gl.glGetProgramInfoLog);
        gl.glDeleteProgram(program);
        return 0;
    }
    return program;
}

GLuint buildProgram(const GlslFunctions& gl, const CombinerState& state, unsigned sampledUnits,
                    unsigned normalizedUnits) {
    ++programsCompiled;
    std::string log;
    const GLuint program =
        buildFragmentProgram(gl, combinerFragmentShaderSource(state, sampledUnits, normalizedUnits, gl.dialect), log);
    if (program == 0) reportCombinerProgramFailure(log);
    return program;
}

// Binds each sampler to its unit once; the caller binds the program it uses anyway.
void bindSamplers(const GlslFunctions& gl, GLuint program, unsigned sampledUnits) {
    // glUniform1i writes to the program in use, so this one must be bound before its samplers are
    // set.
    gl.glUseProgram(program);
    for (int unit = 0; unit < maxCombinerTextureUnits; ++unit) {
        if (!(sampledUnits & (1u << unit))) continue;
        GLint location = gl.glGetUniformLocation(program, combinerSamplerUniforms[unit]);
        // The location is -1 when the linker dropped a sampler that does not affect the result.
        if (location >= 0) gl.glUniform1i(location, unit);
    }
}

// Picks the first free entry, or else the one with the smallest lastUse; deleting the program
// still held there is left to the caller.
CombinerProgram& placeFor(CombinerProgramCache& cache) {
    CombinerProgram* oldest = &cache.entries[0];
    for (CombinerProgram& entry : cache.entries) {
        if (!entry.occupied) return entry;
        if (entry.lastUse < oldest->lastUse) oldest = &entry;
    }
    return *oldest;
}

}  // namespace

const CombinerProgram& combinerProgramFor(CombinerProgramCache& cache, const GlslFunctions& gl,
                                          const CombinerState& state, const CombinerProgramKey& key,
                                          unsigned sampledUnits, unsigned normalizedUnits) {
    // Advances on every lookup, so a hit entry gets a higher stamp than all entries used before
    // it.
    ++cache.useClock;
    for (CombinerProgram& entry : cache.entries) {
        if (entry.occupied && sameCombinerProgram(entry.key, key)) {
            entry.lastUse = cache.useClock;
            return entry;
        }
    }
    CombinerProgram& entry = placeFor(cache);
    // The old program must go before its name is overwritten below, or nothing could delete it any
    // more.
    if (entry.occupied && entry.program != 0) gl.glDeleteProgram(entry.program);
    entry.key = key;
    entry.program = buildProgram(gl, state, sampledUnits, normalizedUnits);
    // GL ignores a uniform write to location -1, so these stay harmless when the build failed.
    entry.constantLocations[0] = entry.constantLocations[1] = entry.fogModeLocation = -1;
    if (entry.program != 0) {
        bindSamplers(gl, entry.program, sampledUnits);
        for (int i = 0; i < 2; ++i)
            entry.constantLocations[i] = gl.glGetUniformLocation(entry.program, combinerConstantUniforms[i]);
        entry.fogModeLocation = gl.glGetUniformLocation(entry.program, combinerFogModeUniform);
    }
    entry.lastUse = cache.useClock;
    entry.occupied = true;
    return entry;
}

GLuint combinerRefusalProgram(CombinerProgramCache& cache, const GlslFunctions& gl) {
    // A failed build leaves 0 here, so it is tried again on the next call, and its log is dropped.
    if (cache.refusalProgram == 0) {
        std::string log;
        cache.refusalProgram = buildFragmentProgram(gl, combinerRefusalShaderSource(gl.dialect), log);
    }
    return cache.refusalProgram;
}

void deleteCombinerPrograms(CombinerProgramCache& cache, const GlslFunctions& gl) {
    for (CombinerProgram& entry : cache.entries)
        if (entry.occupied && entry.program != 0 && gl.glDeleteProgram != nullptr) gl.glDeleteProgram(entry.program);
    if (cache.refusalProgram != 0 && gl.glDeleteProgram != nullptr) gl.glDeleteProgram(cache.refusalProgram);
    dropCombinerPrograms(cache);
}

// Keys and program names stay in the entries; clearing `occupied` is what makes lookups and
// deletion pass over them.
void dropCombinerPrograms(CombinerProgramCache& cache) {
    for (CombinerProgram& entry : cache.entries) entry.occupied = false;
    cache.useClock = 0;
    cache.refusalProgram = 0;
}

unsigned long compiledCombinerProgramCount() { return programsCompiled; }

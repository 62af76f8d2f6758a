/*
 * Fills a table of shader and program entry points from the current context, judges whether that
 * context can run fragment shaders beside fixed-function vertex processing, and compiles single
 * shaders through such a table. The loader settles the version first and asks for the shading
 * language only once that has passed. Its verdict lands in usable, which has to be true before a
 * shader is compiled with the table. Nothing is cached here: each load queries the context again.
 */
#include "postfx/gl/glsl_functions.h"

#include "platform/glsl_es_fixed_function.h"
#include "postfx/gl/proc_address.h"

#include <cstdio>
#include <cstring>

namespace {

template <typename Pointer>
bool load(Pointer& pointer, const char* name) {
    pointer = procAddressAs<Pointer>(wglGetProcAddress(name));
    return pointer != nullptr;
}

bool contextVersion(int& major, int& minor) {
    const char* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    // The string must open with the number: "4.6.0" gives 4 and 6, while one that starts with
    // "OpenGL ES" matches nothing and counts as no version.
    return version != nullptr && std::sscanf(version, "%d.%d", &major, &minor) == 2;
}

// A core-profile context has no fixed-function vertex processing for the generated fragment shader.
bool isCoreProfile(int major, int minor) {
    // The profile mask can be queried from 3.2 on, so a 3.1 context returns here instead of
    // raising a GL error.
    if (major < 3 || (major == 3 && minor < 2)) return false;
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return (mask & GL_CONTEXT_CORE_PROFILE_BIT) != 0;
}

// Asked only of OpenGL 2.0 and later: an older context raises GL_INVALID_ENUM for the name, which a later
// error check would take for its own call's.
GlslDialect contextDialect() {
    const char* language = reinterpret_cast<const char*>(glGetString(GL_SHADING_LANGUAGE_VERSION));
    return language != nullptr && std::strcmp(language, platform::glslEsFixedFunctionLanguage) == 0
               ? GlslDialect::es300
               : GlslDialect::desktop110;
}

}  // namespace

GlslFunctions loadGlslFunctions() {
    GlslFunctions gl = {};
    if (wglGetCurrentContext() == nullptr) return gl;
    int major = 0, minor = 0;
    bool version = contextVersion(major, minor) && major >= 2 && !isCoreProfile(major, minor);
    bool found = load(gl.glCreateShader, "glCreateShader");
    // The lookup stands left of && so that an earlier miss does not skip it; one miss still keeps
    // found false to the end.
    found = load(gl.glShaderSource, "glShaderSource") && found;
    found = load(gl.glCompileShader, "glCompileShader") && found;
    found = load(gl.glGetShaderiv, "glGetShaderiv") && found;
    found = load(gl.glGetShaderInfoLog, "glGetShaderInfoLog") && found;
    found = load(gl.glDeleteShader, "glDeleteShader") && found;
    found = load(gl.glCreateProgram, "glCreateProgram") && found;
    found = load(gl.glAttachShader, "glAttachShader") && found;
    found = load(gl.glLinkProgram, "glLinkProgram") && found;
    found = load(gl.glGetProgramiv, "glGetProgramiv") && found;
    found = load(gl.glGetProgramInfoLog, "glGetProgramInfoLog") && found;
    found = load(gl.glDeleteProgram, "glDeleteProgram") && found;
    found = load(gl.glUseProgram, "glUseProgram") && found;
    found = load(gl.glGetUniformLocation, "glGetUniformLocation") && found;
    found = load(gl.glUniform1i, "glUniform1i") && found;
    found = load(gl.glUniform4fv, "glUniform4fv") && found;
    if (!load(gl.glActiveTexture, "glActiveTexture")) load(gl.glActiveTexture, "glActiveTextureARB");
    load(gl.glGetTexLevelParameteriv, "glGetTexLevelParameteriv");
    gl.dialect = version ? contextDialect() : GlslDialect::desktop110;
    gl.usable = version && found;
    return gl;
}

GLuint compileGlslShader(const GlslFunctions& gl, GLenum type, const std::string& source, std::string& log) {
    GLuint shader = gl.glCreateShader(type);
    if (shader == 0) {
        log = "glCreateShader failed";
        return 0;
    }
    const GLchar* text = source.c_str();
    // Null lengths make GL read up to the terminating zero. It copies the text, so source need not
    // outlive the call.
    gl.glShaderSource(shader, 1, &text, nullptr);
    gl.glCompileShader(shader);
    GLint compiled = GL_FALSE;
    gl.glGetShaderiv(shader, GL_COMPILE_STATUS, &compiled);
    if (compiled != GL_TRUE) {
        // The log has to be read before the delete gives up the shader's name.
        log = glslInfoLog(shader, gl.glGetShaderiv, gl.glGetShaderInfoLog);
        gl.glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// The OpenGL 2.0 entry points that the register-combiner emulation draws with, looked up with
// wglGetProcAddress in the context that is current. Entry points differ from context to context, so every
// context keeps its own table.
#pragma once

#include "platform/wgl.h"

#include <string>

// The shading language of the context, from GL_SHADING_LANGUAGE_VERSION: desktop GLSL with fixed-function
// built-ins, written as 1.10, or GLSL ES 3.00 over the fixed-function interface of
// platform/glsl_es_fixed_function.h.
enum class GlslDialect { desktop110, es300 };

struct GlslFunctions {
    PFNGLCREATESHADERPROC glCreateShader;
    PFNGLSHADERSOURCEPROC glShaderSource;
    PFNGLCOMPILESHADERPROC glCompileShader;
    PFNGLGETSHADERIVPROC glGetShaderiv;
    PFNGLGETSHADERINFOLOGPROC glGetShaderInfoLog;
    PFNGLDELETESHADERPROC glDeleteShader;
    PFNGLCREATEPROGRAMPROC glCreateProgram;
    PFNGLATTACHSHADERPROC glAttachShader;
    PFNGLLINKPROGRAMPROC glLinkProgram;
    PFNGLGETPROGRAMIVPROC glGetProgramiv;
    PFNGLGETPROGRAMINFOLOGPROC glGetProgramInfoLog;
    PFNGLDELETEPROGRAMPROC glDeleteProgram;
    PFNGLUSEPROGRAMPROC glUseProgram;
    PFNGLGETUNIFORMLOCATIONPROC glGetUniformLocation;
    PFNGLUNIFORM1IPROC glUniform1i;
    PFNGLUNIFORM4FVPROC glUniform4fv;
    // Null without multitexturing; then only unit 0's texturing can be read.
    PFNGLACTIVETEXTUREPROC glActiveTexture;
    // Null where wglGetProcAddress hands out no core function; the textures' formats are then not known.
    void(APIENTRY* glGetTexLevelParameteriv)(GLenum target, GLint level, GLenum name, GLint* value);
    GlslDialect dialect;
    // True when the context is a compatibility context of OpenGL 2.0 or later (fixed-function vertex processing
    // beside the fragment shader) and every entry point above except glActiveTexture was found.
    bool usable;
};

// Loads the table for the current context; all null and not usable when no context is current.
GlslFunctions loadGlslFunctions();

// The info log of a shader or a program, read with the matching pair of functions of the table.
template <typename GetParameter, typename GetLog>
std::string glslInfoLog(GLuint object, GetParameter getParameter, GetLog getLog) {
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    std::string log(length > 0 ? static_cast<size_t>(length) : 0, '\0');
    if (length > 0) getLog(object, length, nullptr, &log[0]);
    return log.c_str();
}

// Compiles one shader of `type` with the table's functions: its name, or 0 with the compiler's log in `log`.
GLuint compileGlslShader(const GlslFunctions& gl, GLenum type, const std::string& source, std::string& log);

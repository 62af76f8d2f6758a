// The OpenGL 2.0 entry points that the register-combiner emulation draws with, looked up with
// wglGetProcAddress in the context that is current. Entry points differ from context to context, so every
// context keeps its own table.
#pragma once

#include "platform/wgl.h"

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
    GlslDialect dialect;
    // True when the context is a compatibility context of OpenGL 2.0 or later (fixed-function vertex processing
    // beside the fragment shader) and every entry point above except glActiveTexture was found.
    bool usable;
};

// Loads the table for the current context; all null and not usable when no context is current.
GlslFunctions loadGlslFunctions();

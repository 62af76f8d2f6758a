// The OpenGL 2.0 entry points that the register-combiner emulation draws with, looked up with
// wglGetProcAddress in the context that is current. Entry points differ from context to context, so every
// context keeps its own table.
#pragma once

#include "platform/wgl.h"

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
    // True when the context is a compatibility context of OpenGL 2.0 or later (GLSL 1.10 with fixed-function
    // vertex processing) and every entry point above except glActiveTexture was found.
    bool usable;
};

// Loads the table for the current context; all null and not usable when no context is current.
GlslFunctions loadGlslFunctions();

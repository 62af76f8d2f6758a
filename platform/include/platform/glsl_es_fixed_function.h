// The fragment-shader interface of an OpenGL whose shading language is GLSL ES 3.00 while its vertex processing
// and alpha test stay fixed-function, as in the web page's OpenGL 1.1 layer over WebGL 2. GLSL ES has none of
// desktop GLSL's fixed-function built-ins (gl_Color, gl_TexCoord, gl_Fog, gl_FragColor), so such a GL says so in
// GL_SHADING_LANGUAGE_VERSION, its own vertex stage writes the inputs declared below, it sets the uniforms from
// its fixed-function state, and a fragment shader that declares the interface links with that vertex stage.
// The shader writes vtrFragColour and applies the alpha test itself (vtrAlphaPasses); blending and the depth
// test still act on its output.
#pragma once

namespace platform {

// GL_SHADING_LANGUAGE_VERSION of such a GL.
constexpr const char glslEsFixedFunctionLanguage[] = "OpenGL ES GLSL ES 3.00 Vantry fixed-function interface";

// Follows "#version 300 es". vtrPrimaryColour() is the lit or current colour of the face drawn (front or back),
// vtrTexCoord[i] unit i's texture coordinates after the texture matrix, vtrFogCoord the fragment's eye distance;
// vtrAlphaFunction is the alpha test's function minus GL_NEVER, 7 (GL_ALWAYS) while the test is off.
constexpr const char glslEsFixedFunctionInterface[] = R"(precision highp float;
precision highp int;
precision highp sampler2D;
in vec4 vtrFrontColour;
in vec4 vtrBackColour;
in vec4 vtrSecondaryColour;
in vec4 vtrTexCoord[4];
in float vtrFogCoord;
struct VtrFogParameters { vec4 color; float density; float start; float end; float scale; };
uniform VtrFogParameters vtrFog;
uniform int vtrAlphaFunction;
uniform float vtrAlphaReference;
out vec4 vtrFragColour;
bool vtrAlphaPasses(float a) {
    float r = vtrAlphaReference;
    if (vtrAlphaFunction == 0) return false;
    if (vtrAlphaFunction == 1) return a < r;
    if (vtrAlphaFunction == 2) return a == r;
    if (vtrAlphaFunction == 3) return a <= r;
    if (vtrAlphaFunction == 4) return a > r;
    if (vtrAlphaFunction == 5) return a != r;
    if (vtrAlphaFunction == 6) return a >= r;
    return true;
}
vec4 vtrPrimaryColour() { return gl_FrontFacing ? vtrFrontColour : vtrBackColour; }
)";

}  // namespace platform

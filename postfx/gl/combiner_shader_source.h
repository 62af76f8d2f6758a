// Turns register-combiner state into a fragment shader for fixed-function vertex processing: the general
// stages that run, then the final combiner, written as the fragment's colour so that the alpha test, depth test
// and blending act on it as on the combiners' output. The shader is GLSL 1.10, or GLSL ES 3.00 over the
// fixed-function interface of platform/glsl_es_fixed_function.h, which runs the alpha test in the shader.
#pragma once

#include "postfx/gl/combiner_state.h"
#include "postfx/gl/glsl_functions.h"

#include <string>

// Uniforms of every generated shader (a uniform the shader does not read has no location).
constexpr const char* combinerConstantUniforms[2] = {"combinerConstant0", "combinerConstant1"};
constexpr const char* combinerFogModeUniform = "combinerFogMode";  // one of the CombinerFogMode values
constexpr const char* combinerSamplerUniforms[maxCombinerTextureUnits] = {
    "combinerUnit0", "combinerUnit1", "combinerUnit2", "combinerUnit3",
    "combinerUnit4", "combinerUnit5", "combinerUnit6", "combinerUnit7"};

enum CombinerFogMode { combinerFogOff = 0, combinerFogLinear = 1, combinerFogExp = 2, combinerFogExp2 = 3 };

// The source for `state`, sampling unit i's 2D texture where bit i of `sampledUnits` is set. Registers the
// extension leaves undefined are 0: spare0's RGB, spare1, the secondary colour's alpha and the texture
// registers of units that are not sampled; spare0's alpha starts as texture 0's alpha when unit 0 is sampled.
// Bit i of `normalizedUnits` says that unit i's texels are in [0, 1] (an unsigned normalised format). The
// shader leaves out every clamp, max() and min() that the values it applies to cannot reach, and writes
// constants as literals.
std::string combinerFragmentShaderSource(const CombinerState& state, unsigned sampledUnits, unsigned normalizedUnits,
                                         GlslDialect dialect);

// A shader that discards every fragment: what a refused program draws.
std::string combinerRefusalShaderSource(GlslDialect dialect);

// The register-combiner state of one context (GL_NV_register_combiners, version 1.6 semantics) and the
// extension's state changes and queries on it. Plain functions without any GL call: each answers the GL
// error the call would raise (GL_NO_ERROR when it took effect); a refused call leaves the state unchanged.
// The emulated entry points wrap these per context; the CPU evaluator and the shader generator read the
// record.
#pragma once

#include "platform/opengl.h"

constexpr int maxGeneralCombiners = 8;      // GL_MAX_GENERAL_COMBINERS_NV of the emulation
constexpr int maxCombinerTextureUnits = 8;  // texture registers GL_TEXTURE0_ARB .. GL_TEXTURE7_ARB at most
constexpr int finalCombinerVariables = 7;   // A to G

// One variable: the register it reads, the input mapping and the component usage.
struct CombinerVariable {
    GLenum input;
    GLenum mapping;
    GLenum componentUsage;
};

// The output settings of one portion of a general stage.
struct CombinerOutputs {
    GLenum abOutput;
    GLenum cdOutput;
    GLenum sumOutput;
    GLenum scale;
    GLenum bias;
    bool abDotProduct;
    bool cdDotProduct;
    bool muxSum;
};

// One portion (RGB or alpha) of a general stage: variables A, B, C, D in this order, and the outputs.
struct CombinerPortion {
    CombinerVariable variables[4];
    CombinerOutputs outputs;
};

struct GeneralCombiner {
    CombinerPortion rgb;
    CombinerPortion alpha;
};

struct CombinerState {
    GeneralCombiner stages[maxGeneralCombiners];
    CombinerVariable finalVariables[finalCombinerVariables];  // A, B, C, D, E, F, G
    int generalCombinerCount;                                 // GL_NUM_GENERAL_COMBINERS_NV, 1 to 8
    bool colorSumClamp;                                       // GL_COLOR_SUM_CLAMP_NV
    float constantColors[2][4];                               // GL_CONSTANT_COLOR0_NV, 1_NV, in [0, 1]
    // Not GL state: how many texture registers the context has (its texture units, at most 8).
    int textureUnits;
};

// The extension's initial state for a context with `textureUnits` texture units (clamped to 1..8).
CombinerState initialCombinerState(int textureUnits = maxCombinerTextureUnits);

// glCombinerParameter{f,fv,i,iv}NV. Colours are accepted only by the vector forms and are clamped to [0, 1].
GLenum combinerParameterfv(CombinerState& state, GLenum pname, const GLfloat* params);
GLenum combinerParameterf(CombinerState& state, GLenum pname, GLfloat param);
GLenum combinerParameteriv(CombinerState& state, GLenum pname, const GLint* params);
GLenum combinerParameteri(CombinerState& state, GLenum pname, GLint param);

// glCombinerInputNV, glCombinerOutputNV, glFinalCombinerInputNV.
GLenum combinerInput(CombinerState& state, GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                     GLenum componentUsage);
GLenum combinerOutput(CombinerState& state, GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                      GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                      GLboolean muxSum);
GLenum finalCombinerInput(CombinerState& state, GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage);

// The three getters; every value of these queries is an enumerant or a boolean, so one integer each.
GLenum getCombinerInputParameter(const CombinerState& state, GLenum stage, GLenum portion, GLenum variable,
                                 GLenum pname, GLint* value);
GLenum getCombinerOutputParameter(const CombinerState& state, GLenum stage, GLenum portion, GLenum pname, GLint* value);
GLenum getFinalCombinerInputParameter(const CombinerState& state, GLenum variable, GLenum pname, GLint* value);

// The texture unit a register names (0 for GL_TEXTURE0_ARB ...), or -1 when it is no texture register.
int combinerTextureUnit(GLenum reg);

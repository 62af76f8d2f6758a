/*
 * Runs one fragment through the general combiner stages and then the final combiner.
 * evaluateCombiners loads a Registers object from the fragment's inputs, runGeneralStage rewrites
 * it once per stage, and the final combiner mixes what is left into one clamped colour. Operands
 * come in through readRegister and mapInput; stage results go out through finishOutput and
 * writableRegister. The register object is local to the call, so no result depends on an earlier
 * evaluation.
 */
#include "tests/support/combiner_evaluator.h"

#include <algorithm>

namespace testing_support {
namespace {

// The register set that flows from stage to stage.
struct Registers {
    Rgba primary;
    Rgba secondary;
    Rgba spare0;
    Rgba spare1;
    Rgba texture[maxCombinerTextureUnits];
    Rgba constant[2];
    Rgba fog;
};

// Lives at namespace scope so that readRegister can return a reference to it for a name with no
// stored register.
const Rgba zeroColour{0.0f, 0.0f, 0.0f, 0.0f};

// GL_ZERO has no case of its own: a name that is neither listed nor a texture unit reads as zero.
// The result refers into registers, so a later write to that register shows through it.
const Rgba& readRegister(const Registers& registers, GLenum reg) {
    switch (reg) {
    case GL_PRIMARY_COLOR_NV: return registers.primary;
    case GL_SECONDARY_COLOR_NV: return registers.secondary;
    case GL_SPARE0_NV: return registers.spare0;
    case GL_SPARE1_NV: return registers.spare1;
    case GL_CONSTANT_COLOR0_NV: return registers.constant[0];
    case GL_CONSTANT_COLOR1_NV: return registers.constant[1];
    case GL_FOG: return registers.fog;
    default: {
        int unit = combinerTextureUnit(reg);
        return unit >= 0 ? registers.texture[unit] : zeroColour;
    }
    }
}

// The constants and fog have no case here, unlike in readRegister. A name without a register gives
// null, which writeRgb and writeAlpha take as a result to drop.
Rgba* writableRegister(Registers& registers, GLenum reg) {
    switch (reg) {
    case GL_PRIMARY_COLOR_NV: return &registers.primary;
    case GL_SECONDARY_COLOR_NV: return &registers.secondary;
    case GL_SPARE0_NV: return &registers.spare0;
    case GL_SPARE1_NV: return &registers.spare1;
    default: {
        int unit = combinerTextureUnit(reg);
        return unit >= 0 ? &registers.texture[unit] : nullptr;
    }
    }
}

// Registers can hold values from -1 to 1, and all but the two signed mappings cut negatives to 0
// first. For e = 0.25, expand normal gives -0.5 and half bias normal -0.25; for e = -0.5, expand
// normal gives -1, while signed identity keeps -0.5.
float mapInput(GLenum mapping, float e) {
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return std::max(0.0f, e);
    case GL_UNSIGNED_INVERT_NV: return 1.0f - std::min(std::max(e, 0.0f), 1.0f);
    case GL_EXPAND_NORMAL_NV: return 2.0f * std::max(0.0f, e) - 1.0f;
    case GL_EXPAND_NEGATE_NV: return -2.0f * std::max(0.0f, e) + 1.0f;
    case GL_HALF_BIAS_NORMAL_NV: return std::max(0.0f, e) - 0.5f;
    case GL_HALF_BIAS_NEGATE_NV: return -std::max(0.0f, e) + 0.5f;
    case GL_SIGNED_IDENTITY_NV: return e;
    case GL_SIGNED_NEGATE_NV: return -e;
    default: return 0.0f;
    }
}

using Rgb = std::array<float, 3>;

// An RGB-portion variable: the register's RGB, or its alpha in all three components.
Rgb rgbVariable(const Registers& registers, const CombinerVariable& variable) {
    const Rgba& value = readRegister(registers, variable.input);
    Rgb result;
    for (int i = 0; i < 3; ++i)
        result[i] = mapInput(variable.mapping, variable.componentUsage == GL_ALPHA ? value[3] : value[i]);
    return result;
}

// An alpha-portion variable: the register's alpha, or its blue component.
float alphaVariable(const Registers& registers, const CombinerVariable& variable) {
    const Rgba& value = readRegister(registers, variable.input);
    return mapInput(variable.mapping, variable.componentUsage == GL_BLUE ? value[2] : value[3]);
}

// GL_NONE takes the default and leaves the value unscaled.
float scaleFactor(GLenum scale) {
    switch (scale) {
    case GL_SCALE_BY_TWO_NV: return 2.0f;
    case GL_SCALE_BY_FOUR_NV: return 4.0f;
    case GL_SCALE_BY_ONE_HALF_NV: return 0.5f;
    default: return 1.0f;
    }
}

float biasOffset(GLenum bias) { return bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV ? -0.5f : 0.0f; }

// The bias goes in before the scale: x = 0.75 with bias -0.5 and scale 2 gives 0.5, where the
// other order would give 1. The clamp keeps the sign, so a later stage can read negative values.
float finishOutput(const CombinerOutputs& outputs, float x) {
    float y = (x + biasOffset(outputs.bias)) * scaleFactor(outputs.scale);
    return std::min(std::max(y, -1.0f), 1.0f);
}

// The three results of one portion, before they are written.
struct PortionResults {
    Rgb ab;
    Rgb cd;
    Rgb sum;
};

PortionResults evaluateRgbPortion(const Registers& in, const CombinerPortion& portion) {
    Rgb a = rgbVariable(in, portion.variables[0]);
    Rgb b = rgbVariable(in, portion.variables[1]);
    Rgb c = rgbVariable(in, portion.variables[2]);
    Rgb d = rgbVariable(in, portion.variables[3]);
    const CombinerOutputs& outputs = portion.outputs;
    // Taken from the mapped inputs before bias, scale and clamp. A chosen dot product replaces the
    // component products, so all three components of that result are equal.
    float abDot = a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
    float cdDot = c[0] * d[0] + c[1] * d[1] + c[2] * d[2];
    PortionResults results;
    for (int i = 0; i < 3; ++i) {
        float ab = outputs.abDotProduct ? abDot : a[i] * b[i];
        float cd = outputs.cdDotProduct ? cdDot : c[i] * d[i];
        // The mux looks at spare0's alpha, even in the RGB portion; exactly 0.5 selects CD. The
        // plain sum adds the unfinished products: 0.8 and 0.6 with bias -0.5 give 0.9, whereas
        // adding the finished values 0.3 and 0.1 would give 0.4.
        float sum = outputs.muxSum ? (in.spare0[3] < 0.5f ? ab : cd) : ab + cd;
        results.ab[i] = finishOutput(outputs, ab);
        results.cd[i] = finishOutput(outputs, cd);
        results.sum[i] = finishOutput(outputs, sum);
    }
    return results;
}

// Works on single numbers and repeats each in all three components only to share PortionResults
// with the RGB portion; runGeneralStage reads element 0. The dot-product flags are not consulted
// here.
PortionResults evaluateAlphaPortion(const Registers& in, const CombinerPortion& portion) {
    float a = alphaVariable(in, portion.variables[0]);
    float b = alphaVariable(in, portion.variables[1]);
    float c = alphaVariable(in, portion.variables[2]);
    float d = alphaVariable(in, portion.variables[3]);
    const CombinerOutputs& outputs = portion.outputs;
    float ab = a * b;
    float cd = c * d;
    float sum = outputs.muxSum ? (in.spare0[3] < 0.5f ? ab : cd) : ab + cd;
    PortionResults results;
    results.ab.fill(finishOutput(outputs, ab));
    results.cd.fill(finishOutput(outputs, cd));
    results.sum.fill(finishOutput(outputs, sum));
    return results;
}

// Leaves the target's alpha alone, so the RGB and alpha portions can write to the same register
// without disturbing each other.
void writeRgb(Registers& registers, GLenum reg, const Rgb& value) {
    if (Rgba* target = writableRegister(registers, reg))
        for (int i = 0; i < 3; ++i) (*target)[i] = value[i];
}

void writeAlpha(Registers& registers, GLenum reg, float value) {
    if (Rgba* target = writableRegister(registers, reg)) (*target)[3] = value;
}

// Both portions read the registers as the previous stage left them; their results are written afterwards.
void runGeneralStage(Registers& registers, const GeneralCombiner& stage) {
    PortionResults rgb = evaluateRgbPortion(registers, stage.rgb);
    PortionResults alpha = evaluateAlphaPortion(registers, stage.alpha);
    const CombinerOutputs& rgbOut = stage.rgb.outputs;
    // The writes run in the order AB, CD, sum, so a register named by more than one output would
    // keep the last of them.
    writeRgb(registers, rgbOut.abOutput, rgb.ab);
    writeRgb(registers, rgbOut.cdOutput, rgb.cd);
    writeRgb(registers, rgbOut.sumOutput, rgb.sum);
    const CombinerOutputs& alphaOut = stage.alpha.outputs;
    writeAlpha(registers, alphaOut.abOutput, alpha.ab[0]);
    writeAlpha(registers, alphaOut.cdOutput, alpha.cd[0]);
    writeAlpha(registers, alphaOut.sumOutput, alpha.sum[0]);
}

// The final combiner's view of a register: the two combined inputs besides the ordinary registers.
Rgba finalRegister(const Registers& registers, GLenum input, const Rgb& eTimesF, const Rgb& spare0PlusSecondary) {
    // The combined inputs have no alpha of their own. With GL_ALPHA usage they supply 0 to the
    // mapping, which unsigned invert turns into 1.
    if (input == GL_E_TIMES_F_NV) return {eTimesF[0], eTimesF[1], eTimesF[2], 0.0f};
    if (input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV)
        return {spare0PlusSecondary[0], spare0PlusSecondary[1], spare0PlusSecondary[2], 0.0f};
    return readRegister(registers, input);
}

// Takes the value instead of a register name because the combined inputs are not stored in
// Registers.
Rgb finalRgbVariable(const Rgba& value, const CombinerVariable& variable) {
    Rgb result;
    for (int i = 0; i < 3; ++i)
        result[i] = mapInput(variable.mapping, variable.componentUsage == GL_ALPHA ? value[3] : value[i]);
    return result;
}

float clampUnit(float value) { return std::min(std::max(value, 0.0f), 1.0f); }

}  // namespace

Rgba evaluateCombiners(const CombinerState& state, const CombinerRegisterInputs& inputs) {
    Registers registers;
    registers.primary = inputs.primaryColor;
    registers.secondary = {inputs.secondaryColor[0], inputs.secondaryColor[1], inputs.secondaryColor[2], 0.0f};
    for (int unit = 0; unit < maxCombinerTextureUnits; ++unit)
        registers.texture[unit] = inputs.textured[unit] ? inputs.texels[unit] : zeroColour;
    // Spare0's alpha starts as texture 0's alpha, so a mux in the first stage can already select
    // by it.
    registers.spare0 = {0.0f, 0.0f, 0.0f, inputs.textured[0] ? inputs.texels[0][3] : 0.0f};
    registers.spare1 = zeroColour;
    for (int i = 0; i < 2; ++i)
        registers.constant[i] = {state.constantColors[i][0], state.constantColors[i][1], state.constantColors[i][2],
                                 state.constantColors[i][3]};
    registers.fog = inputs.fog;

    // Stages at or past generalCombinerCount are ignored, whatever they hold.
    for (int stage = 0; stage < state.generalCombinerCount; ++stage) runGeneralStage(registers, state.stages[stage]);

    Rgb spare0PlusSecondary;
    for (int i = 0; i < 3; ++i) {
        // Computed after the last stage, because stages may rewrite both registers. Negative parts
        // count as 0: -0.5 and 0.75 give 0.75. A sum such as 0.75 + 0.5 stays 1.25 unless
        // colorSumClamp cuts it to 1.
        float sum = std::max(0.0f, registers.spare0[i]) + std::max(0.0f, registers.secondary[i]);
        spare0PlusSecondary[i] = state.colorSumClamp ? std::min(sum, 1.0f) : sum;
    }
    // Indices 0 to 3 are A to D, 4 and 5 are E and F, and 6 is G.
    const CombinerVariable* variables = state.finalVariables;
    // E and F cannot read the combined inputs, so they come first and make E x F.
    Rgb e = finalRgbVariable(readRegister(registers, variables[4].input), variables[4]);
    Rgb f = finalRgbVariable(readRegister(registers, variables[5].input), variables[5]);
    Rgb eTimesF{e[0] * f[0], e[1] * f[1], e[2] * f[2]};
    Rgb abcd[4];
    for (int v = 0; v < 4; ++v)
        abcd[v] =
            finalRgbVariable(finalRegister(registers, variables[v].input, eTimesF, spare0PlusSecondary), variables[v]);
    const CombinerVariable& g = variables[6];
    const Rgba& gRegister = readRegister(registers, g.input);
    // G alone decides the fragment's alpha; it takes no part in the colour blend below.
    float alpha = mapInput(g.mapping, g.componentUsage == GL_BLUE ? gRegister[2] : gRegister[3]);

    Rgba color;
    for (int i = 0; i < 3; ++i) {
        const Rgb& a = abcd[0];
        // A blends between B and C, and D is added. With A = 0.25, B = 0.8, C = 0.4 and D = 0.1
        // this is 0.2 + 0.3 + 0.1 = 0.6.
        float value = a[i] * abcd[1][i] + (1.0f - a[i]) * abcd[2][i] + abcd[3][i];
        color[i] = clampUnit(std::min(value, 1.0f));
    }
    color[3] = clampUnit(alpha);
    return color;
}

}  // namespace testing_support

/*
 * Holds the rules of the combiner calls as plain checks on a CombinerState record.
 * initialCombinerState fills a record, the setters change it and the getters read it back. A
 * setter first turns enumerants into array indices and tests each name, then tests combinations of
 * valid names, and writes only after the last test, which is how a refused call leaves no trace.
 * The scalar and vector parameter forms meet in two shared helpers, so the range of the stage
 * count and the clamping of colours are each decided in one place.
 */
#include "postfx/gl/combiner_state.h"

#include <cmath>

namespace {

// Relies on the stage enumerants being consecutive: GL_COMBINER0_NV + 3 gives 3, and
// GL_COMBINER0_NV + 8 gives -1. Callers must test for -1 before indexing state.stages.
int stageIndex(GLenum stage) {
    if (stage < GL_COMBINER0_NV || stage >= GL_COMBINER0_NV + maxGeneralCombiners) return -1;
    return static_cast<int>(stage - GL_COMBINER0_NV);
}

// Variables A to D of a general stage (0 to 3), or A to G of the final combiner (0 to 6).
int variableIndex(GLenum variable, int variableCount) {
    // The count decides how far the shared enumerants reach: GL_VARIABLE_E_NV is -1 for a general
    // stage (count 4) but 4 for the final combiner (count 7).
    if (variable < GL_VARIABLE_A_NV || variable >= GL_VARIABLE_A_NV + static_cast<GLenum>(variableCount)) return -1;
    return static_cast<int>(variable - GL_VARIABLE_A_NV);
}

// Narrower than combinerTextureUnit, which knows only the fixed limit of 8. In a context with 2
// units GL_TEXTURE2_ARB names unit 2, which is not below 2, so it is refused as a register.
bool isTextureRegister(const CombinerState& state, GLenum reg) {
    int unit = combinerTextureUnit(reg);
    return unit >= 0 && unit < state.textureUnits;
}

// Registers a stage can write: primary and secondary colour, the spares and the texture registers.
bool isWritableRegister(const CombinerState& state, GLenum reg) {
    return reg == GL_PRIMARY_COLOR_NV || reg == GL_SECONDARY_COLOR_NV || reg == GL_SPARE0_NV || reg == GL_SPARE1_NV ||
           isTextureRegister(state, reg);
}

// Adds the read-only registers to the writable ones. GL_DISCARD_NV is absent because it is a
// destination only, and the two computed inputs of the final combiner are admitted by
// finalCombinerInput itself.
bool isReadableRegister(const CombinerState& state, GLenum reg) {
    return reg == GL_ZERO || reg == GL_CONSTANT_COLOR0_NV || reg == GL_CONSTANT_COLOR1_NV || reg == GL_FOG ||
           isWritableRegister(state, reg);
}

bool isOutputRegister(const CombinerState& state, GLenum reg) {
    return reg == GL_DISCARD_NV || isWritableRegister(state, reg);
}

// The full set belongs to the general stages; the final combiner takes only the two unsigned
// mappings and tests for them separately.
bool isMapping(GLenum mapping) {
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV:
    case GL_UNSIGNED_INVERT_NV:
    case GL_EXPAND_NORMAL_NV:
    case GL_EXPAND_NEGATE_NV:
    case GL_HALF_BIAS_NORMAL_NV:
    case GL_HALF_BIAS_NEGATE_NV:
    case GL_SIGNED_IDENTITY_NV:
    case GL_SIGNED_NEGATE_NV: return true;
    default: return false;
    }
}

// Accepts each usage that is legal somewhere. Whether it suits the portion or variable is tested
// later by the callers, so that a misplaced usage answers GL_INVALID_OPERATION and an unknown one
// GL_INVALID_ENUM.
bool isComponentUsage(GLenum usage) { return usage == GL_RGB || usage == GL_ALPHA || usage == GL_BLUE; }

bool isScale(GLenum scale) {
    return scale == GL_NONE || scale == GL_SCALE_BY_TWO_NV || scale == GL_SCALE_BY_FOUR_NV ||
           scale == GL_SCALE_BY_ONE_HALF_NV;
}

bool isBias(GLenum bias) { return bias == GL_NONE || bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV; }

float clampUnit(float value) {
    if (!(value > 0.0f)) return 0.0f;  // also NaN
    return value > 1.0f ? 1.0f : value;
}

// GL's conversion of a signed integer colour component to floating point.
float integerColorToFloat(GLint value) {
    // Maps the whole integer range onto [-1, 1]: 2147483647 gives 4294967295 / 4294967295 = 1, and
    // the lowest integer gives -1. Zero becomes about 2.3e-10, not exactly 0. The sum is done in
    // double because doubling a large GLint would overflow and a float could not hold the digits.
    return static_cast<float>((2.0 * static_cast<double>(value) + 1.0) / 4294967295.0);
}

// Makes a stage that copies the primary colour to spare0. B is zero under the inverting mapping,
// so it reads as 1 - 0 = 1 and A * B is the primary colour; C * D is 0, and the sum of both goes
// to spare0. The usage is GL_RGB or GL_ALPHA to match the portion being filled.
CombinerPortion initialPortion(GLenum usage) {
    CombinerPortion portion;
    portion.variables[0] = {GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, usage};
    portion.variables[1] = {GL_ZERO, GL_UNSIGNED_INVERT_NV, usage};
    portion.variables[2] = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage};
    portion.variables[3] = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, usage};
    portion.outputs = {GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE, false, false, false};
    return portion;
}

// Both the integer and the rounded float forms end here, so 0 and 9 are refused alike whichever
// form was called.
GLenum setGeneralCombinerCount(CombinerState& state, GLint count) {
    if (count < 1 || count > maxGeneralCombiners) return GL_INVALID_VALUE;
    state.generalCombinerCount = count;
    return GL_NO_ERROR;
}

// The caller must have checked pname already: any name other than GL_CONSTANT_COLOR0_NV selects
// the second colour. It cannot fail, and returns a code only so that callers can pass it on.
GLenum setConstantColor(CombinerState& state, GLenum pname, const float rgba[4]) {
    float* color = state.constantColors[pname == GL_CONSTANT_COLOR0_NV ? 0 : 1];
    for (int i = 0; i < 4; ++i) color[i] = clampUnit(rgba[i]);
    return GL_NO_ERROR;
}

// Writes *value only for a known pname, so the caller's integer keeps its old content on
// GL_INVALID_ENUM. The pointer must not be null; the getters test that first.
GLenum readVariable(const CombinerVariable& variable, GLenum pname, GLint* value) {
    switch (pname) {
    case GL_COMBINER_INPUT_NV: *value = static_cast<GLint>(variable.input); return GL_NO_ERROR;
    case GL_COMBINER_MAPPING_NV: *value = static_cast<GLint>(variable.mapping); return GL_NO_ERROR;
    case GL_COMBINER_COMPONENT_USAGE_NV: *value = static_cast<GLint>(variable.componentUsage); return GL_NO_ERROR;
    default: return GL_INVALID_ENUM;
    }
}

}  // namespace

int combinerTextureUnit(GLenum reg) {
    if (reg < GL_TEXTURE0_ARB || reg >= GL_TEXTURE0_ARB + maxCombinerTextureUnits) return -1;
    return static_cast<int>(reg - GL_TEXTURE0_ARB);
}

// The record has no default values, so every field has to be assigned here; a field added to
// CombinerState needs its initial value in this function too.
CombinerState initialCombinerState(int textureUnits) {
    CombinerState state;
    // Fills all eight stages although only one runs at first, so that raising the count later
    // finds defined settings.
    for (GeneralCombiner& stage : state.stages) {
        stage.rgb = initialPortion(GL_RGB);
        stage.alpha = initialPortion(GL_ALPHA);
    }
    CombinerVariable* finalVariables = state.finalVariables;
    // The final combiner computes A * B + (1 - A) * C + D. With A the fog factor, B the lit colour
    // sum, C the fog colour and D zero, this is ordinary fog: a factor of 0.25 gives a quarter of
    // the colour and three quarters of the fog. G passes spare0's alpha on as the fragment's
    // alpha.
    finalVariables[0] = {GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
    finalVariables[1] = {GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    finalVariables[2] = {GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    for (int i = 3; i < 6; ++i) finalVariables[i] = {GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB};
    finalVariables[6] = {GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA};
    state.generalCombinerCount = 1;
    state.colorSumClamp = true;
    for (auto& color : state.constantColors)
        for (float& component : color) component = 0.0f;
    if (textureUnits < 1) textureUnits = 1;
    if (textureUnits > maxCombinerTextureUnits) textureUnits = maxCombinerTextureUnits;
    state.textureUnits = textureUnits;
    return state;
}

GLenum combinerParameterfv(CombinerState& state, GLenum pname, const GLfloat* params) {
    // The name is tested before the pointer, so an unknown name with a null pointer answers
    // GL_INVALID_ENUM. It also settles how much is read afterwards: four values for a colour, one
    // for the other names.
    if (pname != GL_NUM_GENERAL_COMBINERS_NV && pname != GL_COLOR_SUM_CLAMP_NV && pname != GL_CONSTANT_COLOR0_NV &&
        pname != GL_CONSTANT_COLOR1_NV)
        return GL_INVALID_ENUM;
    if (params == nullptr) return GL_INVALID_VALUE;
    if (pname == GL_CONSTANT_COLOR0_NV || pname == GL_CONSTANT_COLOR1_NV) return setConstantColor(state, pname, params);
    return combinerParameterf(state, pname, params[0]);
}

GLenum combinerParameterf(CombinerState& state, GLenum pname, GLfloat param) {
    switch (pname) {
    case GL_NUM_GENERAL_COMBINERS_NV:
        // GL rounds a floating-point integer parameter to the nearest integer.
        if (!(param > -0.5f && param < static_cast<float>(maxGeneralCombiners) + 0.5f)) return GL_INVALID_VALUE;
        // The range test above keeps NaN and huge values away from the conversion. 8.4 rounds to 8
        // and is accepted; 0.4 passes the range test, rounds to 0 and is refused by
        // setGeneralCombinerCount.
        return setGeneralCombinerCount(state, static_cast<GLint>(std::lround(param)));
    case GL_COLOR_SUM_CLAMP_NV: state.colorSumClamp = param != 0.0f; return GL_NO_ERROR;
    default: return GL_INVALID_ENUM;  // colours only through the vector forms
    }
}

GLenum combinerParameteriv(CombinerState& state, GLenum pname, const GLint* params) {
    if (pname != GL_NUM_GENERAL_COMBINERS_NV && pname != GL_COLOR_SUM_CLAMP_NV && pname != GL_CONSTANT_COLOR0_NV &&
        pname != GL_CONSTANT_COLOR1_NV)
        return GL_INVALID_ENUM;
    if (params == nullptr) return GL_INVALID_VALUE;
    if (pname == GL_CONSTANT_COLOR0_NV || pname == GL_CONSTANT_COLOR1_NV) {
        float rgba[4];
        // Negative integers become negative floats here and end as 0 in setConstantColor.
        for (int i = 0; i < 4; ++i) rgba[i] = integerColorToFloat(params[i]);
        return setConstantColor(state, pname, rgba);
    }
    return combinerParameteri(state, pname, params[0]);
}

GLenum combinerParameteri(CombinerState& state, GLenum pname, GLint param) {
    switch (pname) {
    case GL_NUM_GENERAL_COMBINERS_NV: return setGeneralCombinerCount(state, param);
    case GL_COLOR_SUM_CLAMP_NV: state.colorSumClamp = param != 0; return GL_NO_ERROR;
    default: return GL_INVALID_ENUM;
    }
}

GLenum combinerInput(CombinerState& state, GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                     GLenum componentUsage) {
    // Bad names are reported before bad combinations: a call with both faults answers
    // GL_INVALID_ENUM.
    int stageNumber = stageIndex(stage);
    int variableNumber = variableIndex(variable, 4);
    if (stageNumber < 0 || (portion != GL_RGB && portion != GL_ALPHA) || variableNumber < 0 ||
        !isReadableRegister(state, input) || !isMapping(mapping) || !isComponentUsage(componentUsage))
        return GL_INVALID_ENUM;
    // The alpha portion works on single numbers, so it takes a register's alpha or blue but not
    // its RGB. The RGB portion takes RGB, or alpha for all three components, but not blue alone.
    if (portion == GL_ALPHA && componentUsage == GL_RGB) return GL_INVALID_OPERATION;
    if (portion == GL_RGB && componentUsage == GL_BLUE) return GL_INVALID_OPERATION;
    // The fog factor reaches only the final combiner.
    if (input == GL_FOG && componentUsage == GL_ALPHA) return GL_INVALID_OPERATION;

    // The stage may lie beyond generalCombinerCount; its settings are kept and count once the
    // number of stages is raised.
    GeneralCombiner& combiner = state.stages[stageNumber];
    CombinerPortion& target = portion == GL_RGB ? combiner.rgb : combiner.alpha;
    target.variables[variableNumber] = {input, mapping, componentUsage};
    return GL_NO_ERROR;
}

GLenum combinerOutput(CombinerState& state, GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput,
                      GLenum sumOutput, GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                      GLboolean muxSum) {
    int stageNumber = stageIndex(stage);
    if (stageNumber < 0 || (portion != GL_RGB && portion != GL_ALPHA) || !isOutputRegister(state, abOutput) ||
        !isOutputRegister(state, cdOutput) || !isOutputRegister(state, sumOutput) || !isScale(scale) || !isBias(bias))
        return GL_INVALID_ENUM;
    // A dot product adds the products of three components, which the single-valued alpha portion
    // does not have.
    if (portion == GL_ALPHA && (abDotProduct || cdDotProduct)) return GL_INVALID_OPERATION;
    // Two results of one portion may not go to the same register.
    if ((abOutput != GL_DISCARD_NV && (abOutput == cdOutput || abOutput == sumOutput)) ||
        (cdOutput != GL_DISCARD_NV && cdOutput == sumOutput))
        return GL_INVALID_OPERATION;
    // The bias is added before scaling and goes only with no scale or a scale of two: 0.75 becomes
    // 0.25, or 0.5 when doubled.
    if (bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV && (scale == GL_SCALE_BY_ONE_HALF_NV || scale == GL_SCALE_BY_FOUR_NV))
        return GL_INVALID_OPERATION;
    // Since version 1.6 a sum output together with dot products is legal: the sum of the dot products.

    GeneralCombiner& combiner = state.stages[stageNumber];
    CombinerPortion& target = portion == GL_RGB ? combiner.rgb : combiner.alpha;
    // Any nonzero GLboolean is stored as true, so the getters later answer exactly GL_TRUE.
    target.outputs = {
        abOutput,          cdOutput, sumOutput, scale, bias, abDotProduct != GL_FALSE, cdDotProduct != GL_FALSE,
        muxSum != GL_FALSE};
    return GL_NO_ERROR;
}

GLenum finalCombinerInput(CombinerState& state, GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage) {
    int variableNumber = variableIndex(variable, finalCombinerVariables);
    // These two inputs are values computed for the final combiner, not registers, so combinerInput
    // refuses them as unknown names.
    bool combinedInput = input == GL_E_TIMES_F_NV || input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    if (variableNumber < 0 || !(isReadableRegister(state, input) || combinedInput) ||
        (mapping != GL_UNSIGNED_IDENTITY_NV && mapping != GL_UNSIGNED_INVERT_NV) || !isComponentUsage(componentUsage))
        return GL_INVALID_ENUM;
    bool isG = variable == GL_VARIABLE_G_NV;
    // G supplies the fragment's alpha, a single number, hence alpha or blue. The other variables
    // take RGB or alpha; fog alpha is allowed here, unlike in the general stages.
    if (isG && componentUsage == GL_RGB) return GL_INVALID_OPERATION;
    if (!isG && componentUsage == GL_BLUE) return GL_INVALID_OPERATION;
    // The computed inputs exist as RGB only. E and F may not read them, since E times F would
    // otherwise depend on itself. G is shut out too, because it cannot take the RGB usage they
    // require.
    if (combinedInput && (componentUsage != GL_RGB || variable == GL_VARIABLE_E_NV || variable == GL_VARIABLE_F_NV))
        return GL_INVALID_OPERATION;

    state.finalVariables[variableNumber] = {input, mapping, componentUsage};
    return GL_NO_ERROR;
}

GLenum getCombinerInputParameter(const CombinerState& state, GLenum stage, GLenum portion, GLenum variable,
                                 GLenum pname, GLint* value) {
    int stageNumber = stageIndex(stage);
    int variableNumber = variableIndex(variable, 4);
    if (stageNumber < 0 || (portion != GL_RGB && portion != GL_ALPHA) || variableNumber < 0) return GL_INVALID_ENUM;
    // Tested before pname, which is judged only in readVariable: a null pointer with an unknown
    // pname answers GL_INVALID_VALUE.
    if (value == nullptr) return GL_INVALID_VALUE;
    const GeneralCombiner& combiner = state.stages[stageNumber];
    const CombinerPortion& source = portion == GL_RGB ? combiner.rgb : combiner.alpha;
    return readVariable(source.variables[variableNumber], pname, value);
}

GLenum getCombinerOutputParameter(const CombinerState& state, GLenum stage, GLenum portion, GLenum pname,
                                  GLint* value) {
    int stageNumber = stageIndex(stage);
    if (stageNumber < 0 || (portion != GL_RGB && portion != GL_ALPHA)) return GL_INVALID_ENUM;
    if (value == nullptr) return GL_INVALID_VALUE;
    const GeneralCombiner& combiner = state.stages[stageNumber];
    const CombinerOutputs& outputs = (portion == GL_RGB ? combiner.rgb : combiner.alpha).outputs;
    // As in readVariable, the result is written only for a known pname.
    switch (pname) {
    case GL_COMBINER_AB_OUTPUT_NV: *value = static_cast<GLint>(outputs.abOutput); return GL_NO_ERROR;
    case GL_COMBINER_CD_OUTPUT_NV: *value = static_cast<GLint>(outputs.cdOutput); return GL_NO_ERROR;
    case GL_COMBINER_SUM_OUTPUT_NV: *value = static_cast<GLint>(outputs.sumOutput); return GL_NO_ERROR;
    case GL_COMBINER_SCALE_NV: *value = static_cast<GLint>(outputs.scale); return GL_NO_ERROR;
    case GL_COMBINER_BIAS_NV: *value = static_cast<GLint>(outputs.bias); return GL_NO_ERROR;
    case GL_COMBINER_AB_DOT_PRODUCT_NV: *value = outputs.abDotProduct ? GL_TRUE : GL_FALSE; return GL_NO_ERROR;
    case GL_COMBINER_CD_DOT_PRODUCT_NV: *value = outputs.cdDotProduct ? GL_TRUE : GL_FALSE; return GL_NO_ERROR;
    case GL_COMBINER_MUX_SUM_NV: *value = outputs.muxSum ? GL_TRUE : GL_FALSE; return GL_NO_ERROR;
    default: return GL_INVALID_ENUM;
    }
}

// Has no stage or portion to check, as there is one final combiner and its variables cover both
// colour and alpha.
GLenum getFinalCombinerInputParameter(const CombinerState& state, GLenum variable, GLenum pname, GLint* value) {
    int variableNumber = variableIndex(variable, finalCombinerVariables);
    if (variableNumber < 0) return GL_INVALID_ENUM;
    if (value == nullptr) return GL_INVALID_VALUE;
    return readVariable(state.finalVariables[variableNumber], pname, value);
}

/*
 * Writes a fragment shader that computes in GLSL what the register combiners would. Registers
 * become local variables of main, the general stages become blocks that read and then write them,
 * and the final combiner mixes them into the output colour. Small helpers return expressions as
 * text, which the append functions join into statements. A dialect table supplies the names that
 * differ between desktop GLSL and GLSL ES, so the combiner arithmetic is written once for both.
 */
#include "postfx/gl/combiner_shader_source.h"

#include "platform/glsl_es_fixed_function.h"

namespace {

// The GLSL variable that holds a register's value.
std::string registerName(GLenum reg) {
    // These names must match the variables that combinerFragmentShaderSource declares in main, or
    // the shader will not compile.
    switch (reg) {
    case GL_ZERO: return "zero";
    case GL_CONSTANT_COLOR0_NV: return "constant0";
    case GL_CONSTANT_COLOR1_NV: return "constant1";
    case GL_FOG: return "fog";
    case GL_PRIMARY_COLOR_NV: return "primary";
    case GL_SECONDARY_COLOR_NV: return "secondary";
    case GL_SPARE0_NV: return "spare0";
    case GL_SPARE1_NV: return "spare1";
    case GL_E_TIMES_F_NV: return "eTimesF";
    case GL_SPARE0_PLUS_SECONDARY_COLOR_NV: return "spare0PlusSecondary";
    // What is left is taken to be a texture register: unit 1 gives "texel1".
    default: return "texel" + std::to_string(combinerTextureUnit(reg));
    }
}

// The input mapping applied to the expression `e` (a float or a vec3).
std::string mapped(GLenum mapping, const std::string& e) {
    // GLSL's max and clamp accept a vec3 with float bounds, so one text serves both types. The
    // parentheses keep a mapping whole inside a product. With GL_EXPAND_NORMAL_NV, 0.75 becomes
    // 0.5, and a negative value counts as 0 and becomes -1.
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return "max(" + e + ", 0.0)";
    case GL_UNSIGNED_INVERT_NV: return "(1.0 - clamp(" + e + ", 0.0, 1.0))";
    case GL_EXPAND_NORMAL_NV: return "(2.0 * max(" + e + ", 0.0) - 1.0)";
    case GL_EXPAND_NEGATE_NV: return "(-2.0 * max(" + e + ", 0.0) + 1.0)";
    case GL_HALF_BIAS_NORMAL_NV: return "(max(" + e + ", 0.0) - 0.5)";
    case GL_HALF_BIAS_NEGATE_NV: return "(-max(" + e + ", 0.0) + 0.5)";
    case GL_SIGNED_NEGATE_NV: return "(-" + e + ")";
    default:  // GL_SIGNED_IDENTITY_NV
        return e;
    }
}

// An RGB variable: the register's RGB, or its alpha replicated.
std::string rgbVariable(const CombinerVariable& variable) {
    std::string reg = registerName(variable.input);
    return mapped(variable.mapping, variable.componentUsage == GL_ALPHA ? "vec3(" + reg + ".a)" : reg + ".rgb");
}

// An alpha (scalar) variable: the register's alpha, or its blue component.
std::string alphaVariable(const CombinerVariable& variable) {
    std::string reg = registerName(variable.input);
    return mapped(variable.mapping, reg + (variable.componentUsage == GL_BLUE ? ".b" : ".a"));
}

// clamp((x + bias) * scale, -1, 1)
std::string finished(const CombinerOutputs& outputs, const std::string& x) {
    // With the bias and a scale of two, "rgbAB" becomes "clamp((rgbAB - 0.5) * 2.0, -1.0, 1.0)",
    // so 0.75 gives 0.5. The bias needs its parentheses because the scale is appended as a plain
    // factor.
    std::string value = x;
    if (outputs.bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV) value = "(" + value + " - 0.5)";
    switch (outputs.scale) {
    case GL_SCALE_BY_TWO_NV: value += " * 2.0"; break;
    case GL_SCALE_BY_FOUR_NV: value += " * 4.0"; break;
    case GL_SCALE_BY_ONE_HALF_NV: value += " * 0.5"; break;
    default: break;
    }
    return "clamp(" + value + ", -1.0, 1.0)";
}

// Declares a portion's inputs, both products and their sum as locals, without changing a register.
// The prefix keeps the RGB and alpha locals apart, since both portions share one block.
void appendPortion(std::string& source, const CombinerPortion& portion, bool rgb, const std::string& prefix) {
    const char* type = rgb ? "vec3" : "float";
    const char* names[4] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i)
        source += std::string("        ") + type + " " + prefix + names[i] + " = " +
                  (rgb ? rgbVariable(portion.variables[i]) : alphaVariable(portion.variables[i])) + ";\n";
    const CombinerOutputs& outputs = portion.outputs;
    // A dot product is spread over a vec3, so the flags may be set only in an RGB portion; in an
    // alpha portion the text would assign a vec3 to a float.
    std::string ab =
        outputs.abDotProduct ? "vec3(dot(" + prefix + "A, " + prefix + "B))" : prefix + "A * " + prefix + "B";
    std::string cd =
        outputs.cdDotProduct ? "vec3(dot(" + prefix + "C, " + prefix + "D))" : prefix + "C * " + prefix + "D";
    source += std::string("        ") + type + " " + prefix + "AB = " + ab + ";\n";
    source += std::string("        ") + type + " " + prefix + "CD = " + cd + ";\n";
    // The mux chooses per fragment: a spare0 alpha of 0.3 takes AB, 0.5 takes CD. It sees the
    // alpha from before this stage's writes, as those are appended later.
    std::string sum =
        outputs.muxSum ? "(spare0.a < 0.5 ? " + prefix + "AB : " + prefix + "CD)" : prefix + "AB + " + prefix + "CD";
    source += std::string("        ") + type + " " + prefix + "Sum = " + sum + ";\n";
}

// Must follow appendPortion for both portions, whose locals it reads. Scale, bias and clamp are
// applied here to each result separately, so the sum is formed from unclamped products.
void appendWrites(std::string& source, const CombinerPortion& portion, bool rgb, const std::string& prefix) {
    const CombinerOutputs& outputs = portion.outputs;
    const std::pair<GLenum, const char*> results[3] = {
        {outputs.abOutput, "AB"}, {outputs.cdOutput, "CD"}, {outputs.sumOutput, "Sum"}};
    for (const auto& result : results) {
        // A discarded result still has its local variable but changes no register.
        if (result.first == GL_DISCARD_NV) continue;
        source += "        " + registerName(result.first) + (rgb ? ".rgb = " : ".a = ") +
                  finished(outputs, prefix + result.second) + ";\n";
    }
}

std::string finalRgbVariable(const CombinerVariable& variable) {
    std::string reg = registerName(variable.input);
    // These two are declared as vec3 in the shader and have no alpha, so they are used whole,
    // whatever the component usage says.
    bool combined = variable.input == GL_E_TIMES_F_NV || variable.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    std::string value = combined ? reg : (variable.componentUsage == GL_ALPHA ? "vec3(" + reg + ".a)" : reg + ".rgb");
    return mapped(variable.mapping, value);
}

// How the shader's language names what fixed-function processing hands the fragment stage, and what it
// hands on.
struct Dialect {
    const char* version;
    // Empty for desktop GLSL, where the gl_ names are built in. The ES names have no other
    // declaration in the generated source, so this text must provide them.
    const char* interface;  // declarations after the version line
    const char* primary;
    const char* secondary;
    const char* texCoord;
    const char* fogCoord;
    const char* fog;
    const char* projectedTexture;
    const char* output;
};

// The tables are static, so the returned reference stays valid after the call.
const Dialect& dialectOf(GlslDialect dialect) {
    static const Dialect desktop = {"#version 110\n",  "",       "gl_Color",      "gl_SecondaryColor", "gl_TexCoord",
                                    "gl_FogFragCoord", "gl_Fog", "texture2DProj", "gl_FragColor"};
    static const Dialect es = {"#version 300 es\n",
                               platform::glslEsFixedFunctionInterface,
                               "vtrPrimaryColour()",
                               "vtrSecondaryColour",
                               "vtrTexCoord",
                               "vtrFogCoord",
                               "vtrFog",
                               "textureProj",
                               "vtrFragColour"};
    return dialect == GlslDialect::es300 ? es : desktop;
}

}  // namespace

// Bits of sampledUnits should lie below state.textureUnits; the colours are declared only up to
// that count. The text depends on the same settings as the program key, so a new setting that
// changes it must enter the key too.
std::string combinerFragmentShaderSource(const CombinerState& state, unsigned sampledUnits, GlslDialect dialect) {
    const Dialect& d = dialectOf(dialect);
    const std::string fog = d.fog;
    const std::string fogMode = combinerFogModeUniform;
    std::string source;
    source.reserve(8192);
    // GLSL wants the version directive ahead of any declaration, so nothing may be added before
    // it.
    source += d.version;
    source += d.interface;
    for (int unit = 0; unit < maxCombinerTextureUnits; ++unit)
        if (sampledUnits & (1u << unit))
            source += "uniform sampler2D " + std::string(combinerSamplerUniforms[unit]) + ";\n";
    source += "uniform vec4 " + std::string(combinerConstantUniforms[0]) + ";\n";
    source += "uniform vec4 " + std::string(combinerConstantUniforms[1]) + ";\n";
    source += "uniform int " + fogMode + ";\n";
    // The mode is a uniform, so changing the fog needs no new program: 1 is linear, 2 exponential,
    // 3 exponential squared, and other values leave the factor at 1. For linear fog with end 10
    // and scale 0.125, a coordinate of 6 gives (10 - 6) * 0.125 = 0.5.
    source += "float fogFactor() {\n"
              "    float c = " +
              std::string(d.fogCoord) +
              ";\n"
              "    float f = 1.0;\n"
              "    if (" +
              fogMode + " == 1) f = (" + fog + ".end - c) * " + fog +
              ".scale;\n"
              "    else if (" +
              fogMode + " == 2) f = exp(-" + fog +
              ".density * c);\n"
              "    else if (" +
              fogMode + " == 3) f = exp(-(" + fog + ".density * c) * (" + fog +
              ".density * c));\n"
              "    return clamp(f, 0.0, 1.0);\n"
              "}\n";
    source += "void main() {\n";
    source += "    vec4 zero = vec4(0.0);\n";
    source += "    vec4 constant0 = " + std::string(combinerConstantUniforms[0]) + ";\n";
    source += "    vec4 constant1 = " + std::string(combinerConstantUniforms[1]) + ";\n";
    // The fog register carries the fog colour in RGB and the factor in alpha, where a final
    // combiner variable can pick it up.
    source += "    vec4 fog = vec4(" + fog + ".color.rgb, fogFactor());\n";
    source += "    vec4 primary = " + std::string(d.primary) + ";\n";
    source += "    vec4 secondary = vec4(" + std::string(d.secondary) + ".rgb, 0.0);\n";
    // Units that are not sampled still get a variable, set to zero, so a stage that names their
    // register compiles. The projected lookup divides by the last texture coordinate.
    for (int unit = 0; unit < state.textureUnits; ++unit) {
        std::string index = std::to_string(unit);
        if (sampledUnits & (1u << unit))
            source += "    vec4 texel" + index + " = " + d.projectedTexture + "(" + combinerSamplerUniforms[unit] +
                      ", " + d.texCoord + "[" + index + "]);\n";
        else
            source += "    vec4 texel" + index + " = vec4(0.0);\n";
    }
    // Must come after texel0 is declared. This starting alpha is why combinerUnitsRead counts unit
    // 0 when spare0 is read.
    source +=
        (sampledUnits & 1u) ? "    vec4 spare0 = vec4(0.0, 0.0, 0.0, texel0.a);\n" : "    vec4 spare0 = vec4(0.0);\n";
    source += "    vec4 spare1 = vec4(0.0);\n";

    // Each stage reads every variable first and writes its outputs afterwards, so both portions see the
    // registers as the previous stage left them.
    for (int stage = 0; stage < state.generalCombinerCount; ++stage) {
        const GeneralCombiner& combiner = state.stages[stage];
        // The braces give each stage its own scope, so the same local names can be declared again
        // in the next one.
        source += "    {\n";
        appendPortion(source, combiner.rgb, true, "rgb");
        appendPortion(source, combiner.alpha, false, "alpha");
        appendWrites(source, combiner.rgb, true, "rgb");
        appendWrites(source, combiner.alpha, false, "alpha");
        source += "    }\n";
    }

    // Indices 0 to 6 are the variables A to G.
    const CombinerVariable* variables = state.finalVariables;
    // Negative parts are dropped before adding: 0.8 and 0.5 give 1.3, which the optional clamp
    // lowers to 1.0, while -0.5 and 0.5 give 0.5.
    source += "    vec3 spare0PlusSecondary = max(spare0.rgb, 0.0) + max(secondary.rgb, 0.0);\n";
    if (state.colorSumClamp) source += "    spare0PlusSecondary = min(spare0PlusSecondary, 1.0);\n";
    // E and F are written ahead of A to D because those may read their product. E and F themselves
    // cannot name it, as it is not declared until after them.
    source += "    vec3 finalE = " + finalRgbVariable(variables[4]) + ";\n";
    source += "    vec3 finalF = " + finalRgbVariable(variables[5]) + ";\n";
    source += "    vec3 eTimesF = finalE * finalF;\n";
    source += "    vec3 finalA = " + finalRgbVariable(variables[0]) + ";\n";
    source += "    vec3 finalB = " + finalRgbVariable(variables[1]) + ";\n";
    source += "    vec3 finalC = " + finalRgbVariable(variables[2]) + ";\n";
    source += "    vec3 finalD = " + finalRgbVariable(variables[3]) + ";\n";
    source += "    float finalG = " + alphaVariable(variables[6]) + ";\n";
    // A blends between B and C, and D is added: A 0.25, B 0.8, C 0.4 and D 0.1 give 0.2 + 0.3 +
    // 0.1 = 0.6. Only the upper bound is applied here.
    source += "    " + std::string(d.output) +
              " = vec4(min(finalA * finalB + (1.0 - finalA) * finalC + finalD, 1.0), finalG);\n";
    // GLSL ES 3.00 contexts have no fixed-function alpha test, so the shader does it. The line has
    // to follow the output's assignment, whose alpha it reads.
    if (dialect == GlslDialect::es300) source += "    if (!vtrAlphaPasses(vtrFragColour.a)) discard;\n";
    source += "}\n";
    return source;
}

// Uses no inputs, outputs or floats, so it needs only the version line and not the dialect's
// interface text.
std::string combinerRefusalShaderSource(GlslDialect dialect) {
    return std::string(dialectOf(dialect).version) + "void main() { discard; }\n";
}

/*
 * Writes the fragment shader that computes a combiner state, as one string built from top to
 * bottom: declarations, initial registers, the general stages, then the final combiner. Each
 * expression travels as a Value, its text paired with the interval its results lie in.
 * RegisterRanges carries those intervals from one stage to the next, following the assignments the
 * shader text makes. Clamps the interval shows to be needless are left out, and an interval of one
 * finite point becomes a literal. An interval that is too narrow would therefore drop a clamp that
 * is needed, so unclear cases widen to anyValue.
 */
#include "postfx/gl/combiner_shader_source.h"

#include "platform/glsl_es_fixed_function.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace {

// What the generator knows of the values an expression can take, so that it leaves out a clamp or a max()
// the values never reach and writes a constant as a literal. Bounds are floats rounded outward, so a bound
// holds for the shader's float arithmetic in any order of evaluation; an unknown bound is infinite.
struct Range {
    double lo;
    double hi;
};

constexpr double unbounded = std::numeric_limits<double>::infinity();
constexpr Range anyValue = {-unbounded, unbounded};
constexpr Range zeroRange = {0, 0};
constexpr Range unitRange = {0, 1};

bool isPoint(const Range& r, double value) { return r.lo == value && r.hi == value; }
bool isFinite(const Range& r) { return std::isfinite(r.lo) && std::isfinite(r.hi); }

// [lo, hi] of an arithmetic result, widened to the floats around it.
Range rounded(double lo, double hi) {
    // A NaN bound, as from infinity minus infinity, says nothing about the result.
    if (std::isnan(lo) || std::isnan(hi)) return anyValue;
    float low = static_cast<float>(lo), high = static_cast<float>(hi);
    // The cast rounds to the nearest float, which may lie inside the interval. A lower bound of
    // 0.1 becomes about 0.1000000015, so it steps down to about 0.0999999940.
    if (static_cast<double>(low) > lo) low = std::nextafter(low, -std::numeric_limits<float>::infinity());
    if (static_cast<double>(high) < hi) high = std::nextafter(high, std::numeric_limits<float>::infinity());
    return {low, high};
}

// Adding an exact zero returns the other interval as it is, without a needless widening.
Range sum(const Range& a, const Range& b) {
    if (isPoint(a, 0)) return b;
    if (isPoint(b, 0)) return a;
    return rounded(a.lo + b.lo, a.hi + b.hi);
}

Range product(const Range& a, const Range& b) {
    if (isPoint(a, 1)) return b;
    if (isPoint(b, 1)) return a;
    // Tested before the zero case, because zero times an infinity or NaN is not zero. A zero
    // register times an unbounded one therefore stays a multiplication in the shader.
    if (!isFinite(a) || !isFinite(b)) return anyValue;
    if (isPoint(a, 0) || isPoint(b, 0)) return zeroRange;
    // The extremes of a product of two intervals lie at their corners: [-1, 1] times [0, 2] gives
    // -2 and 2 among its four, hence [-2, 2].
    const double corners[4] = {a.lo * b.lo, a.lo * b.hi, a.hi * b.lo, a.hi * b.hi};
    return rounded(*std::min_element(corners, corners + 4), *std::max_element(corners, corners + 4));
}

// x * x, which is never negative.
Range square(const Range& a) {
    if (!isFinite(a)) return {0, unbounded};
    // An interval that reaches across zero has its smallest square there: [-1, 1] gives [0, 1],
    // where product() would give [-1, 1].
    const double low = a.lo > 0 ? a.lo * a.lo : a.hi < 0 ? a.hi * a.hi : 0;
    return rounded(low, std::max(a.lo * a.lo, a.hi * a.hi));
}

Range affine(const Range& a, double scale, double offset) {
    if (scale == 1 && offset == 0) return a;
    // A negative scale swaps the ends, so they are sorted afterwards: [0, 1] with scale -2 and
    // offset 1 gives p = 1 and q = -1, hence [-1, 1].
    const double p = a.lo * scale + offset, q = a.hi * scale + offset;
    return rounded(std::min(p, q), std::max(p, q));
}

Range clamped(const Range& a, double lo, double hi) {
    // Both ends are held inside the limits even when the whole interval lies outside: [2, 3]
    // limited to [-1, 1] becomes the point 1, which is then written as a literal.
    return {std::min(std::max(a.lo, lo), hi), std::max(std::min(a.hi, hi), lo)};
}

// The smallest interval that holds both, for a value that may come from either side of a choice.
Range either(const Range& a, const Range& b) { return {std::min(a.lo, b.lo), std::max(a.hi, b.hi)}; }

// A GLSL float literal that reads back as exactly `value` (a float).
std::string literal(double value) {
    char text[32];
    // Nine significant digits are enough to restore any float exactly.
    std::snprintf(text, sizeof text, "%.9g", value);
    std::string written = text;
    // A bare "1" would be an integer in GLSL, so it becomes "1.0"; "1e+10" is already a float. The
    // value must be finite, which emitted() checks and limited() ensures by writing only bounds
    // that can be exceeded.
    if (written.find_first_of(".e") == std::string::npos) written += ".0";
    return written;
}

// An expression with what is known of its values; `exact` is the literal of a constant one.
struct Value {
    std::string text;
    Range range;
};

// The text to assign to a float (vector false) or vec3: a literal when the value is a constant.
std::string emitted(const Value& value, bool vector) {
    // A point at infinity has no literal, so its expression is kept.
    if (value.range.lo != value.range.hi || !std::isfinite(value.range.lo)) return value.text;
    return vector ? "vec3(" + literal(value.range.lo) + ")" : literal(value.range.lo);
}

// `e` limited to [lo, hi] where its range may leave that interval (infinite bounds are not applied).
Value limited(const Value& e, double lo, double hi) {
    // Each side is tested alone: a value in [0, 2] limited to [-1, 1] needs only min(x, 1.0), and
    // one in [0, 1] keeps its text unchanged. No range goes below a bound of minus infinity or
    // above one of plus infinity.
    const bool low = e.range.lo<lo, high = e.range.hi> hi;
    std::string text = e.text;
    if (low && high)
        text = "clamp(" + e.text + ", " + literal(lo) + ", " + literal(hi) + ")";
    else if (low)
        text = "max(" + e.text + ", " + literal(lo) + ")";
    else if (high)
        text = "min(" + e.text + ", " + literal(hi) + ")";
    return {text, clamped(e.range, lo, hi)};
}

// The GLSL variable that holds a register's value.
std::string registerName(GLenum reg) {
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
    default: return "texel" + std::to_string(combinerTextureUnit(reg));
    }
}

// What is known of each register's RGB and alpha at a point of the shader.
struct RegisterRanges {
    Range rgb[GL_SPARE1_NV - GL_CONSTANT_COLOR0_NV + 1];
    Range alpha[GL_SPARE1_NV - GL_CONSTANT_COLOR0_NV + 1];
    Range texelRgb[maxCombinerTextureUnits];
    Range texelAlpha[maxCombinerTextureUnits];
    Range zero = zeroRange;
    Range fogRgb = anyValue;
    Range fogAlpha = unitRange;  // the fog factor is clamped
    // This and the next range hold only after the final combiner has computed the two values and
    // stored what it knows of them.
    Range eTimesF = anyValue;
    Range spare0PlusSecondary = anyValue;

    // Returns a reference, so that appendWrites can store a new range through the same lookup that
    // readers use.
    Range& of(GLenum reg, bool rgbPart) {
        const int unit = combinerTextureUnit(reg);
        if (unit >= 0) return rgbPart ? texelRgb[unit] : texelAlpha[unit];
        switch (reg) {
        case GL_ZERO: return zero;
        case GL_FOG: return rgbPart ? fogRgb : fogAlpha;
        case GL_E_TIMES_F_NV: return eTimesF;
        case GL_SPARE0_PLUS_SECONDARY_COLOR_NV: return spare0PlusSecondary;
        default: return rgbPart ? rgb[reg - GL_CONSTANT_COLOR0_NV] : alpha[reg - GL_CONSTANT_COLOR0_NV];
        }
    }
};

// The input mapping applied to `e` (a float or a vec3).
Value mapped(GLenum mapping, const Value& e) {
    // The mappings that use this treat a negative input as 0; the signed ones below work on `e`
    // itself.
    const Value positive = limited(e, 0, unbounded);
    switch (mapping) {
    case GL_UNSIGNED_IDENTITY_NV: return positive;
    case GL_UNSIGNED_INVERT_NV: {
        const Value unit = limited(e, 0, 1);
        // Subtracting from one reverses the interval, so the upper bound gives the new lower one:
        // [0.25, 1] becomes [0, 0.75].
        return {"(1.0 - " + unit.text + ")", {1 - unit.range.hi, 1 - unit.range.lo}};
    }
    // Turns [0, 1] into [-1, 1]: an input of 0.25 gives -0.5.
    case GL_EXPAND_NORMAL_NV: return {"(2.0 * " + positive.text + " - 1.0)", affine(positive.range, 2, -1)};
    case GL_EXPAND_NEGATE_NV: return {"(-2.0 * " + positive.text + " + 1.0)", affine(positive.range, -2, 1)};
    case GL_HALF_BIAS_NORMAL_NV: return {"(" + positive.text + " - 0.5)", affine(positive.range, 1, -0.5)};
    case GL_HALF_BIAS_NEGATE_NV: return {"(-" + positive.text + " + 0.5)", affine(positive.range, -1, 0.5)};
    case GL_SIGNED_NEGATE_NV: return {"(-" + e.text + ")", {-e.range.hi, -e.range.lo}};
    default:  // GL_SIGNED_IDENTITY_NV
        return e;
    }
}

// An RGB variable: the register's RGB, or its alpha replicated.
Value rgbVariable(const CombinerVariable& variable, RegisterRanges& ranges) {
    const std::string reg = registerName(variable.input);
    const bool alpha = variable.componentUsage == GL_ALPHA;
    // With alpha replicated, the range must be the alpha one too, hence the negated flag.
    return mapped(variable.mapping, {alpha ? "vec3(" + reg + ".a)" : reg + ".rgb", ranges.of(variable.input, !alpha)});
}

// An alpha (scalar) variable: the register's alpha, or its blue component.
Value alphaVariable(const CombinerVariable& variable, RegisterRanges& ranges) {
    // Blue belongs to the RGB half of the register, so the same flag picks both the suffix and the
    // RGB range.
    const bool blue = variable.componentUsage == GL_BLUE;
    return mapped(variable.mapping,
                  {registerName(variable.input) + (blue ? ".b" : ".a"), ranges.of(variable.input, blue)});
}

// Two equal variables read at the same point hold the same value, so their product is a square and
// cannot be negative.
bool sameVariable(const CombinerVariable& a, const CombinerVariable& b) {
    return a.input == b.input && a.mapping == b.mapping && a.componentUsage == b.componentUsage;
}

// The products and the sum of one portion, computed before any register is written.
struct PortionValues {
    Value ab, cd, sum;
};

// clamp((x + bias) * scale, -1, 1)
Value finished(const CombinerOutputs& outputs, const Value& x) {
    Value value = x;
    // The bias comes before the scale: 0.75 with bias and a scale of two gives (0.75 - 0.5) * 2 =
    // 0.5. The brackets keep that order in the text.
    if (outputs.bias == GL_BIAS_BY_NEGATIVE_ONE_HALF_NV)
        value = {"(" + value.text + " - 0.5)", affine(value.range, 1, -0.5)};
    switch (outputs.scale) {
    // The text needs no brackets without a bias, because appendPortion hands over plain local
    // names such as rgbAB.
    case GL_SCALE_BY_TWO_NV: value = {value.text + " * 2.0", affine(value.range, 2, 0)}; break;
    case GL_SCALE_BY_FOUR_NV: value = {value.text + " * 4.0", affine(value.range, 4, 0)}; break;
    case GL_SCALE_BY_ONE_HALF_NV: value = {value.text + " * 0.5", affine(value.range, 0.5, 0)}; break;
    default: break;
    }
    // With neither bias nor scale an input in [0, 1] gets no clamp at all; scaled by two it
    // reaches [0, 2] and gets only the min().
    return limited(value, -1, 1);
}

// Appends the declarations of one portion's locals and returns their names with ranges. It changes
// neither a register in the shader nor an entry of `ranges`; appendWrites does both later.
PortionValues appendPortion(std::string& source, const CombinerPortion& portion, bool rgb, const std::string& prefix,
                            RegisterRanges& ranges) {
    const char* type = rgb ? "vec3" : "float";
    const char* names[4] = {"A", "B", "C", "D"};
    Value variables[4];
    for (int i = 0; i < 4; ++i) {
        const Value value =
            rgb ? rgbVariable(portion.variables[i], ranges) : alphaVariable(portion.variables[i], ranges);
        // From here on the variable is known by its local's name, so the mapping's text is written
        // and evaluated once.
        variables[i] = {prefix + names[i], value.range};
        source += std::string("        ") + type + " " + prefix + names[i] + " = " + emitted(value, rgb) + ";\n";
    }
    const CombinerOutputs& outputs = portion.outputs;
    auto multiplied = [&](int x, int y, bool dot) {
        const Range range = sameVariable(portion.variables[x], portion.variables[y])
                                ? square(variables[x].range)
                                : product(variables[x].range, variables[y].range);
        if (dot)
            return Value{"vec3(dot(" + variables[x].text + ", " + variables[y].text + "))",
                         sum(sum(range, range), range)};
        return Value{variables[x].text + " * " + variables[y].text, range};
    };
    PortionValues values;
    values.ab = multiplied(0, 1, outputs.abDotProduct);
    values.cd = multiplied(2, 3, outputs.cdDotProduct);
    source += std::string("        ") + type + " " + prefix + "AB = " + emitted(values.ab, rgb) + ";\n";
    source += std::string("        ") + type + " " + prefix + "CD = " + emitted(values.cd, rgb) + ";\n";
    // Set after the declarations are written, so that the sum and the register writes refer to the
    // locals and do not repeat the products.
    values.ab.text = prefix + "AB";
    values.cd.text = prefix + "CD";
    // The mux looks at spare0's alpha as it was before this stage's writes: 0.3 picks AB, and 0.5
    // picks CD. Either may be chosen, so the range covers both.
    values.sum = outputs.muxSum ? Value{"(spare0.a < 0.5 ? " + prefix + "AB : " + prefix + "CD)",
                                        either(values.ab.range, values.cd.range)}
                                : Value{prefix + "AB + " + prefix + "CD", sum(values.ab.range, values.cd.range)};
    source += std::string("        ") + type + " " + prefix + "Sum = " + emitted(values.sum, rgb) + ";\n";
    values.sum.text = prefix + "Sum";
    return values;
}

void appendWrites(std::string& source, const CombinerPortion& portion, bool rgb, const PortionValues& values,
                  RegisterRanges& ranges) {
    const CombinerOutputs& outputs = portion.outputs;
    // Points into `values`, which outlives the loop. AB and CD reach the sum unscaled; bias, scale
    // and clamp are applied to each result on its own.
    const std::pair<GLenum, const Value*> results[3] = {
        {outputs.abOutput, &values.ab}, {outputs.cdOutput, &values.cd}, {outputs.sumOutput, &values.sum}};
    for (const auto& result : results) {
        if (result.first == GL_DISCARD_NV) continue;
        const Value written = finished(outputs, *result.second);
        source += "        " + registerName(result.first) + (rgb ? ".rgb = " : ".a = ") + emitted(written, rgb) + ";\n";
        // Later stages decide their clamps from this range; leaving the old one would drop clamps
        // that the new value needs.
        ranges.of(result.first, rgb) = written.range;
    }
}

Value finalRgbVariable(const CombinerVariable& variable, RegisterRanges& ranges) {
    const std::string reg = registerName(variable.input);
    // These two are vec3 locals with no alpha component, so they are used whole and the component
    // usage is ignored.
    const bool combined = variable.input == GL_E_TIMES_F_NV || variable.input == GL_SPARE0_PLUS_SECONDARY_COLOR_NV;
    const bool alpha = !combined && variable.componentUsage == GL_ALPHA;
    const std::string value = combined ? reg : (alpha ? "vec3(" + reg + ".a)" : reg + ".rgb");
    return mapped(variable.mapping, {value, ranges.of(variable.input, !alpha)});
}

// How the shader's language names what fixed-function processing hands the fragment stage, and what it
// hands on.
struct Dialect {
    const char* version;
    const char* interface;  // declarations after the version line
    const char* primary;
    const char* secondary;
    const char* texCoord;
    const char* fogCoord;
    const char* fog;
    const char* projectedTexture;
    const char* output;
};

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

std::string combinerFragmentShaderSource(const CombinerState& state, unsigned sampledUnits, unsigned normalizedUnits,
                                         GlslDialect dialect) {
    const Dialect& d = dialectOf(dialect);
    const std::string fog = d.fog;
    const std::string fogMode = combinerFogModeUniform;
    std::string source;
    source.reserve(8192);
    source += d.version;
    source += d.interface;
    // An unsampled unit gets no uniform, which matches bindSamplers skipping it.
    for (int unit = 0; unit < maxCombinerTextureUnits; ++unit)
        if (sampledUnits & (1u << unit))
            source += "uniform sampler2D " + std::string(combinerSamplerUniforms[unit]) + ";\n";
    source += "uniform vec4 " + std::string(combinerConstantUniforms[0]) + ";\n";
    source += "uniform vec4 " + std::string(combinerConstantUniforms[1]) + ";\n";
    source += "uniform int " + fogMode + ";\n";
    // The mode is a uniform, so changing the fog needs no new program. Mode 1 is linear: with end
    // 10, scale 0.1 and coordinate 4 the factor is (10 - 4) * 0.1 = 0.6. Modes 2 and 3 are
    // exponential and squared exponential, and any other value leaves the factor at 1.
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
    source += "    vec4 fog = vec4(" + fog + ".color.rgb, fogFactor());\n";
    source += "    vec4 primary = " + std::string(d.primary) + ";\n";
    source += "    vec4 secondary = vec4(" + std::string(d.secondary) + ".rgb, 0.0);\n";
    // Every unit the state has gets its local, so a stage can name or write a texture register
    // whether or not the unit is sampled.
    for (int unit = 0; unit < state.textureUnits; ++unit) {
        std::string index = std::to_string(unit);
        if (sampledUnits & (1u << unit))
            source += "    vec4 texel" + index + " = " + d.projectedTexture + "(" + combinerSamplerUniforms[unit] +
                      ", " + d.texCoord + "[" + index + "]);\n";
        else
            source += "    vec4 texel" + index + " = vec4(0.0);\n";
    }
    source +=
        (sampledUnits & 1u) ? "    vec4 spare0 = vec4(0.0, 0.0, 0.0, texel0.a);\n" : "    vec4 spare0 = vec4(0.0);\n";
    source += "    vec4 spare1 = vec4(0.0);\n";

    // These starting ranges mirror the initial values written into the source above; a change to
    // one needs the same change to the other.
    RegisterRanges ranges;
    for (GLenum reg = GL_CONSTANT_COLOR0_NV; reg <= GL_SPARE1_NV; ++reg)
        ranges.of(reg, true) = ranges.of(reg, false) = zeroRange;
    // Relies on the constant colour uniforms being set to values within [0, 1]; no clamp is
    // written for them.
    ranges.of(GL_CONSTANT_COLOR0_NV, true) = ranges.of(GL_CONSTANT_COLOR0_NV, false) = unitRange;
    ranges.of(GL_CONSTANT_COLOR1_NV, true) = ranges.of(GL_CONSTANT_COLOR1_NV, false) = unitRange;
    ranges.of(GL_PRIMARY_COLOR_NV, true) = ranges.of(GL_PRIMARY_COLOR_NV, false) = anyValue;
    // The secondary alpha keeps the zero range from the loop, as the source sets it to 0.0.
    ranges.of(GL_SECONDARY_COLOR_NV, true) = anyValue;
    for (int unit = 0; unit < maxCombinerTextureUnits; ++unit) {
        const bool sampled = unit < state.textureUnits && (sampledUnits & (1u << unit));
        // A texel not known to be normalised may be negative or above one, so it counts as
        // unbounded and keeps its clamps.
        const Range texel = !sampled ? zeroRange : (normalizedUnits & (1u << unit)) ? unitRange : anyValue;
        ranges.texelRgb[unit] = ranges.texelAlpha[unit] = texel;
    }
    ranges.of(GL_SPARE0_NV, false) = ranges.texelAlpha[0];

    // Each stage reads every variable first and writes its outputs afterwards, so both portions see the
    // registers as the previous stage left them.
    for (int stage = 0; stage < state.generalCombinerCount; ++stage) {
        const GeneralCombiner& combiner = state.stages[stage];
        // The braces give each stage its own scope, so the names rgbA, alphaAB and the rest can be
        // declared again in the next.
        source += "    {\n";
        const PortionValues rgb = appendPortion(source, combiner.rgb, true, "rgb", ranges);
        const PortionValues alpha = appendPortion(source, combiner.alpha, false, "alpha", ranges);
        appendWrites(source, combiner.rgb, true, rgb, ranges);
        appendWrites(source, combiner.alpha, false, alpha, ranges);
        source += "    }\n";
    }

    const CombinerVariable* variables = state.finalVariables;
    Value colourSum = {"spare0.rgb", ranges.of(GL_SPARE0_NV, true)};
    // Negative parts are cut before adding, so a spare0 of -0.5 does not darken a secondary colour
    // of 0.25.
    const Value positiveSpare0 = limited(colourSum, 0, unbounded);
    const Value positiveSecondary = limited({"secondary.rgb", ranges.of(GL_SECONDARY_COLOR_NV, true)}, 0, unbounded);
    colourSum = {positiveSpare0.text + " + " + positiveSecondary.text,
                 sum(positiveSpare0.range, positiveSecondary.range)};
    // With the clamp on, 0.75 + 0.5 = 1.25 becomes 1; without it the sum may pass one.
    if (state.colorSumClamp) colourSum = limited(colourSum, -unbounded, 1);
    source += "    vec3 spare0PlusSecondary = " + emitted(colourSum, true) + ";\n";
    // Stored before any final variable is read, since those may name this register.
    ranges.spare0PlusSecondary = colourSum.range;
    // Entries 4 and 5 are E and F. They come before A to D, which may read their product.
    const Value e = finalRgbVariable(variables[4], ranges), f = finalRgbVariable(variables[5], ranges);
    source += "    vec3 finalE = " + emitted(e, true) + ";\n";
    source += "    vec3 finalF = " + emitted(f, true) + ";\n";
    const Value eTimesF = {"finalE * finalF",
                           sameVariable(variables[4], variables[5]) ? square(e.range) : product(e.range, f.range)};
    source += "    vec3 eTimesF = " + emitted(eTimesF, true) + ";\n";
    // Must be in place before the loop below, which looks up this range for a variable that reads
    // E times F.
    ranges.eTimesF = eTimesF.range;
    Value final[4];
    const char* finalNames[4] = {"finalA", "finalB", "finalC", "finalD"};
    for (int i = 0; i < 4; ++i) {
        final[i] = finalRgbVariable(variables[i], ranges);
        source += std::string("    vec3 ") + finalNames[i] + " = " + emitted(final[i], true) + ";\n";
    }
    // G becomes the fragment's alpha and is a scalar, so it is read as in an alpha portion.
    const Value g = alphaVariable(variables[6], ranges);
    source += "    float finalG = " + emitted(g, false) + ";\n";
    // A * B + (1 - A) * C + D, at most 1.
    const Range ab =
        sameVariable(variables[0], variables[1]) ? square(final[0].range) : product(final[0].range, final[1].range);
    // The interval of 1 - A. Combining it with A's own as if they were independent can only widen
    // the result: with A, B and C in [0, 1] and D zero the sum reaches [0, 2], so a min() is
    // written. With A constantly 0 and B finite, only C's range and D's remain.
    const Range notA = {1 - final[0].range.hi, 1 - final[0].range.lo};
    const Range colourRange = sum(sum(ab, product(notA, final[2].range)), final[3].range);
    // Only the upper side is limited here; negative results go to the output as they are.
    const Value colour = limited(
        {"finalA * finalB + (1.0 - finalA) * finalC + finalD", rounded(colourRange.lo, colourRange.hi)}, -unbounded, 1);
    source += "    " + std::string(d.output) + " = vec4(" + emitted(colour, true) + ", finalG);\n";
    // The ES language has no fixed-function alpha test after the shader, so the test is made here,
    // on the finished output. The desktop dialect leaves it to GL.
    if (dialect == GlslDialect::es300) source += "    if (!vtrAlphaPasses(vtrFragColour.a)) discard;\n";
    source += "}\n";
    return source;
}

// The interface declarations are left out, because this main() reads no input and writes no
// colour.
std::string combinerRefusalShaderSource(GlslDialect dialect) {
    return std::string(dialectOf(dialect).version) + "void main() { discard; }\n";
}

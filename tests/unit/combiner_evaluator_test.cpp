// The register-combiner state machine and the CPU evaluation of its arithmetic: the dither and edge
// programs, the initial state, and the calls the extension refuses.
#include "postfx/gl/combiner_state.h"
#include "tests/support/combiner_evaluator.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

using testing_support::CombinerRegisterInputs;
using testing_support::evaluateCombiners;
using testing_support::Rgba;

namespace {

// The dither program, as its effect states it, applied to a state record.
CombinerState ditherState() {
    // Stage 0 puts the scene's luminance into spare0, then stage 1 makes the colour white and the
    // alpha luminance plus noise minus a half. The calls are checked with EXPECT because the
    // ASSERT macros need a function returning void; a refused call is therefore reported, and the
    // state is still returned.
    CombinerState s = initialCombinerState();
    const GLfloat luminanceWeights[4] = {0.3f, 0.59f, 0.11f, 0.0f};
    EXPECT_EQ(GL_NO_ERROR, combinerParameteri(s, GL_NUM_GENERAL_COMBINERS_NV, 2));
    // The weights add up to 1, so a white texel has luminance 1 and the dot product stays in range
    // without scaling.
    EXPECT_EQ(GL_NO_ERROR, combinerParameterfv(s, GL_CONSTANT_COLOR0_NV, luminanceWeights));
    EXPECT_EQ(GL_NO_ERROR, combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB,
                                         GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    EXPECT_EQ(GL_NO_ERROR, combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV,
                                         GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    // The first GL_TRUE turns AB into a dot product: r * 0.3 + g * 0.59 + b * 0.11, the same value
    // in all three channels of spare0. CD and the sum are discarded, so C and D of this stage can
    // keep their initial inputs.
    EXPECT_EQ(GL_NO_ERROR, combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV,
                                          GL_NONE, GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE));
    // Zero through the unsigned invert mapping reads as 1, which is how a combiner obtains the
    // constant one. With all four inputs at 1 the sum is 1 * 1 + 1 * 1 = 2, clamped to 1: white,
    // whatever the scene holds.
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_D_NV, GL_VARIABLE_C_NV})
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, GL_COMBINER1_NV, GL_RGB, variable, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB));
    EXPECT_EQ(GL_NO_ERROR, combinerOutput(s, GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                          GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE));
    // The alpha half of a stage reads the registers as they were on entry, so spare0's blue is
    // still the luminance from stage 0 and not the white that the RGB half of this same stage
    // writes. Blue is used because the luminance was written to the RGB channels only.
    EXPECT_EQ(GL_NO_ERROR, combinerInput(s, GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_SPARE0_NV,
                                         GL_SIGNED_IDENTITY_NV, GL_BLUE));
    EXPECT_EQ(GL_NO_ERROR,
              combinerInput(s, GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE));
    // Half bias subtracts 0.5 from the noise, so noise of 0 to 1 moves the luminance by -0.5 to
    // +0.5. For example level 204 is 0.8 and contributes 0.3.
    EXPECT_EQ(GL_NO_ERROR, combinerInput(s, GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_C_NV, GL_TEXTURE1_ARB,
                                         GL_HALF_BIAS_NORMAL_NV, GL_BLUE));
    EXPECT_EQ(GL_NO_ERROR,
              combinerInput(s, GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE));
    // B and D are 1, so the sum is simply luminance + (noise - 0.5). It goes to spare0's alpha,
    // which the final combiner's G reads in its initial setting; that is why G is not set here.
    EXPECT_EQ(GL_NO_ERROR, combinerOutput(s, GL_COMBINER1_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                          GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE));
    // The final colour is A * B + (1 - A) * C + D. With A, B and C at zero only D is left, which
    // also removes the fog and the secondary colour that the initial state would blend in.
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        EXPECT_EQ(GL_NO_ERROR, finalCombinerInput(s, variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    EXPECT_EQ(GL_NO_ERROR, finalCombinerInput(s, GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    return s;
}

// The edge program, as its effect states it.
CombinerState edgeState() {
    // Stages 0 and 1 each take the difference of two neighbouring texels, and stage 2 adds the
    // squares of both differences. The final combiner then shows the result as a grey level.
    CombinerState s = initialCombinerState();
    EXPECT_EQ(GL_NO_ERROR, combinerParameteri(s, GL_NUM_GENERAL_COMBINERS_NV, 3));
    const GLenum differenceStages[2][3] = {{GL_COMBINER0_NV, GL_TEXTURE0_ARB, GL_TEXTURE1_ARB},
                                           {GL_COMBINER1_NV, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}};
    // A dot product with (1, 1, 1) adds up the three channels of a texel. AB is the sum of the
    // first texel and CD the negated sum of the second, so AB + CD is their signed difference.
    for (const auto& stage : differenceStages) {
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, stage[0], GL_RGB, GL_VARIABLE_A_NV, stage[1], GL_UNSIGNED_IDENTITY_NV, GL_RGB));
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, stage[0], GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB));
        // The negation has to sit on the texel side: the general combiner can only add AB and CD,
        // so subtraction is done by feeding one of them in with its sign changed.
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, stage[0], GL_RGB, GL_VARIABLE_D_NV, stage[2], GL_SIGNED_NEGATE_NV, GL_RGB));
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, stage[0], GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB));
        // The first difference waits in spare0 while stage 1 computes the second, so the two
        // stages need different registers. Stage 2 reads both.
        GLenum sumOutput = stage[0] == GL_COMBINER0_NV ? GL_SPARE0_NV : GL_SPARE1_NV;
        // Scaling by two happens before the clamp to -1..1, so a difference beyond 0.5 in either
        // direction saturates. The sign survives in the register and disappears when stage 2
        // squares it.
        EXPECT_EQ(GL_NO_ERROR, combinerOutput(s, stage[0], GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, sumOutput,
                                              GL_SCALE_BY_TWO_NV, GL_NONE, GL_TRUE, GL_TRUE, GL_FALSE));
    }
    // Signed identity keeps negative differences as they are. An unsigned mapping would turn them
    // into 0, and an edge would then show in one direction only.
    const GLenum squareInputs[4][2] = {{GL_VARIABLE_A_NV, GL_SPARE0_NV},
                                       {GL_VARIABLE_B_NV, GL_SPARE0_NV},
                                       {GL_VARIABLE_D_NV, GL_SPARE1_NV},
                                       {GL_VARIABLE_C_NV, GL_SPARE1_NV}};
    for (const auto& input : squareInputs)
        EXPECT_EQ(GL_NO_ERROR,
                  combinerInput(s, GL_COMBINER2_NV, GL_RGB, input[0], input[1], GL_SIGNED_IDENTITY_NV, GL_RGB));
    // Each dot product adds the same square three times, and the sum is scaled by four, so the
    // grey is 12 * (h * h + v * v) with h and v the doubled differences. A difference of 0.05
    // gives h = 0.1 and a grey of 0.12; the result reaches 1 at a difference of about 0.1443.
    EXPECT_EQ(GL_NO_ERROR, combinerOutput(s, GL_COMBINER2_NV, GL_RGB, GL_DISCARD_NV, GL_SPARE1_NV, GL_SPARE0_NV,
                                          GL_SCALE_BY_FOUR_NV, GL_NONE, GL_TRUE, GL_TRUE, GL_FALSE));
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        EXPECT_EQ(GL_NO_ERROR, finalCombinerInput(s, variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    // Only D feeds the final colour, as in the dither program, so the fog and secondary colour
    // have no influence on the grey level.
    EXPECT_EQ(GL_NO_ERROR, finalCombinerInput(s, GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    return s;
}

// The level may lie outside 0 to 1, since nothing is clamped here. Alpha is separate because the
// dither noise needs it to follow the level while scene texels stay opaque.
Rgba grey(float level, float alpha = 1.0f) { return {level, level, level, alpha}; }

// Unit 0 is the scene and unit 1 the noise, matching the texture inputs of the dither program. The
// noise level is a byte value, divided by 255 as a texture fetch of an 8-bit texel would do.
CombinerRegisterInputs ditherFragment(const Rgba& scene, int noiseLevel) {
    CombinerRegisterInputs in;
    in.primaryColor = grey(1.0f);
    in.textured[0] = in.textured[1] = true;
    in.texels[0] = scene;
    in.texels[1] = grey(noiseLevel / 255.0f, noiseLevel / 255.0f);
    return in;
}

// The alpha test of the dither composite: GL_GREATER 0.5.
bool ditherPasses(const CombinerState& state, const Rgba& scene, int noiseLevel) {
    // The comparison is strict, so an alpha of exactly 0.5 fails. Black at full noise lands on
    // that very value, which makes the difference between > and >= visible.
    return evaluateCombiners(state, ditherFragment(scene, noiseLevel))[3] > 0.5f;
}

// Texels whose summed colour is `left` and `right` horizontally and `below` and `above` vertically.
CombinerRegisterInputs edgeFragment(float left, float right, float below, float above) {
    // The order of the sums is the order of the texture units: stage 0 of the edge program
    // subtracts unit 1 from unit 0, stage 1 subtracts unit 3 from unit 2.
    CombinerRegisterInputs in;
    const float sums[4] = {left, right, below, above};
    for (int unit = 0; unit < 4; ++unit) {
        in.textured[unit] = true;
        // A third of the sum goes into each channel, so that the program's dot product with (1, 1,
        // 1) restores it. Sums therefore run from 0 for black to 3 for white.
        in.texels[unit] = grey(sums[unit] / 3.0f);
    }
    return in;
}

}  // namespace

TEST(DitherCombiners, BlackNeverPassesEvenAtFullNoise) {
    CombinerState state = ditherState();
    // With luminance 0 the alpha is noise - 0.5, which is at most 1 - 0.5 = 0.5 and so never
    // greater than the alpha reference.
    for (int level = 16; level <= 255; ++level) EXPECT_FALSE(ditherPasses(state, grey(0.0f), level)) << level;
    // Level 255 is the closest black comes to passing. Checking the value itself shows that it
    // sits on the threshold, not merely somewhere below it.
    EXPECT_FLOAT_EQ(0.5f, evaluateCombiners(state, ditherFragment(grey(0.0f), 255))[3]);
}

TEST(DitherCombiners, WhiteAlwaysPasses) {
    CombinerState state = ditherState();
    // The lowest level is the critical one: 1 + 16 / 255 - 0.5 is about 0.563, still above 0.5.
    // Higher levels only raise the alpha, up to the clamp at 1.
    for (int level = 16; level <= 255; ++level) EXPECT_TRUE(ditherPasses(state, grey(1.0f), level)) << level;
}

TEST(DitherCombiners, HalfLuminancePassesAboveHalfNoise) {
    CombinerState state = ditherState();
    int weightedPasses = 0;  // levels 16..254 drawn with weight 1, level 255 with 17 out of 256
    for (int level = 16; level <= 255; ++level) {
        bool passes = ditherPasses(state, grey(0.5f), level);
        // At luminance 0.5 the bias cancels out and the alpha equals the noise: 127 / 255 is about
        // 0.498 and fails, 128 / 255 is about 0.502 and passes.
        EXPECT_EQ(level >= 128, passes) << level;
        if (passes) weightedPasses += level == 255 ? 17 : 1;
    }
    // Levels 128 to 254 give 127 passes of weight 1, and level 255 adds 17, which makes 144. All
    // weights together are 239 + 17 = 256, so half luminance lights 144 of 256 pixels on average.
    EXPECT_EQ(144, weightedPasses);
}

TEST(DitherCombiners, ColourIsWhiteAndAlphaIsLuminancePlusHalfBiasedNoise) {
    CombinerState state = ditherState();
    // A coloured scene texel: luminance 0.3 * 0.8 + 0.59 * 0.2 + 0.11 * 0.4 = 0.402.
    Rgba out = evaluateCombiners(state, ditherFragment({0.8f, 0.2f, 0.4f, 1.0f}, 204));
    // White although the texel is coloured: stage 1 overwrites the luminance in spare0's RGB, and
    // only the alpha still depends on the scene.
    EXPECT_FLOAT_EQ(1.0f, out[0]);
    EXPECT_FLOAT_EQ(1.0f, out[1]);
    EXPECT_FLOAT_EQ(1.0f, out[2]);
    // 0.402 + 0.8 - 0.5 = 0.702. The value lies between 0 and 1, so no clamp can hide an error in
    // the weights or in the bias.
    EXPECT_NEAR(0.402f + 204.0f / 255.0f - 0.5f, out[3], 1e-6f);
}

TEST(EdgeCombiners, GreyLevelFollowsNeighbourDifferences) {
    CombinerState state = edgeState();
    struct Case {
        const char* name;
        float left, right, below, above;
        float grey;
    };
    // The columns are channel sums, not channel levels. The small differences stay below the clamp
    // and check the formula, for example 12 * 0.28 * 0.28 = 0.9408 for a difference of 0.14; with
    // 0.15 it would be 1.08 and is cut to 1. The mirrored and swapped rows check that the sign of
    // a difference does not matter.
    const Case cases[] = {
        {"flat black", 0.0f, 0.0f, 0.0f, 0.0f, 0.0f},
        {"flat colour", 1.7f, 1.7f, 1.7f, 1.7f, 0.0f},
        {"white left of black", 3.0f, 0.0f, 0.0f, 0.0f, 1.0f},
        {"black left of white", 0.0f, 3.0f, 0.0f, 0.0f, 1.0f},
        {"white below black", 0.0f, 0.0f, 3.0f, 0.0f, 1.0f},
        {"horizontal 0.05", 1.55f, 1.5f, 1.5f, 1.5f, 0.12f},
        {"vertical 0.05 mirrored", 1.5f, 1.5f, 1.5f, 1.55f, 0.12f},
        {"both 0.05", 1.55f, 1.5f, 1.55f, 1.5f, 0.24f},
        {"horizontal 0.14", 1.14f, 1.0f, 1.0f, 1.0f, 12.0f * 0.28f * 0.28f},
        {"at the limit 0.14434", 1.14434f, 1.0f, 1.0f, 1.0f, 1.0f},
        {"past the limit 0.15", 1.15f, 1.0f, 1.0f, 1.0f, 1.0f},
    };
    for (const Case& c : cases) {
        Rgba out = evaluateCombiners(state, edgeFragment(c.left, c.right, c.below, c.above));
        // The tolerance absorbs single-precision rounding: the sums are divided by three, added up
        // again and subtracted, and the small remainder is then squared and multiplied.
        EXPECT_NEAR(c.grey, out[0], 2e-5f) << c.name;
        // Exact equality is right here, because a dot product writes one value to all three
        // channels and the later steps treat the channels alike.
        EXPECT_EQ(out[0], out[1]) << c.name;
        EXPECT_EQ(out[0], out[2]) << c.name;
    }
}

TEST(InitialCombiners, OutputIsColourSumWithFog) {
    // In the initial state the general stage copies the primary colour to spare0. The final
    // combiner then computes f * (spare0 + secondary) + (1 - f) * fog colour, with f the alpha of
    // the fog register.
    CombinerState state = initialCombinerState();
    CombinerRegisterInputs in;
    in.primaryColor = {0.2f, 0.5f, 0.9f, 0.6f};
    in.secondaryColor = {0.1f, 0.7f, 0.3f, 0.9f};
    Rgba out = evaluateCombiners(state, in);  // fog off: factor 1
    EXPECT_NEAR(0.3f, out[0], 1e-6f);
    EXPECT_NEAR(1.0f, out[1], 1e-6f);  // 1.2, clamped by the colour sum
    // 0.9 + 0.3 is 1.2 as well, so blue is clamped just like green.
    EXPECT_NEAR(1.0f, out[2], 1e-6f);
    EXPECT_NEAR(0.6f, out[3], 1e-6f);  // primary alpha through spare0; the secondary alpha plays no part

    // Only the green channel gets a share of the fog colour, 0.75 * 1; red and blue are merely
    // scaled down by the factor. The colour sum is clamped before this blend, so green is 0.25 * 1
    // + 0.75 = 1 and blue is 0.25, not 0.25 * 1.2.
    in.fog = {0.0f, 1.0f, 0.0f, 0.25f};  // fog colour green, fog factor 0.25
    out = evaluateCombiners(state, in);
    EXPECT_NEAR(0.25f * 0.3f, out[0], 1e-6f);
    EXPECT_NEAR(0.25f * 1.0f + 0.75f, out[1], 1e-6f);
    EXPECT_NEAR(0.25f * 1.0f, out[2], 1e-6f);
}

TEST(InitialCombiners, ReportedThroughTheGetters) {
    CombinerState state = initialCombinerState();
    EXPECT_EQ(1, state.generalCombinerCount);
    EXPECT_TRUE(state.colorSumClamp);
    // Starts at a value none of the expected enums has, so a getter that reports success without
    // writing is noticed at the first comparison.
    GLint value = -1;
    struct Expect {
        GLenum portion, variable, input, mapping, usage;
    };
    const Expect stageInputs[] = {
        {GL_RGB, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB},
        {GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {GL_ALPHA, GL_VARIABLE_A_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA},
        {GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA},
        {GL_ALPHA, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA},
    };
    // The first and the last general stage are both asked, although only one stage is active
    // initially: the settings of inactive stages exist and can be queried too.
    for (GLenum stage : {GL_COMBINER0_NV, GL_COMBINER7_NV}) {
        for (const Expect& e : stageInputs) {
            // ASSERT stops the test when a getter refuses, since value would otherwise still hold
            // the previous answer and the comparison below would be meaningless.
            ASSERT_EQ(GL_NO_ERROR,
                      getCombinerInputParameter(state, stage, e.portion, e.variable, GL_COMBINER_INPUT_NV, &value));
            EXPECT_EQ(static_cast<GLint>(e.input), value);
            ASSERT_EQ(GL_NO_ERROR,
                      getCombinerInputParameter(state, stage, e.portion, e.variable, GL_COMBINER_MAPPING_NV, &value));
            EXPECT_EQ(static_cast<GLint>(e.mapping), value);
            ASSERT_EQ(GL_NO_ERROR, getCombinerInputParameter(state, stage, e.portion, e.variable,
                                                             GL_COMBINER_COMPONENT_USAGE_NV, &value));
            EXPECT_EQ(static_cast<GLint>(e.usage), value);
        }
        // Only the sum is written, to spare0, unscaled and unbiased. As B is 1 and the CD half
        // adds nothing, this passes the primary colour through.
        const std::pair<GLenum, GLint> outputs[] = {{GL_COMBINER_AB_OUTPUT_NV, GL_DISCARD_NV},
                                                    {GL_COMBINER_CD_OUTPUT_NV, GL_DISCARD_NV},
                                                    {GL_COMBINER_SUM_OUTPUT_NV, GL_SPARE0_NV},
                                                    {GL_COMBINER_SCALE_NV, GL_NONE},
                                                    {GL_COMBINER_BIAS_NV, GL_NONE},
                                                    {GL_COMBINER_AB_DOT_PRODUCT_NV, GL_FALSE},
                                                    {GL_COMBINER_CD_DOT_PRODUCT_NV, GL_FALSE},
                                                    {GL_COMBINER_MUX_SUM_NV, GL_FALSE}};
        for (GLenum portion : {GL_RGB, GL_ALPHA})
            for (const auto& output : outputs) {
                ASSERT_EQ(GL_NO_ERROR, getCombinerOutputParameter(state, stage, portion, output.first, &value));
                EXPECT_EQ(output.second, value);
            }
    }
    // The portion is 0 and unused in these rows, because the final combiner is not divided into
    // RGB and alpha portions. G alone supplies the output alpha, hence its alpha usage.
    const Expect finalInputs[] = {
        {0, GL_VARIABLE_A_NV, GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA},
        {0, GL_VARIABLE_B_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {0, GL_VARIABLE_C_NV, GL_FOG, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {0, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {0, GL_VARIABLE_E_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {0, GL_VARIABLE_F_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB},
        {0, GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA},
    };
    for (const Expect& e : finalInputs) {
        ASSERT_EQ(GL_NO_ERROR, getFinalCombinerInputParameter(state, e.variable, GL_COMBINER_INPUT_NV, &value));
        EXPECT_EQ(static_cast<GLint>(e.input), value);
        ASSERT_EQ(GL_NO_ERROR, getFinalCombinerInputParameter(state, e.variable, GL_COMBINER_MAPPING_NV, &value));
        EXPECT_EQ(static_cast<GLint>(e.mapping), value);
        ASSERT_EQ(GL_NO_ERROR,
                  getFinalCombinerInputParameter(state, e.variable, GL_COMBINER_COMPONENT_USAGE_NV, &value));
        EXPECT_EQ(static_cast<GLint>(e.usage), value);
    }
}

TEST(GeneralCombiners, MuxChoosesByTheIncomingSpare0Alpha) {
    // AB = primary colour, CD = constant colour 1; the sum output selects by spare0's alpha, which starts as
    // texture 0's alpha.
    CombinerState state = initialCombinerState();
    const GLfloat blue[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    ASSERT_EQ(GL_NO_ERROR, combinerParameterfv(state, GL_CONSTANT_COLOR1_NV, blue));
    ASSERT_EQ(GL_NO_ERROR, combinerInput(state, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR1_NV,
                                         GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    // D becomes 1 so that CD is the constant colour itself. A and B need no change: initially AB
    // is the primary colour times 1.
    ASSERT_EQ(GL_NO_ERROR,
              combinerInput(state, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB));
    // The last GL_TRUE selects mux instead of addition: the sum output is AB when spare0's alpha
    // is below 0.5 and CD otherwise.
    ASSERT_EQ(GL_NO_ERROR, combinerOutput(state, GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                          GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_TRUE));
    CombinerRegisterInputs in;
    in.primaryColor = {1.0f, 0.0f, 0.0f, 1.0f};
    in.textured[0] = true;
    // 0.49 is just under the switch point, so AB, the red primary colour, is expected.
    in.texels[0] = {0.0f, 0.0f, 0.0f, 0.49f};
    Rgba out = evaluateCombiners(state, in);
    EXPECT_EQ(1.0f, out[0]);
    EXPECT_EQ(0.0f, out[2]);
    // Exactly 0.5 already belongs to CD, so the output changes to the blue constant.
    in.texels[0][3] = 0.5f;
    out = evaluateCombiners(state, in);
    EXPECT_EQ(0.0f, out[0]);
    EXPECT_EQ(1.0f, out[2]);
}

TEST(GeneralCombiners, OutputsAreScaledBiasedAndClampedToPlusMinusOne) {
    // spare0 = (primary - 0.5) x 2, a signed result; stage 1 negates it, scales by four and writes spare1,
    // which the final combiner shows through D (unsigned identity turns negatives into 0).
    CombinerState state = initialCombinerState();
    // The bias is added before the scale is applied: 0.4 gives (0.4 - 0.5) * 2 = -0.2. In the
    // other order it would give 0.4 * 2 - 0.5 = 0.3.
    ASSERT_EQ(GL_NO_ERROR,
              combinerOutput(state, GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                             GL_SCALE_BY_TWO_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE, GL_FALSE, GL_FALSE));
    // Without the second active stage nothing would write spare1, which is the register this test
    // displays.
    ASSERT_EQ(GL_NO_ERROR, combinerParameteri(state, GL_NUM_GENERAL_COMBINERS_NV, 2));
    // Only A has to be set in stage 1; B is initially 1 and CD adds nothing, so the stage passes
    // on the negated spare0.
    ASSERT_EQ(GL_NO_ERROR, combinerInput(state, GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV,
                                         GL_SIGNED_NEGATE_NV, GL_RGB));
    ASSERT_EQ(GL_NO_ERROR, combinerOutput(state, GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE1_NV,
                                          GL_SCALE_BY_FOUR_NV, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE));
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        ASSERT_EQ(GL_NO_ERROR, finalCombinerInput(state, variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    ASSERT_EQ(GL_NO_ERROR, finalCombinerInput(state, GL_VARIABLE_D_NV, GL_SPARE1_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    CombinerRegisterInputs in;
    in.primaryColor = {0.0f, 0.4f, 1.0f, 1.0f};
    // spare0 = (-1, -0.2, 1); spare1 = clamp(4 * (1, 0.2, -1)) = (1, 0.8, -1); shown as (1, 0.8, 0).
    Rgba out = evaluateCombiners(state, in);
    EXPECT_NEAR(1.0f, out[0], 1e-6f);
    EXPECT_NEAR(0.8f, out[1], 1e-6f);
    // Negated and scaled, blue reaches -4 and is clamped to -1 in the register. The unsigned
    // mapping of the final combiner then shows it as 0.
    EXPECT_NEAR(0.0f, out[2], 1e-6f);
}

TEST(FinalCombiner, ColourSumClampAndETimesF) {
    CombinerState state = initialCombinerState();
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    // One constant serves twice: it is the blend factor in A and the multiplier in F. B keeps its
    // initial input, the sum of spare0 and the secondary colour.
    ASSERT_EQ(GL_NO_ERROR, combinerParameterfv(state, GL_CONSTANT_COLOR0_NV, half));
    // colour = 0.5 * (spare0 + secondary) + 0.5 * (E x F) with E = primary, F = constant 0.5.
    ASSERT_EQ(GL_NO_ERROR,
              finalCombinerInput(state, GL_VARIABLE_A_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    ASSERT_EQ(GL_NO_ERROR,
              finalCombinerInput(state, GL_VARIABLE_C_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    ASSERT_EQ(GL_NO_ERROR,
              finalCombinerInput(state, GL_VARIABLE_E_NV, GL_PRIMARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    ASSERT_EQ(GL_NO_ERROR,
              finalCombinerInput(state, GL_VARIABLE_F_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB));
    CombinerRegisterInputs in;
    in.primaryColor = {0.8f, 0.8f, 0.2f, 1.0f};
    in.secondaryColor = {0.6f, 0.0f, 0.2f, 0.0f};
    Rgba out = evaluateCombiners(state, in);
    // Red: the sum 0.8 + 0.6 is clamped to 1, and E x F is 0.8 * 0.5 = 0.4, which gives 0.7.
    EXPECT_NEAR(0.5f * 1.0f + 0.5f * 0.4f, out[0], 1e-6f);  // 1.4 clamped to 1 before the blend
    EXPECT_NEAR(0.5f * 0.8f + 0.5f * 0.4f, out[1], 1e-6f);
    EXPECT_NEAR(0.5f * 0.4f + 0.5f * 0.1f, out[2], 1e-6f);
    // With the clamp off, the full 1.4 enters the blend and red becomes 0.9. That is below 1, so
    // the limit of the final output cannot mask the difference.
    ASSERT_EQ(GL_NO_ERROR, combinerParameteri(state, GL_COLOR_SUM_CLAMP_NV, GL_FALSE));
    out = evaluateCombiners(state, in);
    EXPECT_NEAR(0.5f * 1.4f + 0.5f * 0.4f, out[0], 1e-6f);
}

TEST(CombinerParameters, ConstantColoursAreClampedAndCountsChecked) {
    CombinerState state = initialCombinerState();
    const GLfloat wild[4] = {-0.5f, 1.5f, 0.25f, 2.0f};
    EXPECT_EQ(GL_NO_ERROR, combinerParameterfv(state, GL_CONSTANT_COLOR1_NV, wild));
    EXPECT_EQ(0.0f, state.constantColors[1][0]);
    EXPECT_EQ(1.0f, state.constantColors[1][1]);
    EXPECT_EQ(0.25f, state.constantColors[1][2]);
    EXPECT_EQ(1.0f, state.constantColors[1][3]);
    // Integer colours are mapped so that INT_MAX becomes 1, then clamped like the float ones. The
    // small negative value ends up at exactly 0.
    const GLint integers[4] = {INT_MAX, 0, -5, INT_MAX / 2};
    EXPECT_EQ(GL_NO_ERROR, combinerParameteriv(state, GL_CONSTANT_COLOR0_NV, integers));
    EXPECT_FLOAT_EQ(1.0f, state.constantColors[0][0]);
    // Near and not equal: the older GL mapping (2c + 1) / (2^32 - 1) turns an integer 0 into about
    // 2.3e-10.
    EXPECT_NEAR(0.0f, state.constantColors[0][1], 1e-9f);
    EXPECT_EQ(0.0f, state.constantColors[0][2]);
    EXPECT_NEAR(0.5f, state.constantColors[0][3], 1e-6f);

    // Eight is the largest accepted count; the table of refused calls below holds 0 and 9, the
    // values just outside the range.
    EXPECT_EQ(GL_NO_ERROR, combinerParameterf(state, GL_NUM_GENERAL_COMBINERS_NV, 8.0f));
    EXPECT_EQ(8, state.generalCombinerCount);
    // The array has a single element on purpose: for a scalar parameter the vector form may read
    // no more than that one value.
    const GLfloat two[1] = {2.0f};
    EXPECT_EQ(GL_NO_ERROR, combinerParameterfv(state, GL_NUM_GENERAL_COMBINERS_NV, two));
    EXPECT_EQ(2, state.generalCombinerCount);
}

// Every refused call answers its GL error and leaves the state as it was.
TEST(CombinerCalls, RefusedCallsChangeNothing) {
    // Each case carries its call as a function on a state, so that the loop below can run it on a
    // fresh state and compare the outcome in the same way for all of them.
    struct Case {
        std::string name;
        GLenum error;
        std::function<GLenum(CombinerState&)> call;
    };
    // One case captures this array by reference. It has to stay alive until the loop has made the
    // calls, which holds because both are in this function.
    const GLfloat colour[4] = {0.1f, 0.2f, 0.3f, 0.4f};
    const std::vector<Case> cases = {
        {"count 0", GL_INVALID_VALUE,
         [](CombinerState& s) { return combinerParameteri(s, GL_NUM_GENERAL_COMBINERS_NV, 0); }},
        {"count 9", GL_INVALID_VALUE,
         [](CombinerState& s) { return combinerParameteri(s, GL_NUM_GENERAL_COMBINERS_NV, 9); }},
        {"count NaN", GL_INVALID_VALUE,
         [](CombinerState& s) { return combinerParameterf(s, GL_NUM_GENERAL_COMBINERS_NV, NAN); }},
        {"colour through the scalar form", GL_INVALID_ENUM,
         [](CombinerState& s) { return combinerParameterf(s, GL_CONSTANT_COLOR0_NV, 1.0f); }},
        {"unknown parameter", GL_INVALID_ENUM,
         [&](CombinerState& s) { return combinerParameterfv(s, GL_FOG_COLOR, colour); }},
        {"null parameter vector", GL_INVALID_VALUE,
         [](CombinerState& s) { return combinerParameterfv(s, GL_CONSTANT_COLOR0_NV, nullptr); }},
        {"stage 8", GL_INVALID_ENUM,
         [](CombinerState& s) {
             // The stage enums are consecutive, so one past GL_COMBINER7_NV is the first value
             // that names no stage.
             return combinerInput(s, GL_COMBINER7_NV + 1, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                                  GL_RGB);
         }},
        {"portion blue", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerInput(s, GL_COMBINER0_NV, GL_BLUE, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                                  GL_RGB);
         }},
        {"variable E in a general stage", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_E_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                                  GL_RGB);
         }},
        {"discard as input", GL_INVALID_ENUM,
         [](CombinerState& s) {
             // GL_DISCARD_NV is a destination for results nobody needs; there is nothing to read
             // from it.
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_DISCARD_NV, GL_UNSIGNED_IDENTITY_NV,
                                  GL_RGB);
         }},
        {"E times F in a general stage", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_E_TIMES_F_NV,
                                  GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"texture beyond the units", GL_INVALID_ENUM,
         [](CombinerState& s) {
             // The states in this test are created for four texture units, so units 0 to 3 are
             // valid and GL_TEXTURE4_ARB is the first one refused.
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE4_ARB,
                                  GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"unknown mapping", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_NONE, GL_RGB);
         }},
        {"RGB usage in the alpha portion", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // GL_RGB is a valid usage in itself but not for this portion, which takes alpha or
             // blue. Hence GL_INVALID_OPERATION where an unknown value would give GL_INVALID_ENUM.
             return combinerInput(s, GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                                  GL_RGB);
         }},
        {"blue usage in the RGB portion", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             return combinerInput(s, GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV,
                                  GL_BLUE);
         }},
        {"fog factor in a general stage", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // The fog factor is the alpha of the fog register and is available to the final
             // combiner alone, where the initial A input uses it.
             return combinerInput(s, GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_FOG, GL_UNSIGNED_IDENTITY_NV,
                                  GL_ALPHA);
         }},
        {"output to zero", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_ZERO, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                                   GL_FALSE, GL_FALSE, GL_FALSE);
         }},
        {"output to a constant", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_CONSTANT_COLOR0_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                   GL_NONE, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
         }},
        {"unknown scale", GL_INVALID_ENUM,
         [](CombinerState& s) {
             // The enum is a legal bias passed in the place of the scale, so each of the two
             // arguments must be checked against its own list.
             return combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                   GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
         }},
        {"dot product in the alpha portion", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // A dot product needs three channels, and the alpha portion works on one.
             return combinerOutput(s, GL_COMBINER0_NV, GL_ALPHA, GL_SPARE1_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE,
                                   GL_NONE, GL_TRUE, GL_FALSE, GL_FALSE);
         }},
        {"two outputs to one register", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // AB and the sum both name spare1, which would leave its content undefined.
             // GL_DISCARD_NV is exempt and may be given several times.
             return combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_SPARE1_NV, GL_NONE,
                                   GL_NONE, GL_FALSE, GL_FALSE, GL_FALSE);
         }},
        {"bias with scale four", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // The half bias goes with no scale or a scale of two only; both values are legal on
             // their own, so the combination is an invalid operation.
             return combinerOutput(s, GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV,
                                   GL_SCALE_BY_FOUR_NV, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_FALSE, GL_FALSE, GL_FALSE);
         }},
        {"final variable H", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return finalCombinerInput(s, GL_VARIABLE_G_NV + 1, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"signed mapping in the final combiner", GL_INVALID_ENUM,
         [](CombinerState& s) {
             // The final combiner works on values from 0 to 1 and takes only the unsigned identity
             // and unsigned invert mappings.
             return finalCombinerInput(s, GL_VARIABLE_A_NV, GL_ZERO, GL_EXPAND_NORMAL_NV, GL_RGB);
         }},
        {"discard in the final combiner", GL_INVALID_ENUM,
         [](CombinerState& s) {
             return finalCombinerInput(s, GL_VARIABLE_A_NV, GL_DISCARD_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"G with RGB usage", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             return finalCombinerInput(s, GL_VARIABLE_G_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"A with blue usage", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             return finalCombinerInput(s, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_BLUE);
         }},
        {"E reading E times F", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // E and F are the factors of this product, so neither of them can read it as input.
             return finalCombinerInput(s, GL_VARIABLE_E_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
         }},
        {"F reading the colour sum", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             return finalCombinerInput(s, GL_VARIABLE_F_NV, GL_SPARE0_PLUS_SECONDARY_COLOR_NV, GL_UNSIGNED_IDENTITY_NV,
                                       GL_RGB);
         }},
        {"alpha of E times F", GL_INVALID_OPERATION,
         [](CombinerState& s) {
             // The product of E and F exists as RGB only, so there is no alpha to select.
             return finalCombinerInput(s, GL_VARIABLE_A_NV, GL_E_TIMES_F_NV, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
         }},
    };
    for (const Case& c : cases) {
        // A new state for each case keeps a call that wrongly writes something from affecting the
        // cases after it.
        CombinerState state = initialCombinerState(4);
        EXPECT_EQ(c.error, c.call(state)) << c.name;
        // The refused call wrote nothing: every getter still answers the initial value.
        CombinerState initial = initialCombinerState(4);
        EXPECT_EQ(initial.generalCombinerCount, state.generalCombinerCount) << c.name;
        for (int i = 0; i < 4; ++i) EXPECT_EQ(initial.constantColors[0][i], state.constantColors[0][i]) << c.name;
        for (GLenum portion : {GL_RGB, GL_ALPHA})
            for (GLenum pname : {GL_COMBINER_AB_OUTPUT_NV, GL_COMBINER_CD_OUTPUT_NV, GL_COMBINER_SUM_OUTPUT_NV,
                                 GL_COMBINER_SCALE_NV, GL_COMBINER_BIAS_NV, GL_COMBINER_AB_DOT_PRODUCT_NV}) {
                // The two start values differ, so if both getters refused and wrote nothing, the
                // comparison would fail instead of passing unnoticed.
                GLint got = -1, want = -2;
                getCombinerOutputParameter(state, GL_COMBINER0_NV, portion, pname, &got);
                getCombinerOutputParameter(initial, GL_COMBINER0_NV, portion, pname, &want);
                EXPECT_EQ(want, got) << c.name;
            }
        // The loop over the variables relies on the enums A to D being consecutive; the one for
        // the final combiner below does the same for A to G.
        for (GLenum portion : {GL_RGB, GL_ALPHA})
            for (GLenum variable = GL_VARIABLE_A_NV; variable <= GL_VARIABLE_D_NV; ++variable)
                for (GLenum pname : {GL_COMBINER_INPUT_NV, GL_COMBINER_MAPPING_NV, GL_COMBINER_COMPONENT_USAGE_NV}) {
                    GLint got = -1, want = -2;
                    getCombinerInputParameter(state, GL_COMBINER0_NV, portion, variable, pname, &got);
                    getCombinerInputParameter(initial, GL_COMBINER0_NV, portion, variable, pname, &want);
                    EXPECT_EQ(want, got) << c.name;
                }
        for (GLenum variable = GL_VARIABLE_A_NV; variable <= GL_VARIABLE_G_NV; ++variable)
            for (GLenum pname : {GL_COMBINER_INPUT_NV, GL_COMBINER_MAPPING_NV, GL_COMBINER_COMPONENT_USAGE_NV}) {
                GLint got = -1, want = -2;
                getFinalCombinerInputParameter(state, variable, pname, &got);
                getFinalCombinerInputParameter(initial, variable, pname, &want);
                EXPECT_EQ(want, got) << c.name;
            }
    }
}

TEST(CombinerCalls, SumOutputWithDotProductsIsAccepted) {
    CombinerState state = initialCombinerState();
    // The edge program depends on this combination: its stages use both dot products and write
    // their sum to a register.
    EXPECT_EQ(GL_NO_ERROR, combinerOutput(state, GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_SPARE1_NV, GL_SPARE0_NV,
                                          GL_SCALE_BY_FOUR_NV, GL_NONE, GL_TRUE, GL_TRUE, GL_FALSE));
    // Starts at 0, which is GL_FALSE, so reading GL_TRUE proves that the flag was stored and
    // reported.
    GLint value = 0;
    EXPECT_EQ(GL_NO_ERROR,
              getCombinerOutputParameter(state, GL_COMBINER0_NV, GL_RGB, GL_COMBINER_CD_DOT_PRODUCT_NV, &value));
    EXPECT_EQ(GL_TRUE, value);
    // GL_COMBINER_INPUT_NV is a valid name for the input getters; the output getter has to refuse
    // it.
    EXPECT_EQ(GL_INVALID_ENUM,
              getCombinerOutputParameter(state, GL_COMBINER0_NV, GL_RGB, GL_COMBINER_INPUT_NV, &value));
    EXPECT_EQ(GL_INVALID_VALUE, getFinalCombinerInputParameter(state, GL_VARIABLE_A_NV, GL_COMBINER_INPUT_NV, nullptr));
}

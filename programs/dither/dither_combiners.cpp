/*
 * Sets up two general combiner stages that add noise from texture unit 1 to the luminance of unit
 * 0 and leave the sum in alpha for an alpha test. It only loads state; the caller binds the
 * textures and enables the combiners.
 */
#include "programs/dither/dither_combiners.h"

// spare0.rgb = luminance (stage 0); spare0 = white with alpha luminance + noise - 0.5 (stage 1); the final
// combiner outputs spare0.
void setupDitherCombiners(const RegisterCombiners& rc) {
    // The weights add up to 1, so white gives luminance 1.
    const GLfloat luminance[4] = {0.3f, 0.59f, 0.11f, 0.0f};
    rc.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);
    rc.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, luminance);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                         GL_RGB);
    // The first GL_TRUE makes A times B a dot product, which puts the same luminance in red, green
    // and blue.
    rc.glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_SPARE0_NV, GL_DISCARD_NV, GL_DISCARD_NV, GL_NONE, GL_NONE,
                          GL_TRUE, GL_FALSE, GL_FALSE);
    // Inverted zero is 1, so the sum is 1*1 + 1*1 = 2, clamped to white.
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                          GL_FALSE, GL_FALSE, GL_FALSE);
    // Alpha inputs can read blue but not red or green. Registers are read before the stage writes,
    // so this is still the luminance, not the white.
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_BLUE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE);
    // Shifts noise from 0..1 to -0.5..0.5: luminance 0.7 with noise 0.4 gives 0.6, with noise 0.2
    // gives 0.4.
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_C_NV, GL_TEXTURE1_ARB, GL_HALF_BIAS_NORMAL_NV, GL_BLUE);
    rc.glCombinerInputNV(GL_COMBINER1_NV, GL_ALPHA, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_BLUE);
    rc.glCombinerOutputNV(GL_COMBINER1_NV, GL_ALPHA, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                          GL_FALSE, GL_FALSE, GL_FALSE);
    // The final combiner computes AB + (1-A)C + D, so zeros in A, B and C leave D alone.
    rc.glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
}

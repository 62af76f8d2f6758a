/*
 * Loads the combiner state that turns four neighbour texels into a grey edge value: two stages
 * take the differences, a third squares and adds them. Nothing is enabled or drawn here, so the
 * caller switches the combiners on afterwards.
 */
#include "programs/edges/edge_combiners.h"

// Stage 0: h = 2 (X(left) - X(right)) into spare0; stage 1: v = 2 (X(below) - X(above)) into spare1;
// stage 2: spare0 = 4 (3h^2 + 3v^2); the final combiner outputs spare0. Every stage clamps to [-1, 1].
void setupEdgeCombiners(const RegisterCombiners& rc) {
    rc.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 3);
    const struct {
        GLenum stage, a, d, output;
    } differences[] = {{GL_COMBINER0_NV, GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_SPARE0_NV},
                       {GL_COMBINER1_NV, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB, GL_SPARE1_NV}};
    for (const auto& stage : differences) {
        rc.glCombinerInputNV(stage.stage, GL_RGB, GL_VARIABLE_A_NV, stage.a, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
        // Inverted zero is the constant 1 in each channel, so the dot product of A and B is the
        // texel's r + g + b.
        rc.glCombinerInputNV(stage.stage, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        rc.glCombinerInputNV(stage.stage, GL_RGB, GL_VARIABLE_D_NV, stage.d, GL_SIGNED_NEGATE_NV, GL_RGB);
        rc.glCombinerInputNV(stage.stage, GL_RGB, GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
        rc.glCombinerOutputNV(stage.stage, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, stage.output, GL_SCALE_BY_TWO_NV,
                              GL_NONE, GL_TRUE, GL_TRUE, GL_FALSE);
    }
    // The signed mapping keeps negative differences, which an unsigned one would clamp to 0,
    // losing edges whose right or upper side is brighter. With h = 0.2 and v = 0, 3h^2 = 0.12 and
    // the scale of four gives 0.48.
    rc.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_A_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_B_NV, GL_SPARE0_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_D_NV, GL_SPARE1_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER2_NV, GL_RGB, GL_VARIABLE_C_NV, GL_SPARE1_NV, GL_SIGNED_IDENTITY_NV, GL_RGB);
    rc.glCombinerOutputNV(GL_COMBINER2_NV, GL_RGB, GL_DISCARD_NV, GL_SPARE1_NV, GL_SPARE0_NV, GL_SCALE_BY_FOUR_NV,
                          GL_NONE, GL_TRUE, GL_TRUE, GL_FALSE);
    // The final combiner computes AB + (1 - A)C + D, so zeros in A, B and C leave D alone.
    rc.glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
}

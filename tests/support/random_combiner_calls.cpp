/*
 * Draws random combiner calls and passes on those that the state rules accept. Each round picks a
 * kind of call and its arguments, tries most kinds on a copy of the state, and sends an accepted
 * call to the real entry points. A refused call is dropped and a new round begins, so arguments
 * can be drawn freely without working out beforehand which combinations are valid.
 */
#include "tests/support/random_combiner_calls.h"

#include <initializer_list>

namespace testing_support {

void makeRandomCombinerCalls(std::mt19937& random, int count, const CombinerState& state, const RegisterCombiners& rc) {
    auto pick = [&](std::initializer_list<GLenum> values) { return *(values.begin() + random() % values.size()); };
    // Gives one of 256 even steps from 0 to 1, the values an 8-bit channel can hold: 51 becomes
    // 0.2.
    auto unit = [&]() { return random() % 256 / 255.0f; };
    const std::initializer_list<GLenum> registers = {GL_ZERO,         GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV,
                                                     GL_FOG,          GL_PRIMARY_COLOR_NV,   GL_SECONDARY_COLOR_NV,
                                                     GL_SPARE0_NV,    GL_SPARE1_NV,          GL_TEXTURE0_ARB,
                                                     GL_TEXTURE1_ARB, GL_TEXTURE2_ARB,       GL_TEXTURE3_ARB};
    // GL_DISCARD_NV stands twice among eight entries, so about a quarter of the outputs are
    // discarded.
    const std::initializer_list<GLenum> outputs = {GL_DISCARD_NV,         GL_DISCARD_NV,  GL_PRIMARY_COLOR_NV,
                                                   GL_SECONDARY_COLOR_NV, GL_SPARE0_NV,   GL_SPARE1_NV,
                                                   GL_TEXTURE0_ARB,       GL_TEXTURE2_ARB};
    const std::initializer_list<GLenum> mappings = {
        GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV,  GL_EXPAND_NORMAL_NV,   GL_EXPAND_NEGATE_NV,
        GL_HALF_BIAS_NORMAL_NV,  GL_HALF_BIAS_NEGATE_NV, GL_SIGNED_IDENTITY_NV, GL_SIGNED_NEGATE_NV};
    // The header has no increment: a continue inside the switch starts a new round without
    // counting the refused one.
    for (int accepted = 0; accepted < count;) {
        // Copied afresh each round, so that it includes the calls already applied to state and
        // nothing from a refused trial.
        CombinerState trial = state;
        GLenum stage = GL_COMBINER0_NV + random() % 8;
        GLenum portion = pick({GL_RGB, GL_ALPHA});
        // Sets the mix of calls: of ten values, 0, 1 and 4 have one kind each, 2 and 3 share the
        // general outputs, and the remaining five go to general inputs.
        switch (random() % 10) {
        case 0: {
            GLint stages = 1 + random() % 8;
            if (combinerParameteri(trial, GL_NUM_GENERAL_COMBINERS_NV, stages) != GL_NO_ERROR) continue;
            rc.glCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, stages);
            break;
        }
        // These calls go out without a trial. The colour-sum clamp, sent in about one of eight
        // such rounds, comes on top of the constant colour and is not counted separately.
        case 1: {
            GLfloat colour[4] = {unit(), unit(), unit(), unit()};
            GLenum which = pick({GL_CONSTANT_COLOR0_NV, GL_CONSTANT_COLOR1_NV});
            rc.glCombinerParameterfvNV(which, colour);
            if (random() % 8 == 0) rc.glCombinerParameteriNV(GL_COLOR_SUM_CLAMP_NV, GLint(random() % 2));
            break;
        }
        case 2:
        case 3: {
            // Dot products are asked for only in the RGB portion. For alpha the && stops early and
            // draws no random number.
            GLboolean abDot = portion == GL_RGB && random() % 3 == 0;
            GLboolean cdDot = portion == GL_RGB && random() % 3 == 0;
            GLboolean mux = random() % 4 == 0;
            // Separate declarations are evaluated from left to right, so a given seed yields the
            // same calls. As function arguments, the picks could run in any order.
            GLenum ab = pick(outputs), cd = pick(outputs), sum = pick(outputs);
            GLenum scale = pick({GL_NONE, GL_SCALE_BY_TWO_NV, GL_SCALE_BY_FOUR_NV, GL_SCALE_BY_ONE_HALF_NV});
            GLenum bias = pick({GL_NONE, GL_BIAS_BY_NEGATIVE_ONE_HALF_NV});
            if (combinerOutput(trial, stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux) != GL_NO_ERROR)
                continue;
            rc.glCombinerOutputNV(stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
            break;
        }
        case 4: {
            // Covers A to G. Some inputs and usages do not suit every variable, and the trial
            // sorts those out.
            GLenum variable = GL_VARIABLE_A_NV + random() % 7;
            GLenum input = pick({GL_ZERO, GL_CONSTANT_COLOR0_NV, GL_FOG, GL_PRIMARY_COLOR_NV, GL_SECONDARY_COLOR_NV,
                                 GL_SPARE0_NV, GL_SPARE1_NV, GL_TEXTURE1_ARB, GL_TEXTURE3_ARB, GL_E_TIMES_F_NV,
                                 GL_SPARE0_PLUS_SECONDARY_COLOR_NV});
            GLenum mapping = pick({GL_UNSIGNED_IDENTITY_NV, GL_UNSIGNED_INVERT_NV});
            GLenum usage = pick({GL_RGB, GL_ALPHA, GL_BLUE});
            if (finalCombinerInput(trial, variable, input, mapping, usage) != GL_NO_ERROR) continue;
            rc.glFinalCombinerInputNV(variable, input, mapping, usage);
            break;
        }
        default: {
            GLenum variable = GL_VARIABLE_A_NV + random() % 4;
            GLenum input = pick(registers), mapping = pick(mappings);
            // The component usage follows the portion: RGB or alpha for the RGB portion, alpha or
            // blue for the alpha portion.
            GLenum usage = portion == GL_RGB ? pick({GL_RGB, GL_ALPHA}) : pick({GL_ALPHA, GL_BLUE});
            if (combinerInput(trial, stage, portion, variable, input, mapping, usage) != GL_NO_ERROR) continue;
            rc.glCombinerInputNV(stage, portion, variable, input, mapping, usage);
            break;
        }
        }
        ++accepted;
    }
}

}  // namespace testing_support

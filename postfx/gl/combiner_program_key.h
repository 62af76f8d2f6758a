// What distinguishes one generated combiner program from another: the combiner settings of the stages that
// run and of the final combiner, the colour-sum clamp, which read texture units are textured and which of them
// hold unsigned normalised texels. Constant
// colours and fog settings are uniforms and take no part. A key is a fixed array, built without allocation.
#pragma once

#include "postfx/gl/combiner_state.h"

#include <cstdint>

constexpr int combinerProgramKeyWords = 4 + maxGeneralCombiners * 2 * (4 * 3 + 8) + finalCombinerVariables * 3;

struct CombinerProgramKey {
    uint16_t words[combinerProgramKeyWords];
    uint32_t hash;
};

// Bit i set when the state reads texture unit i's register in a stage that runs or in the final combiner.
// Unit 0 also counts when spare0 is read, because spare0's alpha starts as texture 0's alpha.
unsigned combinerUnitsRead(const CombinerState& state);

// Fills `key` for `state` drawn with the units of `sampledUnits` sampled (the read units with 2D texturing on),
// those of `normalizedUnits` known to hold texels in [0, 1].
void makeCombinerProgramKey(const CombinerState& state, unsigned sampledUnits, unsigned normalizedUnits,
                            CombinerProgramKey& key);

bool sameCombinerProgram(const CombinerProgramKey& a, const CombinerProgramKey& b);

/*
 * Flattens the combiner settings that shape the generated shader into an array of 16-bit words
 * with a hash, so that two settings can be compared without walking their structures. The put()
 * overloads write through one cursor, from single values up to whole portions, and the order of
 * their calls is the key's layout. A setting that changes the shader text but is not written here
 * would let two different shaders share one cached program.
 */
#include "postfx/gl/combiner_program_key.h"

#include <cstring>
#include <initializer_list>

namespace {

// Texture unit 2's register gives 1u << 2 = 4; spare0 gives bit 0, and the other registers give
// nothing.
unsigned registerBits(GLenum reg) {
    int unit = combinerTextureUnit(reg);
    if (unit >= 0) return 1u << unit;
    return reg == GL_SPARE0_NV ? 1u : 0u;
}

// Writes the key's words in order; every enumerant of the extension and every count fits in 16 bits.
struct KeyCursor {
    CombinerProgramKey& key;
    int next;
};

void put(KeyCursor& cursor, unsigned value) { cursor.key.words[cursor.next++] = static_cast<uint16_t>(value); }

void put(KeyCursor& cursor, const CombinerVariable& variable) {
    put(cursor, variable.input);
    put(cursor, variable.mapping);
    put(cursor, variable.componentUsage);
}

// Writes 4 * 3 + 8 = 20 words, the count combinerProgramKeyWords reserves for a portion.
void put(KeyCursor& cursor, const CombinerPortion& portion) {
    for (const CombinerVariable& variable : portion.variables) put(cursor, variable);
    const CombinerOutputs& outputs = portion.outputs;
    put(cursor, outputs.abOutput);
    put(cursor, outputs.cdOutput);
    put(cursor, outputs.sumOutput);
    put(cursor, outputs.scale);
    put(cursor, outputs.bias);
    put(cursor, outputs.abDotProduct);
    put(cursor, outputs.cdDotProduct);
    put(cursor, outputs.muxSum);
}

}  // namespace

unsigned combinerUnitsRead(const CombinerState& state) {
    unsigned units = 0;
    for (int stage = 0; stage < state.generalCombinerCount; ++stage) {
        for (const CombinerPortion* portion : {&state.stages[stage].rgb, &state.stages[stage].alpha}) {
            for (const CombinerVariable& variable : portion->variables) units |= registerBits(variable.input);
            if (portion->outputs.muxSum) units |= 1u;  // the mux reads spare0's alpha
        }
    }
    for (const CombinerVariable& variable : state.finalVariables) units |= registerBits(variable.input);
    return units;
}

void makeCombinerProgramKey(const CombinerState& state, unsigned sampledUnits, unsigned normalizedUnits,
                            CombinerProgramKey& key) {
    KeyCursor cursor{key, 0};
    put(cursor, static_cast<unsigned>(state.generalCombinerCount));
    put(cursor, state.colorSumClamp);
    put(cursor, sampledUnits);
    // Masked so that a normalised bit on an unsampled unit, which has no effect on the shader,
    // does not make a second key.
    put(cursor, normalizedUnits & sampledUnits);
    for (int stage = 0; stage < state.generalCombinerCount; ++stage) {
        put(cursor, state.stages[stage].rgb);
        put(cursor, state.stages[stage].alpha);
    }
    // These follow the last running stage directly; the stage count in the first word keeps
    // layouts of different length apart.
    for (const CombinerVariable& variable : state.finalVariables) put(cursor, variable);
    // Stages that do not run leave their words zero.
    while (cursor.next < combinerProgramKeyWords) put(cursor, 0u);

    uint32_t hash = 2166136261u;  // FNV-1a
    for (uint16_t word : key.words) {
        hash = (hash ^ (word & 0xFFu)) * 16777619u;
        hash = (hash ^ (word >> 8)) * 16777619u;
    }
    key.hash = hash;
}

bool sameCombinerProgram(const CombinerProgramKey& a, const CombinerProgramKey& b) {
    // The hash only rejects quickly; equal hashes still need equal words, so a collision cannot
    // return the wrong program.
    return a.hash == b.hash && std::memcmp(a.words, b.words, sizeof a.words) == 0;
}

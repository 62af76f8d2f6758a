/*
 * Looks an effect up by exact, case-sensitive name and returns a pointer to a global object, which
 * the caller must not delete.
 */
#include "programs/effect_catalogue.h"

#include "programs/dither/dither_effect.h"
#include "programs/edges/edges_effect.h"
#include "programs/glow/glow_effect.h"

#include <cstring>

const EffectProgram* findEffectProgram(const char* programName) {
    const struct {
        const char* name;
        const EffectProgram* effect;
    } effects[] = {{"dither", &ditherEffect}, {"glow", &glowEffect}, {"edges", &edgesEffect}};
    // programName must not be null, since strcmp reads it.
    for (const auto& entry : effects)
        if (std::strcmp(entry.name, programName) == 0) return entry.effect;
    return nullptr;
}

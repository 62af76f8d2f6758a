// One context's linked combiner programs, one per distinct program key, in a table of fixed size. A lookup
// that finds its program compiles and allocates nothing; a miss compiles into the least recently used place,
// deleting the program that stood there.
#pragma once

#include "postfx/gl/combiner_program_key.h"
#include "postfx/gl/glsl_functions.h"

constexpr int combinerProgramCacheSize = 32;

struct CombinerProgram {
    CombinerProgramKey key;
    GLuint program;  // 0 when compiling or linking failed; the failure is kept so it is not retried each frame
    GLint constantLocations[2];
    GLint fogModeLocation;
    unsigned lastUse;
    bool occupied;
};

struct CombinerProgramCache {
    CombinerProgram entries[combinerProgramCacheSize];
    unsigned useClock;
    GLuint refusalProgram;  // see combinerRefusalProgram; 0 until first needed
};

// The cached program for `key`, compiled from `state` with `sampledUnits` and `normalizedUnits` (see
// combinerFragmentShaderSource) when it is not cached yet.
// The cache's context must be current.
const CombinerProgram& combinerProgramFor(CombinerProgramCache& cache, const GlslFunctions& gl,
                                          const CombinerState& state, const CombinerProgramKey& key,
                                          unsigned sampledUnits, unsigned normalizedUnits);

// A program that discards every fragment, drawn in place of a combiner program the driver could not compile or
// link, so that the quad leaves no wrong picture behind; 0 when even that cannot be made.
GLuint combinerRefusalProgram(CombinerProgramCache& cache, const GlslFunctions& gl);

// Deletes every program (the cache's context must be current) and empties the cache.
void deleteCombinerPrograms(CombinerProgramCache& cache, const GlslFunctions& gl);
// Empties the cache without any GL call, for a context whose objects are gone.
void dropCombinerPrograms(CombinerProgramCache& cache);

// How many combiner programs have been compiled in this process, in all contexts.
unsigned long compiledCombinerProgramCount();

// The emulated register combiners' record of each rendering context, found by wglGetCurrentContext() in a
// table of fixed size. A record is made on a context's first combiner call. The owner of a context forgets
// its record before deleting it (forgetCombinerContext); when the table is full, the record used longest ago
// is taken over, as its context has most likely been deleted without being forgotten.
#pragma once

#include "postfx/gl/combiner_program_cache.h"
#include "postfx/gl/combiner_state.h"
#include "postfx/gl/glsl_functions.h"

constexpr int combinerContextSlots = 8;

struct CombinerContext {
    HGLRC context;
    CombinerState state;
    GLenum error;  // the first error since it was last taken, as glGetError keeps it
    bool enabled;  // the emulation's GL_REGISTER_COMBINERS_NV
    // The driver's own combiners refused a call in this context: the emulation draws in it from then on.
    bool driverRefused;
    GlslFunctions gl;
    CombinerProgramCache programs;
    unsigned lastUse;
};

// The current context's record, made on first use; null when no context is current.
CombinerContext* currentCombinerContext();

// Forgets a context's record. When that context is current, its programs are deleted too; otherwise they are
// taken to have ended with the context.
void forgetCombinerContext(HGLRC context);

// Keeps the first error of a context until it is taken.
void recordCombinerError(CombinerContext& context, GLenum error);

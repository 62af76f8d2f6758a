/*
 * Keeps one record per rendering context in a fixed table keyed by the context handle, with a
 * shortcut to the record found last. A lookup without a match claims a free slot, or else the one
 * with the lowest use stamp, and sets it up from the current context. Forgetting a context clears
 * its handle, which is what marks a slot as free.
 */
#include "postfx/gl/combiner_contexts.h"

namespace {

CombinerContext contexts[combinerContextSlots];
unsigned useClock = 0;
CombinerContext* lastFound = nullptr;  // the common case: the same context call after call

// The context must be current, as the unit count and the GLSL functions are fetched through it.
// Programs in a slot taken over are dropped, not deleted: their names belong to the former
// context, and the same numbers may name other objects in this one.
void setUp(CombinerContext& record, HGLRC context) {
    GLint units = 1;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
    record.context = context;
    record.state = initialCombinerState(units);
    record.error = GL_NO_ERROR;
    record.enabled = false;
    record.driverRefused = false;
    record.gl = loadGlslFunctions();
    dropCombinerPrograms(record.programs);
}

}  // namespace

CombinerContext* currentCombinerContext() {
    HGLRC context = wglGetCurrentContext();
    if (context == nullptr) return nullptr;
    CombinerContext* record = nullptr;
    if (lastFound != nullptr && lastFound->context == context) {
        record = lastFound;
    } else {
        for (CombinerContext& candidate : contexts)
            if (candidate.context == context) record = &candidate;
        if (record == nullptr) {
            record = &contexts[0];
            for (CombinerContext& candidate : contexts) {
                if (candidate.context == nullptr) {
                    record = &candidate;
                    break;
                }
                if (candidate.lastUse < record->lastUse) record = &candidate;
            }
            setUp(*record, context);
        }
    }
    record->lastUse = ++useClock;
    lastFound = record;
    return record;
}

void forgetCombinerContext(HGLRC context) {
    if (context == nullptr) return;
    for (CombinerContext& record : contexts) {
        if (record.context != context) continue;
        if (wglGetCurrentContext() == context) {
            // Unbinds the emulation's program first, since GL keeps a deleted program alive while
            // it is in use.
            if (record.enabled && record.gl.glUseProgram != nullptr) record.gl.glUseProgram(0);
            deleteCombinerPrograms(record.programs, record.gl);
        } else {
            dropCombinerPrograms(record.programs);
        }
        record.context = nullptr;
        record.enabled = false;
        record.lastUse = 0;
    }
    // The loop has nulled the handle, so a null here means the shortcut points at the forgotten
    // record.
    if (lastFound != nullptr && lastFound->context == nullptr) lastFound = nullptr;
}

void recordCombinerError(CombinerContext& context, GLenum error) {
    if (context.error == GL_NO_ERROR) context.error = error;
}

// The effect host: the effect hooks of the shell, the two P-buffers, the common start-up and frame, and the
// insertion points where a program's effect plugs in.
#pragma once

#include "postfx/rtt/pbuffer.h"

// What a program supplies: its P-buffer side and its steps at the host's insertion points. A step that a
// program does not need is null.
struct EffectProgram {
    int bufferSide;
    // R: with the window's context current, after extension discovery and before the P-buffers exist.
    void (*buildResources)();
    // S: the scene content, in the scene buffer's context after it was cleared and camera and light were set.
    void (*drawScene)();
    // P: passes between the P-buffers, starting and ending in the scene buffer's context.
    void (*runPasses)();
    // C: the composite into the window's context, after it was cleared and the camera set. It ends with the
    // scene buffer's image released.
    void (*composite)();
};

// Defined once by each program.
extern const EffectProgram effectProgram;

extern PBuffer* sceneBuffer;
extern PBuffer* workBuffer;

// The host's default scene content: the lit bunny.
void drawLitBunny();

// Bracket a quad given in clip coordinates, over the whole viewport: the begin saves the modelview and the
// projection matrix and makes both the identity; the end restores both and leaves the modelview selected.
void beginViewportQuad();
void endViewportQuad();

// One quad over the whole viewport of the current context whose texture coordinates on units 0 and 1 are
// shifted by whole texels (1 / bufferSide) along s and t.
void drawOffsetQuad(int dx, int dy);

// Ends the process at once with status 1: the host's answer to every fatal failure.
[[noreturn]] void endWithFailure();
// The same after telling the user that the scene buffer's context could not be activated.
[[noreturn]] void endSceneBufferUnavailable();

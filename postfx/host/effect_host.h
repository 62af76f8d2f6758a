// The effect host: the effect hooks that it hands the shell, the two P-buffers, the common start-up and frame, and the
// insertion points where a program's effect plugs in.
// Who is who, from the bottom up:
//   shell          postfx/shell/: the window with its OpenGL context, the main loop and the F8 switch; it
//                  knows nothing of effects but the EffectHooks it is handed.
//   EffectHooks    the three calls the shell makes into what draws in its window: start-up, frame, shutdown.
//   host           postfx/host/: the effect host, the EffectHooks of every program: the common start-up, the
//                  two P-buffers and the frame, with insertion points for one effect.
//   EffectProgram  what one program of programs/programs.txt hands the host: its P-buffer side and its steps at
//                  the insertion points.
#pragma once

#include "postfx/pbuffer/pbuffer.h"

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

// Hands the host the effect that initEffect and the frame run, and the shell the host's three hooks below. A
// program's entry calls it once, before the main loop; the harness and the tests pick an effect the same way.
void useEffectProgram(const EffectProgram& effect);
// The effect handed over last; with none, it ends the process with status 1 (initEffect, every frame step).
const EffectProgram& currentEffectProgram();

// The effect hooks (postfx/shell/effect_hooks.h): the common start-up in a new window context, one frame,
// and the end of a window context.
void initEffect();
void renderFrame();
void shutdownEffect();

// The steps of one frame, in the order renderFrame runs them. A harness runs them one by one to time them
// or runs a selection of them; the program's frame is all of them.
enum class FrameStep {
    animateLight,  // light position and spot direction for this frame's tick count
    sceneSetup,    // scene buffer current (or the fatal message), cleared; colour, camera and light set
    sceneContent,  // insertion point S
    passes,        // insertion point P (nothing in dither and edges)
    toWindow,      // the window's context made current
    windowSetup,   // the window cleared, the camera set
    composite,     // insertion point C
    inset,         // the scene buffer's image in the top-left corner (false ends the process)
    helpOverlay,   // the key-help image
    flush,         // glFlush
};
constexpr int frameStepCount = static_cast<int>(FrameStep::flush) + 1;
const char* frameStepName(FrameStep step);
void runFrameStep(FrameStep step);

extern PBuffer* sceneBuffer;
extern PBuffer* workBuffer;

// The host's default scene content: the lit bunny.
void drawLitBunny();

// Bracket a quad given in clip coordinates, over the whole viewport: the begin saves the modelview and the
// projection matrix and makes both the identity; the end restores both and leaves the modelview selected.
void beginViewportQuad();
void endViewportQuad();

// One quad over the whole viewport of the current context whose texture coordinates on units 0 and 1 are
// shifted by whole texels (1 / side, side the sampled image's) along s and t.
void drawOffsetQuad(int side, int dx, int dy);

// Ends the process at once with status 1: the host's answer to every fatal failure.
[[noreturn]] void endWithFailure();
// The same after telling the user that the scene buffer's context could not be activated.
[[noreturn]] void endSceneBufferUnavailable();

// What the shell runs in its window: three operations that it is handed as a value, as a program hands the
// effect host its effect. The effect host hands over its own (useEffectProgram); a test of the shell alone
// hands over others.
// Who is who, from the bottom up:
//   shell          postfx/shell/: the window with its OpenGL context, the main loop and the F8 switch; it
//                  knows nothing of effects but the EffectHooks it is handed.
//   EffectHooks    the three calls the shell makes into what draws in its window: start-up, frame, shutdown.
//   host           postfx/host/: the effect host, the EffectHooks of every program: the common start-up, the
//                  two P-buffers and the frame, with insertion points for one effect.
//   EffectProgram  what one program of programs/programs.txt hands the host: its P-buffer side and its steps at
//                  the insertion points.
#pragma once

struct EffectHooks {
    // Called by openAppWindow as its last step, after applyGlDefaults, with the window's context current. Returns with
    // the scene buffer's context current, or ends the process with status 1.
    void (*initEffect)();
    // Called by the main loop once per idle pass while the window is active. Returns with the window's context
    // current; the shell then presents. May end the process with status 1.
    void (*renderFrame)();
    // Called first by closeAppWindow, also when the host never started or was already shut down. Makes the
    // window's context current and destroys the effect's P-buffers.
    void (*shutdownEffect)();
};

// Hands the shell the operations that every later open, frame and close calls. The value must outlive them.
void useEffectHooks(const EffectHooks& hooks);
// The hooks handed over last; before any, three that do nothing.
const EffectHooks& effectHooksInUse();

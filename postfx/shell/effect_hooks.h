// The three operations that the shell calls and the effect host supplies.
#pragma once

// Called by applyGlDefaults as its last step, with the window's context current. Returns with the scene
// buffer's context current, or ends the process with status 1.
void initEffect();
// Called by the main loop once per idle pass while the window is active. Returns with the window's context
// current; the shell then presents. May end the process with status 1.
void renderFrame();
// Called first by closeAppWindow, also when the host never started or was already shut down. Makes the
// window's context current and destroys the effect's P-buffers.
void shutdownEffect();

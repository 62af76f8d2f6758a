// The glow program: hands its effect to the host and runs the main loop.

#include "postfx/shell/main_loop.h"
#include "programs/glow/glow_effect.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    useEffectProgram(glowEffect);
    return runMainLoop();
}

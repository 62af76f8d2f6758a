// The three programs' effects by name, for the harness and the tests that pick one at run time.
#pragma once

#include "postfx/host/effect_host.h"

// The effect of the program with this name ("dither", "glow", "edges"), or null.
const EffectProgram* findEffectProgram(const char* programName);

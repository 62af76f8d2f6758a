// The listed programs' effects by name (programs/programs.txt), for the harness and the tests that pick one at
// run time. The build makes the catalogue from the list (programs/effect_catalogue.cpp.in).
#pragma once

#include "postfx/host/effect_host.h"

// The effect of the program of programs/programs.txt with this name, or null.
const EffectProgram* findEffectProgram(const char* programName);

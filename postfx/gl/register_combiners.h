// The register combiners as the effects use them: the five set-up functions and enable/disable. Where the
// driver exports GL_NV_register_combiners (its pointers in glExtensions are set) the calls go to the driver,
// each checked for a GL error and followed by the emulation too, and enable is glEnable(GL_REGISTER_COMBINERS_NV);
// once the driver has refused a call in a context, that context uses the emulation, whose enable binds a
// fragment program generated from the combiner state. Every pointer is always callable.
#pragma once

#include "platform/wgl.h"

struct RegisterCombiners {
    PFNGLCOMBINERPARAMETERINVPROC glCombinerParameteriNV;
    PFNGLCOMBINERPARAMETERFVNVPROC glCombinerParameterfvNV;
    PFNGLCOMBINERINPUTNVPROC glCombinerInputNV;
    PFNGLCOMBINEROUTPUTNVPROC glCombinerOutputNV;
    PFNGLFINALCOMBINERINPUTNVPROC glFinalCombinerInputNV;
    void (*enable)();
    void (*disable)();
    bool driverCombiners;  // true when the driver's own functions are behind the pointers (checked as above)
};

// The set for the current context and the loaded extensions; read it afresh after discoverExtensions().
const RegisterCombiners& registerCombiners();

// Whether combiner drawing can run in the current context: through the driver, or through the emulation
// (which needs OpenGL 2.0 with a compatibility context). Where it cannot, effects skip the combiner quad.
bool registerCombinersAvailable();

// How many fragment programs the emulation has compiled in this process (for tests and benchmarks).
unsigned long combinerProgramsCompiled();

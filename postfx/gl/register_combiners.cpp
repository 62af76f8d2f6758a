#include "postfx/gl/register_combiners.h"

#include "postfx/gl/combiner_program_cache.h"
#include "postfx/gl/emulated_register_combiners.h"
#include "postfx/gl/gl_extensions.h"

namespace {

bool driverExportsCombiners() {
    return glExtensions.glCombinerParameteriNV != nullptr && glExtensions.glCombinerParameterfvNV != nullptr &&
           glExtensions.glCombinerInputNV != nullptr && glExtensions.glCombinerOutputNV != nullptr &&
           glExtensions.glFinalCombinerInputNV != nullptr;
}

void enableDriverCombiners() { glEnable(GL_REGISTER_COMBINERS_NV); }
void disableDriverCombiners() { glDisable(GL_REGISTER_COMBINERS_NV); }

RegisterCombiners combiners = {};

}  // namespace

const RegisterCombiners& registerCombiners() {
    if (driverExportsCombiners()) {
        combiners = {glExtensions.glCombinerParameteriNV, glExtensions.glCombinerParameterfvNV,
                     glExtensions.glCombinerInputNV,      glExtensions.glCombinerOutputNV,
                     glExtensions.glFinalCombinerInputNV, enableDriverCombiners,
                     disableDriverCombiners,              true};
    } else {
        combiners = {emulatedCombinerParameteriNV, emulatedCombinerParameterfvNV,  emulatedCombinerInputNV,
                     emulatedCombinerOutputNV,     emulatedFinalCombinerInputNV,   enableEmulatedRegisterCombiners,
                     disableEmulatedRegisterCombiners, false};
    }
    return combiners;
}

bool registerCombinersAvailable() { return driverExportsCombiners() || emulatedRegisterCombinersUsable(); }

unsigned long combinerProgramsCompiled() { return compiledCombinerProgramCount(); }

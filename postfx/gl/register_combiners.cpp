#include "postfx/gl/register_combiners.h"

#include "postfx/gl/combiner_contexts.h"
#include "postfx/gl/combiner_program_cache.h"
#include "postfx/gl/emulated_register_combiners.h"
#include "postfx/gl/gl_extensions.h"

namespace {

bool driverExportsCombiners() {
    return glExtensions.glCombinerParameteriNV != nullptr && glExtensions.glCombinerParameterfvNV != nullptr &&
           glExtensions.glCombinerInputNV != nullptr && glExtensions.glCombinerOutputNV != nullptr &&
           glExtensions.glFinalCombinerInputNV != nullptr;
}

bool driverRefusedInThisContext() {
    const CombinerContext* record = currentCombinerContext();
    return record != nullptr && record->driverRefused;
}

// After each driver call: a GL error means the driver refused the program (NV_register_combiners before
// version 1.6 refuses a sum output together with dot products, for one). The context then draws through the
// emulation, which has followed every call.
void checkDriverAnswer() {
    if (glGetError() == GL_NO_ERROR) return;
    if (CombinerContext* record = currentCombinerContext()) record->driverRefused = true;
}

void APIENTRY checkedParameteri(GLenum pname, GLint param) {
    glExtensions.glCombinerParameteriNV(pname, param);
    checkDriverAnswer();
    emulatedCombinerParameteriNV(pname, param);
}
void APIENTRY checkedParameterfv(GLenum pname, const GLfloat* params) {
    glExtensions.glCombinerParameterfvNV(pname, params);
    checkDriverAnswer();
    emulatedCombinerParameterfvNV(pname, params);
}
void APIENTRY checkedInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    glExtensions.glCombinerInputNV(stage, portion, variable, input, mapping, usage);
    checkDriverAnswer();
    emulatedCombinerInputNV(stage, portion, variable, input, mapping, usage);
}
void APIENTRY checkedOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                            GLboolean abDot, GLboolean cdDot, GLboolean mux) {
    glExtensions.glCombinerOutputNV(stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
    checkDriverAnswer();
    emulatedCombinerOutputNV(stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
}
void APIENTRY checkedFinalInput(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    glExtensions.glFinalCombinerInputNV(variable, input, mapping, usage);
    checkDriverAnswer();
    emulatedFinalCombinerInputNV(variable, input, mapping, usage);
}

// The enable decides, since a refusal may come with any call of the program before it.
void enableDriverCombiners() {
    if (driverRefusedInThisContext())
        enableEmulatedRegisterCombiners();
    else
        glEnable(GL_REGISTER_COMBINERS_NV);
}
void disableDriverCombiners() {
    if (driverRefusedInThisContext())
        disableEmulatedRegisterCombiners();
    else
        glDisable(GL_REGISTER_COMBINERS_NV);
}

RegisterCombiners combiners = {};

}  // namespace

const RegisterCombiners& registerCombiners() {
    if (driverExportsCombiners() && !driverRefusedInThisContext()) {
        // An error left by earlier work must not count as the driver's answer to the program.
        for (int i = 0; i < 16 && glGetError() != GL_NO_ERROR; ++i) {
        }
        combiners = {checkedParameteri, checkedParameterfv,    checkedInput,           checkedOutput,
                     checkedFinalInput, enableDriverCombiners, disableDriverCombiners, true};
    } else {
        combiners = {emulatedCombinerParameteriNV,     emulatedCombinerParameterfvNV,
                     emulatedCombinerInputNV,          emulatedCombinerOutputNV,
                     emulatedFinalCombinerInputNV,     enableEmulatedRegisterCombiners,
                     disableEmulatedRegisterCombiners, false};
    }
    return combiners;
}

bool registerCombinersAvailable() { return driverExportsCombiners() || emulatedRegisterCombinersUsable(); }

unsigned long combinerProgramsCompiled() { return compiledCombinerProgramCount(); }

/*
 * Puts the extension's calls on top of the state functions for whichever context is current. A
 * setter changes the context's record and hands the resulting GL error to settle, which records a
 * refusal or, while the combiners are enabled, rebinds the program for the new state. Binding
 * looks up a program by a key made from the state and the sampled units, then refreshes its
 * uniforms. Texture enables and the fog mode are read from GL only at that moment, so a change to
 * either shows after the next bind.
 */
#include "postfx/gl/emulated_register_combiners.h"

#include "postfx/gl/combiner_contexts.h"
#include "postfx/gl/combiner_program_cache.h"
#include "postfx/gl/combiner_program_key.h"
#include "postfx/gl/combiner_shader_source.h"

namespace {

// Which of the `read` units have 2D texturing on; the active unit is left as it was.
unsigned texturedUnits(const CombinerContext& record, unsigned read) {
    // Leaves before any GL query when the combiners read no texture.
    if (read == 0) return 0;
    // Without glActiveTexture no other unit can be selected, so only bit 0 can be answered.
    if (record.gl.glActiveTexture == nullptr) return (read & 1u) && glIsEnabled(GL_TEXTURE_2D) ? 1u : 0u;
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    unsigned textured = 0;
    // glIsEnabled(GL_TEXTURE_2D) answers for the active unit, so each unit read has to be selected
    // in turn. With units 0 and 2 read (binary 101) and texturing off on unit 2, the result is
    // binary 001.
    for (int unit = 0; unit < record.state.textureUnits; ++unit) {
        if (!(read & (1u << unit))) continue;
        record.gl.glActiveTexture(GL_TEXTURE0 + unit);
        if (glIsEnabled(GL_TEXTURE_2D)) textured |= 1u << unit;
    }
    record.gl.glActiveTexture(static_cast<GLenum>(active));
    return textured;
}

// GL_EXP is GL's initial mode, and any mode other than linear or EXP2 is treated as EXP.
CombinerFogMode currentFogMode() {
    if (!glIsEnabled(GL_FOG)) return combinerFogOff;
    GLint mode = GL_EXP;
    glGetIntegerv(GL_FOG_MODE, &mode);
    if (mode == GL_LINEAR) return combinerFogLinear;
    return mode == GL_EXP2 ? combinerFogExp2 : combinerFogExp;
}

// Binds the program of the current state, compiling it on first use, and sets its uniforms.
void bindCombinerProgram(CombinerContext& record) {
    const GlslFunctions& gl = record.gl;
    // Leaves before any GL call, since the function pointers may not be there; the program in use
    // stays as it was.
    if (!gl.usable) {
        recordCombinerError(record, GL_INVALID_OPERATION);
        return;
    }
    const CombinerState& state = record.state;
    // The same mask must go into both the key and the shader source: it decides which texture
    // registers are sampled and which are 0, so two masks need two programs.
    unsigned sampled = texturedUnits(record, combinerUnitsRead(state));
    CombinerProgramKey key;
    makeCombinerProgramKey(state, sampled, key);
    const CombinerProgram& program = combinerProgramFor(record.programs, gl, state, key, sampled);
    if (program.program == 0) {
        // The driver refused the generated shader (the user has been told): the quad draws nothing, rather
        // than the fixed-function texturing or a stale program.
        gl.glUseProgram(combinerRefusalProgram(record.programs, gl));
        recordCombinerError(record, GL_INVALID_OPERATION);
        return;
    }
    // Must come before the uniform calls, which act on the program in use.
    gl.glUseProgram(program.program);
    // Sent on every bind because a cached program keeps the values of its last use. A negative
    // location means that the shader does not read that constant.
    for (int i = 0; i < 2; ++i)
        if (program.constantLocations[i] >= 0)
            gl.glUniform4fv(program.constantLocations[i], 1, state.constantColors[i]);
    if (program.fogModeLocation >= 0) gl.glUniform1i(program.fogModeLocation, currentFogMode());
}

// Records a refused call; an accepted change while enabled takes effect for the next draw at once.
void settle(CombinerContext& record, GLenum error) {
    // The state has already changed when this runs, as the callers evaluate the state function in
    // the argument. While disabled, a change only waits in the record; while enabled, each
    // accepted call binds again, so ten setup calls bind ten times, against once if they precede
    // the enabling.
    if (error != GL_NO_ERROR)
        recordCombinerError(record, error);
    else if (record.enabled)
        bindCombinerProgram(record);
}

}  // namespace

void APIENTRY emulatedCombinerParameterfvNV(GLenum pname, const GLfloat* params) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerParameterfv(record->state, pname, params));
}

void APIENTRY emulatedCombinerParameterfNV(GLenum pname, GLfloat param) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerParameterf(record->state, pname, param));
}

void APIENTRY emulatedCombinerParameterivNV(GLenum pname, const GLint* params) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerParameteriv(record->state, pname, params));
}

void APIENTRY emulatedCombinerParameteriNV(GLenum pname, GLint param) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerParameteri(record->state, pname, param));
}

void APIENTRY emulatedCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                                      GLenum componentUsage) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerInput(record->state, stage, portion, variable, input, mapping, componentUsage));
}

void APIENTRY emulatedCombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,
                                       GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                                       GLboolean muxSum) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, combinerOutput(record->state, stage, portion, abOutput, cdOutput, sumOutput, scale, bias,
                                       abDotProduct, cdDotProduct, muxSum));
}

void APIENTRY emulatedFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage) {
    if (CombinerContext* record = currentCombinerContext())
        settle(*record, finalCombinerInput(record->state, variable, input, mapping, componentUsage));
}

// The getters skip settle because a query changes no state and needs no new bind. They pass their
// result to recordCombinerError even when it is GL_NO_ERROR.
void APIENTRY emulatedGetCombinerInputParameterivNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname,
                                                    GLint* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    recordCombinerError(*record, getCombinerInputParameter(record->state, stage, portion, variable, pname, params));
}

void APIENTRY emulatedGetCombinerInputParameterfvNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname,
                                                    GLfloat* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    GLint value = 0;
    // A null params is passed on as a null pointer, so the state function reports it in its usual
    // order of checks. Success therefore implies that params is not null, which makes the write
    // below valid. The enumerants are small enough for a float to hold exactly.
    GLenum error = getCombinerInputParameter(record->state, stage, portion, variable, pname, params ? &value : nullptr);
    if (error == GL_NO_ERROR) *params = static_cast<GLfloat>(value);
    recordCombinerError(*record, error);
}

void APIENTRY emulatedGetCombinerOutputParameterivNV(GLenum stage, GLenum portion, GLenum pname, GLint* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    recordCombinerError(*record, getCombinerOutputParameter(record->state, stage, portion, pname, params));
}

void APIENTRY emulatedGetCombinerOutputParameterfvNV(GLenum stage, GLenum portion, GLenum pname, GLfloat* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    GLint value = 0;
    // Same route through a local integer as in the input getter: params is written only on
    // success.
    GLenum error = getCombinerOutputParameter(record->state, stage, portion, pname, params ? &value : nullptr);
    if (error == GL_NO_ERROR) *params = static_cast<GLfloat>(value);
    recordCombinerError(*record, error);
}

void APIENTRY emulatedGetFinalCombinerInputParameterivNV(GLenum variable, GLenum pname, GLint* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    recordCombinerError(*record, getFinalCombinerInputParameter(record->state, variable, pname, params));
}

void APIENTRY emulatedGetFinalCombinerInputParameterfvNV(GLenum variable, GLenum pname, GLfloat* params) {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    GLint value = 0;
    // A null params again reaches the state function as null and comes back as an error, so it is
    // not written through.
    GLenum error = getFinalCombinerInputParameter(record->state, variable, pname, params ? &value : nullptr);
    if (error == GL_NO_ERROR) *params = static_cast<GLfloat>(value);
    recordCombinerError(*record, error);
}

void enableEmulatedRegisterCombiners() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    // Stays set even if the bind fails, so the next accepted state change tries again. Calling
    // this while already enabled binds afresh, which picks up changed texture enables and fog
    // mode.
    record->enabled = true;
    bindCombinerProgram(*record);
}

void disableEmulatedRegisterCombiners() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    record->enabled = false;
    // The pointer is tested because a context without usable GLSL functions can be disabled too.
    // The combiner state is kept for the next enabling.
    if (record->gl.glUseProgram != nullptr) record->gl.glUseProgram(0);
}

bool emulatedRegisterCombinersUsable() {
    CombinerContext* record = currentCombinerContext();
    return record != nullptr && record->gl.usable;
}

void forgetEmulatedRegisterCombiners(HGLRC context) { forgetCombinerContext(context); }

GLenum takeEmulatedCombinerError() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return GL_NO_ERROR;
    // Read and cleared together, so a second call with no refusal in between answers GL_NO_ERROR.
    GLenum error = record->error;
    record->error = GL_NO_ERROR;
    return error;
}

const CombinerState* currentEmulatedCombinerState() {
    CombinerContext* record = currentCombinerContext();
    // Points into the live record, not to a copy: later combiner calls on this context show
    // through it.
    return record != nullptr ? &record->state : nullptr;
}

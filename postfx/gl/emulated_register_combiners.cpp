/*
 * Emulates the register combiners on top of GLSL programs. Each entry point finds the current
 * context's record and applies the call to its combiner state. While the emulation is enabled, an
 * accepted change goes on to pick a program by a key built from the state and the texturing, bind
 * it and set its uniforms. Changes made while disabled only alter the state, and enabling binds
 * once for the result. Errors are kept in the record instead of being raised through GL.
 */
#include "postfx/gl/emulated_register_combiners.h"

#include "postfx/gl/combiner_contexts.h"
#include "postfx/gl/combiner_program_cache.h"
#include "postfx/gl/combiner_program_key.h"
#include "postfx/gl/combiner_shader_source.h"

namespace {

// Formats whose texels are unsigned normalised, read as values in [0, 1].
bool normalizedFormat(GLint format) {
    // The values 1 to 4 are the legacy component counts that glTexImage2D accepts as internal
    // formats. A format missing here, even a normalised one such as GL_RGBA16, answers false,
    // which costs only clamps that the shader could have left out.
    switch (format) {
    case 1:
    case 2:
    case 3:
    case 4:
    case GL_ALPHA:
    case GL_ALPHA8:
    case GL_LUMINANCE:
    case GL_LUMINANCE8:
    case GL_LUMINANCE_ALPHA:
    case GL_LUMINANCE8_ALPHA8:
    case GL_INTENSITY:
    case GL_INTENSITY8:
    case GL_RGB:
    case GL_RGB8:
    case GL_RGBA:
    case GL_RGBA8:
    case GL_RGB5_A1:
    case GL_RGBA4:
    case GL_RGB10_A2:
    case GL_R3_G3_B2:
    case GL_RGB5: return true;
    default: return false;
    }
}

struct UnitTexturing {
    unsigned textured;    // 2D texturing on
    unsigned normalized;  // of those, the ones whose texture has an unsigned normalised format
};

// Unit `unit`'s bits of the texturing, read on the active unit.
void readActiveUnit(const CombinerContext& record, int unit, UnitTexturing& texturing) {
    // Returning here leaves both bits clear, so `normalized` stays a subset of `textured`. For
    // unit 2 with a GL_RGBA8 texture, both masks gain 1u << 2 = 4.
    if (!glIsEnabled(GL_TEXTURE_2D)) return;
    texturing.textured |= 1u << unit;
    // Without the level query the unit still counts as textured, but its texels are not taken to
    // be in [0, 1].
    if (record.gl.glGetTexLevelParameteriv == nullptr) return;
    // Zero is not a listed format, so if the query writes nothing the unit counts as not
    // normalised.
    GLint format = 0;
    record.gl.glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_INTERNAL_FORMAT, &format);
    if (normalizedFormat(format)) texturing.normalized |= 1u << unit;
}

// Which of the `read` units have 2D texturing on and which hold normalised texels; the active unit is left as
// it was.
UnitTexturing unitTexturing(const CombinerContext& record, unsigned read) {
    UnitTexturing texturing = {0, 0};
    // A state that reads no texture register needs no GL queries and no unit switching.
    if (read == 0) return texturing;
    // With no way to switch units, only unit 0 can be examined. If `read` is 5 (units 0 and 2),
    // bit 2 stays clear in the result and unit 2 is treated as not sampled.
    if (record.gl.glActiveTexture == nullptr) {
        if (read & 1u) readActiveUnit(record, 0, texturing);
        return texturing;
    }
    // The texture enable and the level query both act on the active unit, so the loop has to
    // switch units. The caller's unit is saved here and restored after the loop; otherwise its
    // next texture call would reach the wrong unit.
    GLint active = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &active);
    for (int unit = 0; unit < record.state.textureUnits; ++unit) {
        if (!(read & (1u << unit))) continue;
        record.gl.glActiveTexture(GL_TEXTURE0 + unit);
        readActiveUnit(record, unit, texturing);
    }
    record.gl.glActiveTexture(static_cast<GLenum>(active));
    return texturing;
}

// The mode is passed as a uniform and is not handed to the program key, so a different fog mode
// needs no other program. It is sampled when a program is bound. Modes other than GL_LINEAR and
// GL_EXP2 count as GL_EXP, GL's initial mode.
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
    // No program is bound in this case, but the record's state and its enabled flag stay as they
    // are, so each later accepted change while enabled comes back here and records the error
    // again.
    if (!gl.usable) {
        recordCombinerError(record, GL_INVALID_OPERATION);
        return;
    }
    const CombinerState& state = record.state;
    // Only units whose registers the state reads are examined, so texturing on an unread unit does
    // not affect the choice of program.
    const UnitTexturing texturing = unitTexturing(record, combinerUnitsRead(state));
    const unsigned sampled = texturing.textured, normalized = texturing.normalized;
    CombinerProgramKey key;
    makeCombinerProgramKey(state, sampled, normalized, key);
    const CombinerProgram& program = combinerProgramFor(record.programs, gl, state, key, sampled, normalized);
    if (program.program == 0) {
        // The driver refused the generated shader (the user has been told): the quad draws nothing, rather
        // than the fixed-function texturing or a stale program.
        gl.glUseProgram(combinerRefusalProgram(record.programs, gl));
        recordCombinerError(record, GL_INVALID_OPERATION);
        return;
    }
    // This must come before the uniforms, because glUniform* writes to the program in use. A
    // program keeps its uniform values between uses, so a cached one may hold older constants and
    // is given the current ones at each bind. A negative location marks a uniform the shader does
    // not read.
    gl.glUseProgram(program.program);
    for (int i = 0; i < 2; ++i)
        if (program.constantLocations[i] >= 0)
            gl.glUniform4fv(program.constantLocations[i], 1, state.constantColors[i]);
    if (program.fogModeLocation >= 0) gl.glUniform1i(program.fogModeLocation, currentFogMode());
}

// Records a refused call; an accepted change while enabled takes effect for the next draw at once.
void settle(CombinerContext& record, GLenum error) {
    // The state function has already run as the caller's argument, so binding sees the new state.
    // Ten accepted changes while enabled bind ten times, intermediate states included; made while
    // disabled, they bind nothing until the enable.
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

// Queries bypass settle(), since they change no state and need no new program.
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
    // The query yields an integer, so it goes through a local and is converted on success; on an
    // error the caller's value is untouched. A null `params` is passed on as null, so that the
    // query judges the caller's pointer and not the local's address.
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
    GLenum error = getFinalCombinerInputParameter(record->state, variable, pname, params ? &value : nullptr);
    if (error == GL_NO_ERROR) *params = static_cast<GLfloat>(value);
    recordCombinerError(*record, error);
}

void enableEmulatedRegisterCombiners() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    // The flag stays set even when binding fails, so a later accepted change tries again.
    record->enabled = true;
    bindCombinerProgram(*record);
}

void disableEmulatedRegisterCombiners() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return;
    record->enabled = false;
    // Program 0 hands fragments back to fixed-function processing. The combiner state is kept, so
    // enabling again binds a program for it.
    if (record->gl.glUseProgram != nullptr) record->gl.glUseProgram(0);
}

bool emulatedRegisterCombinersUsable() {
    CombinerContext* record = currentCombinerContext();
    return record != nullptr && record->gl.usable;
}

// Takes the context's handle instead of looking up the current context.
void forgetEmulatedRegisterCombiners(HGLRC context) { forgetCombinerContext(context); }

GLenum takeEmulatedCombinerError() {
    CombinerContext* record = currentCombinerContext();
    if (record == nullptr) return GL_NO_ERROR;
    // Reading clears the error, so a second take with no refused call in between answers
    // GL_NO_ERROR.
    GLenum error = record->error;
    record->error = GL_NO_ERROR;
    return error;
}

const CombinerState* currentEmulatedCombinerState() {
    CombinerContext* record = currentCombinerContext();
    // Points into the context's record and is no copy, so later combiner calls on that context
    // show through it.
    return record != nullptr ? &record->state : nullptr;
}

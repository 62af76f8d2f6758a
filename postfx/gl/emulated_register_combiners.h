// GL_NV_register_combiners for drivers that do not export it: the extension's 13 entry points, with its
// signatures, on the state of the current context, and the enable and disable that bind and unbind the
// fragment program generated from that state. Refused calls change nothing and leave their GL error in the
// context's record, to be taken with takeEmulatedCombinerError(). Without a current context calls do nothing.
#pragma once

#include "platform/wgl.h"
#include "postfx/gl/combiner_state.h"

void APIENTRY emulatedCombinerParameterfvNV(GLenum pname, const GLfloat* params);
void APIENTRY emulatedCombinerParameterfNV(GLenum pname, GLfloat param);
void APIENTRY emulatedCombinerParameterivNV(GLenum pname, const GLint* params);
void APIENTRY emulatedCombinerParameteriNV(GLenum pname, GLint param);
void APIENTRY emulatedCombinerInputNV(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping,
                                      GLenum componentUsage);
void APIENTRY emulatedCombinerOutputNV(GLenum stage, GLenum portion, GLenum abOutput, GLenum cdOutput, GLenum sumOutput,
                                       GLenum scale, GLenum bias, GLboolean abDotProduct, GLboolean cdDotProduct,
                                       GLboolean muxSum);
void APIENTRY emulatedFinalCombinerInputNV(GLenum variable, GLenum input, GLenum mapping, GLenum componentUsage);
void APIENTRY emulatedGetCombinerInputParameterfvNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname,
                                                    GLfloat* params);
void APIENTRY emulatedGetCombinerInputParameterivNV(GLenum stage, GLenum portion, GLenum variable, GLenum pname,
                                                    GLint* params);
void APIENTRY emulatedGetCombinerOutputParameterfvNV(GLenum stage, GLenum portion, GLenum pname, GLfloat* params);
void APIENTRY emulatedGetCombinerOutputParameterivNV(GLenum stage, GLenum portion, GLenum pname, GLint* params);
void APIENTRY emulatedGetFinalCombinerInputParameterfvNV(GLenum variable, GLenum pname, GLfloat* params);
void APIENTRY emulatedGetFinalCombinerInputParameterivNV(GLenum variable, GLenum pname, GLint* params);

// glEnable / glDisable(GL_REGISTER_COMBINERS_NV). Enabling binds the program for the current state and reads
// which units have 2D texturing on at that moment; a state change while enabled binds the new program at once.
// Disabling unbinds it (glUseProgram(0)).
void enableEmulatedRegisterCombiners();
void disableEmulatedRegisterCombiners();

// Whether the current context can draw through the emulation (OpenGL 2.0 compatibility context).
bool emulatedRegisterCombinersUsable();

// For the owner of a context, before it deletes the context: forgets the context's state and programs.
void forgetEmulatedRegisterCombiners(HGLRC context);

// The current context's first refused call since the last take (GL_NO_ERROR if none), and clears it.
GLenum takeEmulatedCombinerError();

// The current context's combiner state; null without a current context.
const CombinerState* currentEmulatedCombinerState();

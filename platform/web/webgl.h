// The WebGL 2 functions the OpenGL layer draws with. Emscripten's WebGL library offers each one also under
// an emscripten_ name; the layer calls those, since the plain names are the layer's own OpenGL 1.1.
#pragma once

#include <GL/gl.h>

extern "C" {
// Takes GL_TEXTURE0 plus the unit, while a sampler uniform takes the bare unit number: GL_TEXTURE2
// here pairs with the value 2 in emscripten_glUniform1i.
void emscripten_glActiveTexture(GLenum texture);
void emscripten_glAttachShader(GLuint program, GLuint shader);
// Takes effect at the next emscripten_glLinkProgram, so it must come before the link; a program
// already linked keeps its locations.
void emscripten_glBindAttribLocation(GLuint program, GLuint index, const GLchar* name);
void emscripten_glBindBuffer(GLenum target, GLuint buffer);
// Framebuffer 0 is the canvas; a P-buffer draws through a framebuffer object of its own.
void emscripten_glBindFramebuffer(GLenum target, GLuint framebuffer);
void emscripten_glBindRenderbuffer(GLenum target, GLuint renderbuffer);
void emscripten_glBindTexture(GLenum target, GLuint texture);
void emscripten_glBindVertexArray(GLuint array);
void emscripten_glBlendFunc(GLenum source, GLenum destination);
void emscripten_glBufferData(GLenum target, GLsizeiptr size, const void* data, GLenum usage);
void emscripten_glBufferSubData(GLenum target, GLintptr offset, GLsizeiptr size, const void* data);
GLenum emscripten_glCheckFramebufferStatus(GLenum target);
// Obeys the colour and depth masks: with emscripten_glDepthMask(GL_FALSE) in force, a depth clear
// leaves the depth buffer as it was.
void emscripten_glClear(GLbitfield mask);
void emscripten_glClearColor(GLfloat red, GLfloat green, GLfloat blue, GLfloat alpha);
// Takes a float, where OpenGL 1.1's glClearDepth takes a double.
void emscripten_glClearDepthf(GLfloat depth);
void emscripten_glColorMask(GLboolean red, GLboolean green, GLboolean blue, GLboolean alpha);
void emscripten_glCompileShader(GLuint shader);
GLuint emscripten_glCreateProgram(void);
GLuint emscripten_glCreateShader(GLenum type);
void emscripten_glCullFace(GLenum mode);
void emscripten_glDeleteBuffers(GLsizei n, const GLuint* buffers);
void emscripten_glDeleteFramebuffers(GLsizei n, const GLuint* framebuffers);
void emscripten_glDeleteProgram(GLuint program);
void emscripten_glDeleteRenderbuffers(GLsizei n, const GLuint* renderbuffers);
// A shader still attached to a program is only marked for deletion and lives on until it is
// detached or the program goes, so it can be deleted right after linking.
void emscripten_glDeleteShader(GLuint shader);
void emscripten_glDeleteTextures(GLsizei n, const GLuint* textures);
void emscripten_glDepthFunc(GLenum function);
void emscripten_glDepthMask(GLboolean flag);
void emscripten_glDisable(GLenum capability);
void emscripten_glDisableVertexAttribArray(GLuint index);
void emscripten_glDrawArrays(GLenum mode, GLint first, GLsizei count);
// With an element buffer bound, indices is a byte offset into it, not an address: starting at the
// sixth GL_UNSIGNED_SHORT index means 12. WebGL has no GL_QUADS mode, so quads must be drawn as
// triangles.
void emscripten_glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices);
void emscripten_glEnable(GLenum capability);
void emscripten_glEnableVertexAttribArray(GLuint index);
void emscripten_glFlush(void);
void emscripten_glFramebufferRenderbuffer(GLenum target, GLenum attachment, GLenum renderbufferTarget,
                                          GLuint renderbuffer);
void emscripten_glFramebufferTexture2D(GLenum target, GLenum attachment, GLenum textureTarget, GLuint texture,
                                       GLint level);
void emscripten_glFrontFace(GLenum mode);
void emscripten_glGenBuffers(GLsizei n, GLuint* buffers);
void emscripten_glGenFramebuffers(GLsizei n, GLuint* framebuffers);
void emscripten_glGenRenderbuffers(GLsizei n, GLuint* renderbuffers);
void emscripten_glGenTextures(GLsizei n, GLuint* textures);
void emscripten_glGenVertexArrays(GLsizei n, GLuint* arrays);
void emscripten_glGenerateMipmap(GLenum target);
// Reading an error also clears it, so a second call does not report the same one again.
GLenum emscripten_glGetError(void);
void emscripten_glGetIntegerv(GLenum name, GLint* values);
void emscripten_glGetProgramInfoLog(GLuint program, GLsizei size, GLsizei* length, GLchar* log);
void emscripten_glGetProgramiv(GLuint program, GLenum name, GLint* value);
void emscripten_glGetShaderInfoLog(GLuint shader, GLsizei size, GLsizei* length, GLchar* log);
void emscripten_glGetShaderiv(GLuint shader, GLenum name, GLint* value);
const GLubyte* emscripten_glGetString(GLenum name);
// Needs a linked program. Gives -1 for a name that is not an active uniform, and the uniform
// setters silently ignore -1.
GLint emscripten_glGetUniformLocation(GLuint program, const GLchar* name);
void emscripten_glLinkProgram(GLuint program);
// Unpack alignment starts at 4: a GL_RGB byte image 3 pixels wide has 9-byte rows, read as 12
// unless the alignment is set to 1.
void emscripten_glPixelStorei(GLenum name, GLint value);
void emscripten_glRenderbufferStorage(GLenum target, GLenum format, GLsizei width, GLsizei height);
void emscripten_glShaderSource(GLuint shader, GLsizei count, const GLchar* const* source, const GLint* length);
void emscripten_glTexImage2D(GLenum target, GLint level, GLint internalFormat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels);
void emscripten_glTexParameteri(GLenum target, GLenum name, GLint value);
// Fixes the texture's size and format for good; a later emscripten_glTexImage2D on the same
// texture is an error.
void emscripten_glTexStorage2D(GLenum target, GLsizei levels, GLenum format, GLsizei width, GLsizei height);
void emscripten_glUniform1f(GLint location, GLfloat value);
void emscripten_glUniform1i(GLint location, GLint value);
void emscripten_glUniform1iv(GLint location, GLsizei count, const GLint* values);
void emscripten_glUniform3fv(GLint location, GLsizei count, const GLfloat* values);
void emscripten_glUniform4fv(GLint location, GLsizei count, const GLfloat* values);
void emscripten_glUniformMatrix3fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* values);
// Like the other uniform setters, writes to the program in use, so emscripten_glUseProgram comes
// first. The count is of matrices, 16 floats to each, not of floats.
void emscripten_glUniformMatrix4fv(GLint location, GLsizei count, GLboolean transpose, const GLfloat* values);
void emscripten_glUseProgram(GLuint program);
// The value an attribute has while its array is disabled.
void emscripten_glVertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);
// Records the buffer bound to GL_ARRAY_BUFFER at this call, so that buffer must be bound first. A
// stride of 0 means tightly packed.
void emscripten_glVertexAttribPointer(GLuint index, GLint size, GLenum type, GLboolean normalized, GLsizei stride,
                                      const void* pointer);
void emscripten_glViewport(GLint x, GLint y, GLsizei width, GLsizei height);
}

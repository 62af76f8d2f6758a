// OpenGL as the programs see it: the 1.1 core and GLU from the system's libraries, and the extension
// enumerants and function-pointer types of the system's <GL/glext.h>. Extension functions are never called
// directly; they are looked up at run time with wglGetProcAddress.
#pragma once

#include "platform/win32.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>

// dither's register-combiner program: luminance plus noise into the fragment's alpha, white colour.
#pragma once

#include "postfx/gl/register_combiners.h"

// Loads the program into the current context through the given combiner functions.
void setupDitherCombiners(const RegisterCombiners& rc);

// dither's register-combiner programme: luminance plus noise into the fragment's alpha, white colour.
#pragma once

#include "postfx/gl/register_combiners.h"

// Loads the programme into the current context through the given combiner functions.
void setupDitherCombiners(const RegisterCombiners& rc);

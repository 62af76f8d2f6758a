// edges' register-combiner program: min(1, 12 (h^2 + v^2)) from the four neighbour texels on units 0 to 3.
#pragma once

#include "postfx/gl/register_combiners.h"

// Loads the program into the current context through the given combiner functions.
void setupEdgeCombiners(const RegisterCombiners& rc);

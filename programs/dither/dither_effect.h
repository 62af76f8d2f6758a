// dither's effect as the host runs it: 512 x 512 buffers, the noise texture, the lit bunny and the stipple.
#pragma once

#include "postfx/host/effect_host.h"

extern const EffectProgram ditherEffect;

// glow's effect as the host runs it: 64 x 64 buffers, the glow source, the blur and the lit bunny with its glow.
#pragma once

#include "postfx/host/effect_host.h"

extern const EffectProgram glowEffect;

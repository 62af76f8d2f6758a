// edges' effect as the host runs it: 512 x 512 buffers, the lit bunny and the edge image.
#pragma once

#include "postfx/host/effect_host.h"

extern const EffectProgram edgesEffect;

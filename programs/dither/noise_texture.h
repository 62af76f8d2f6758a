// dither's noise: a fixed noiseSide x noiseSide texture of the generator's grey levels.
#pragma once

#include "postfx/scene/texture.h"
#include "programs/dither/noise_generator.h"

// The noise texture of the current window context, made by buildNoiseTexture.
extern Texture* noiseTexture;
// Builds noiseTexture in the current context with all mipmap levels. False when its memory cannot be had.
bool buildNoiseTexture();

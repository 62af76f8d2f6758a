// dither's noise: a fixed 512 x 512 texture of grey levels 16 to 255 from the C run-time's classic
// pseudo-random recurrence, seeded once with 1 at process start and never reseeded.
#pragma once

#include "postfx/scene/texture.h"

#include <cstdint>

constexpr int noiseSide = 512;

// The next value of the generator, 0 to 32767: state = state * 214013 + 2531011, value = (state >> 16) & 0x7FFF.
int nextNoiseValue();
// The noise level of one draw: 16 + (r & 255), at most 255.
uint8_t noiseLevel(int value);
// Fills texelCount RGBA texels of four equal bytes with the next levels of the generator.
void fillNoiseTexels(uint8_t* texels, int texelCount);

// The noise texture of the current window context, made by buildNoiseTexture.
extern Texture* noiseTexture;
// Builds noiseTexture in the current context with all mipmap levels. False when its memory cannot be had.
bool buildNoiseTexture();

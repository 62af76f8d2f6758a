// dither's noise levels: the C run-time's classic pseudo-random recurrence, seeded once with 1 at process
// start and never reseeded, turned into grey levels 16 to 255. No GL here.
#pragma once

#include <cstdint>

constexpr int noiseSide = 512;

// The next value of the generator, 0 to 32767: state = state * 214013 + 2531011, value = (state >> 16) & 0x7FFF.
int nextNoiseValue();
// The noise level of one draw: 16 + (r & 255), at most 255.
uint8_t noiseLevel(int value);
// Fills texelCount RGBA texels of four equal bytes with the next levels of the generator.
void fillNoiseTexels(uint8_t* texels, int texelCount);

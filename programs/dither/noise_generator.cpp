/*
 * Draws grey levels from one process-wide state, one draw per texel, so a second fill continues
 * the sequence instead of repeating the first.
 */
#include "programs/dither/noise_generator.h"

namespace {
uint32_t generatorState = 1;
}

int nextNoiseValue() {
    generatorState = generatorState * 214013u + 2531011u;
    return static_cast<int>((generatorState >> 16) & 0x7FFFu);
}

uint8_t noiseLevel(int value) {
    // The first draw, 41, gives 57; low bytes from 239 up all end at 255.
    const int level = 16 + (value & 255);
    return static_cast<uint8_t>(level > 255 ? 255 : level);
}

void fillNoiseTexels(uint8_t* texels, int texelCount) {
    for (int k = 0; k < texelCount; ++k) {
        const uint8_t level = noiseLevel(nextNoiseValue());
        texels[4 * k + 0] = level;
        texels[4 * k + 1] = level;
        texels[4 * k + 2] = level;
        texels[4 * k + 3] = level;
    }
}

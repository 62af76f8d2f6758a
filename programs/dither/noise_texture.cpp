#include "programs/dither/noise_texture.h"

#include "platform/opengl.h"

#include <cstdlib>

Texture* noiseTexture = nullptr;

namespace {
uint32_t generatorState = 1;
}

int nextNoiseValue() {
    generatorState = generatorState * 214013u + 2531011u;
    return static_cast<int>((generatorState >> 16) & 0x7FFFu);
}

uint8_t noiseLevel(int value) {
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

bool buildNoiseTexture() {
    auto* texels = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(noiseSide) * noiseSide * 4));
    if (texels == nullptr) return false;
    fillNoiseTexels(texels, noiseSide * noiseSide);
    // The wrapper of an earlier window context goes; its GL texture ended with that context.
    delete noiseTexture;
    noiseTexture = new Texture;
    noiseTexture->create();
    gluBuild2DMipmaps(GL_TEXTURE_2D, 4, noiseSide, noiseSide, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    std::free(texels);
    return true;
}

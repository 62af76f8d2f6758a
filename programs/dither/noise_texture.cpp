#include "programs/dither/noise_texture.h"

#include "platform/opengl.h"

#include <cstdlib>

Texture* noiseTexture = nullptr;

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

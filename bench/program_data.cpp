// The data preparation of a program's start-up without its GL uploads: the mesh with its normals, the two
// images and, for dither, the noise texels.

#include "postfx/scene/bmp_image.h"
#include "postfx/scene/mesh.h"

#include <cstdlib>
#include <cstring>
#include <vector>

#ifdef VANTRY_WITH_NOISE
#include "programs/dither/noise_texture.h"
#endif

bool prepareProgramData() {
    bool prepared = readMesh("./data/bunny");
    for (const char* path : {"./data/keys.bmp", "./data/floor2.bmp"}) {
        RgbImage* image = loadBmpImage(path);
        prepared = prepared && image != nullptr;
        if (image != nullptr) {
            std::free(image->pixels);
            std::free(image);
        }
    }
#ifdef VANTRY_WITH_NOISE
    std::vector<uint8_t> texels(static_cast<size_t>(noiseSide) * noiseSide * 4);
    fillNoiseTexels(texels.data(), noiseSide * noiseSide);
#endif
    return prepared;
}

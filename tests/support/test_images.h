// Synthetic images for the effect tests: RGBA bytes, bottom row first, as the scene buffer holds them.
#pragma once

#include <cstdint>
#include <vector>

namespace testing_support {

struct Rgb {
    uint8_t r, g, b;
};

// A side x side RGBA image whose every texel is `colour` with the given alpha (opaque unless told otherwise).
std::vector<uint8_t> filledImage(int side, Rgb colour, uint8_t alpha = 255);

}  // namespace testing_support

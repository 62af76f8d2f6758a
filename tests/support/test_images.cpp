/*
 * Builds a square test image by writing the same four bytes at every fourth offset of a buffer of
 * side * side * 4 bytes.
 */
#include "tests/support/test_images.h"

#include <cstddef>

namespace testing_support {

std::vector<uint8_t> filledImage(int side, Rgb colour, uint8_t alpha) {
    std::vector<uint8_t> image(static_cast<size_t>(side) * side * 4);
    for (size_t i = 0; i < image.size(); i += 4) {
        image[i] = colour.r;
        image[i + 1] = colour.g;
        image[i + 2] = colour.b;
        image[i + 3] = alpha;
    }
    return image;
}

}  // namespace testing_support

// The BMP decoder on arbitrary bytes: it must answer every input without reading outside it, and an image it
// gives must be exactly as large as its size says.
#include "fuzz_check.h"
#include "postfx/scene/bmp_decoder.h"

#include <sanitizer/allocator_interface.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

int64_t field(const uint8_t* data, size_t offset) {
    return int32_t(uint32_t(data[offset]) | uint32_t(data[offset + 1]) << 8 | uint32_t(data[offset + 2]) << 16 |
                   uint32_t(data[offset + 3]) << 24);
}

// A run-length encoded file of a few bytes may declare a picture of up to the decoder's limit, 48 MB, which
// it fills in full, and the fuzzer crawls at a few hundred runs a second. Such pictures go through the
// same code as small ones (the limit itself is checked before any allocation), so they are left out here.
bool largeRunLengthPicture(const uint8_t* data, size_t size) {
    if (size < 34 || field(data, 14) == 12) return false;
    const int64_t compression = field(data, 30);
    if (compression != 1 && compression != 2) return false;
    const int64_t width = field(data, 18);
    const int64_t height = field(data, 22);
    return width * (height < 0 ? -height : height) > (int64_t(1) << 16);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (largeRunLengthPicture(data, size)) return 0;
    RgbImage* image = reinterpret_cast<RgbImage*>(uintptr_t(1));  // must be overwritten
    const BmpFailure failure = decodeBmp(data, size, &image);
    if (failure != BmpFailure::None) {
        FUZZ_CHECK(image == nullptr);
        return 0;
    }
    FUZZ_CHECK(image != nullptr && image->pixels != nullptr);
    FUZZ_CHECK(image->width > 0 && image->height > 0);
    const size_t bytes = size_t(image->width) * size_t(image->height) * 3;
    FUZZ_CHECK(bytes <= maxBmpPixelBytes);
    FUZZ_CHECK(__sanitizer_get_allocated_size(image->pixels) >= bytes);
    // Reading every byte lets the sanitizers see the whole buffer as the upload will.
    unsigned sum = 0;
    for (size_t i = 0; i < bytes; ++i) sum += image->pixels[i];
    volatile unsigned sink = sum;
    (void)sink;
    std::free(image->pixels);
    std::free(image);
    return 0;
}

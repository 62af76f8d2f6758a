// Decoding of BMP file contents held in memory into an RgbImage. Pure code: no file access, no GL, no
// platform calls, so every input can be tried directly.
//
// Accepted: the 14-byte file header "BM"; the 12-byte OS/2 bitmap header and the 40-byte Windows bitmap
// header (also its 52-, 56-, 108- and 124-byte successors, whose extra fields are ignored except for the
// colour masks); 1, 4 and 8 bits per pixel with a colour table, uncompressed or (4 and 8 bits) run-length
// encoded; 16 and 32 bits per pixel, uncompressed with the default layout or with colour masks; 24 bits per
// pixel; bottom-up and top-down row order.
#pragma once

#include "postfx/scene/bmp_image.h"

#include <cstddef>

// Why a file gives no image. Each kind has its own text for the user.
enum class BmpFailure {
    None,             // decoded
    Unreadable,       // the file cannot be opened or read, or ends inside its headers
    UnknownFormat,    // no "BM" signature, or a bitmap header that is neither the Windows nor the OS/2 one
    OutOfMemory,      // the picture is too large to convert, or memory for it cannot be had
    ConversionError,  // the pixels cannot be converted to 24-bit RGB
};

// Largest converted picture, 3 * width * height bytes: 4096 x 4096 pixels. Larger pictures are refused before
// any allocation. No texture of the programs is drawn larger than 512 pixels, and the mipmap upload of a larger
// picture costs seconds and gigabytes at every start and display-mode switch; a run-length encoded file of a
// few bytes can declare one.
const size_t maxBmpPixelBytes = size_t(3) * 4096 * 4096;

// Decodes size bytes at data. On success *image is a new image (record and pixels allocated with malloc, the
// caller frees both) and the result is BmpFailure::None; otherwise *image is null and nothing is allocated.
BmpFailure decodeBmp(const unsigned char* data, size_t size, RgbImage** image);

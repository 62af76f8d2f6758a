// Writes the BMP files the decoder's tests need: 24-bit, or 1-, 4- and 8-bit with a colour table of exactly the
// given size (indices past it allowed), behind the 40-byte Windows header or the 12-byte OS/2 header, bottom-up
// or top-down. stb's writer (which makes the programs' own images) writes only bottom-up 24-bit files behind
// the Windows header.
#pragma once

#include <cstdint>
#include <vector>

enum class BmpHeaderKind { Windows, Os2 };

struct BmpWriteOptions {
    BmpHeaderKind header = BmpHeaderKind::Windows;
    bool topDown = false;  // rows stored top row first under a negative height (Windows header only)
};

// rgb holds width * height pixels of red, green, blue, bottom row first, rows without gaps (the layout of
// RgbImage). Returns the file's bytes, or nothing when the size does not fit the chosen header or
// exceeds 2^28 pixels.
std::vector<unsigned char> encodeBmp24(int32_t width, int32_t height, const unsigned char* rgb,
                                       const BmpWriteOptions& options = BmpWriteOptions());

// indices holds width * height colour indices, one byte each, bottom row first; paletteRgb holds
// paletteSize colours (1 to 2^bitsPerPixel) of red, green, blue. The table is written with exactly
// paletteSize entries. Indices are written as given, even past the table, so that tests can make such
// files; an index that does not fit in bitsPerPixel bits gives nothing, as do bad sizes.
std::vector<unsigned char> encodeBmpIndexed(int32_t width, int32_t height, int bitsPerPixel,
                                            const unsigned char* indices, const unsigned char* paletteRgb,
                                            int paletteSize, const BmpWriteOptions& options = BmpWriteOptions());

// Writes bytes to a new file at path; false when the file cannot be written completely.
bool writeBinaryFile(const char* path, const std::vector<unsigned char>& bytes);

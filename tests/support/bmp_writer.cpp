// BMP encoding: file header, bitmap header, colour table, then rows padded to four bytes, all fields
// little-endian.

#include "tests/support/bmp_writer.h"

#include "postfx/scene/little_endian.h"

#include <cstdio>

namespace {

// Encodes pictures as BMP bytes in memory and writes byte vectors to disk. Both encoders validate
// their input, let headers() lay down everything before the pixels, then append the rows in file
// order through sourceRow and padRow. Input pictures have their bottom row first, whichever order
// the file uses, and refused input yields an empty vector. The Os2 header stores sizes in 16 bits,
// so 65535 is its largest side, and it is refused for top-down files.
bool sizeFits(int32_t width, int32_t height, const BmpWriteOptions& options) {
    if (width <= 0 || height <= 0) return false;
    if (options.header == BmpHeaderKind::Os2) return width <= 0xFFFF && height <= 0xFFFF && !options.topDown;
    return true;
}

// File header, bitmap header and colour table; the pixel rows follow.
std::vector<unsigned char> headers(int32_t width, int32_t height, int bitsPerPixel, const unsigned char* paletteRgb,
                                   int paletteSize, const BmpWriteOptions& options) {
    const bool os2 = options.header == BmpHeaderKind::Os2;
    const uint32_t headerSize = os2 ? 12 : 40;
    const uint32_t entrySize = os2 ? 3 : 4;
    // Rounds the row's bits up to whole 32-bit units: 3 pixels at 24 bits are 72 bits, which take
    // 3 units or 12 bytes. It must agree with what padRow produces, or the sizes announced here
    // would not match the data.
    const uint32_t stride = (uint32_t(width) * bitsPerPixel + 31) / 32 * 4;
    // The file header is 14 bytes. With the 40-byte header, a 24-bit picture has its pixels at 54
    // and one with 256 colours at 14 + 40 + 1024 = 1078.
    const uint32_t pixelOffset = 14 + headerSize + entrySize * uint32_t(paletteSize);
    const uint32_t imageSize = stride * uint32_t(height);

    std::vector<unsigned char> out;
    out.reserve(pixelOffset + imageSize);
    out.push_back('B');
    out.push_back('M');
    appendU32(out, pixelOffset + imageSize);
    appendU32(out, 0);
    appendU32(out, pixelOffset);
    appendU32(out, headerSize);
    if (os2) {
        appendU16(out, uint32_t(width));
        appendU16(out, uint32_t(height));
        appendU16(out, 1);
        appendU16(out, uint32_t(bitsPerPixel));
    } else {
        appendU32(out, uint32_t(width));
        // A negative height marks a top-down file: height 4 is stored as 0xFFFFFFFC.
        appendU32(out, options.topDown ? uint32_t(-int64_t(height)) : uint32_t(height));
        appendU16(out, 1);
        appendU16(out, uint32_t(bitsPerPixel));
        appendU32(out, 0);  // no compression
        appendU32(out, imageSize);
        appendU32(out, 2835);  // 72 dots per inch
        appendU32(out, 2835);
        // A full table is announced as 0, a shorter one by its count.
        appendU32(out, paletteSize == (1 << bitsPerPixel) || bitsPerPixel > 8 ? 0 : uint32_t(paletteSize));
        appendU32(out, 0);
    }
    for (int i = 0; i < paletteSize; ++i) {
        // The table holds blue, green, red, and the 40-byte header's entries carry a fourth byte
        // that is zero.
        out.push_back(paletteRgb[i * 3 + 2]);
        out.push_back(paletteRgb[i * 3 + 1]);
        out.push_back(paletteRgb[i * 3]);
        if (!os2) out.push_back(0);
    }
    return out;
}

// The picture row stored at position fileRow of the file.
int32_t sourceRow(int32_t fileRow, int32_t height, const BmpWriteOptions& options) {
    // In a top-down file of height 4, file row 0 takes picture row 3, the top one.
    return options.topDown ? height - 1 - fileRow : fileRow;
}

// Counts from the start of the row, not of the file, because the headers need not end on a
// multiple of four; 54 bytes do not.
void padRow(std::vector<unsigned char>& out, size_t rowStart) {
    while ((out.size() - rowStart) % 4 != 0) out.push_back(0);
}

}  // namespace

std::vector<unsigned char> encodeBmp24(int32_t width, int32_t height, const unsigned char* rgb,
                                       const BmpWriteOptions& options) {
    // The product is taken in 64 bits because two large sides would overflow 32. The limit is 2^28
    // pixels, so 16384 by 16384 just passes.
    if (!sizeFits(width, height, options) || uint64_t(width) * uint64_t(height) > (uint64_t(1) << 28)) return {};
    std::vector<unsigned char> out = headers(width, height, 24, nullptr, 0, options);
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        const unsigned char* row = rgb + size_t(sourceRow(fileRow, height, options)) * size_t(width) * 3;
        const size_t rowStart = out.size();
        for (int32_t x = 0; x < width; ++x) {
            out.push_back(row[x * 3 + 2]);
            out.push_back(row[x * 3 + 1]);
            out.push_back(row[x * 3]);
        }
        padRow(out, rowStart);
    }
    return out;
}

std::vector<unsigned char> encodeBmpIndexed(int32_t width, int32_t height, int bitsPerPixel,
                                            const unsigned char* indices, const unsigned char* paletteRgb,
                                            int paletteSize, const BmpWriteOptions& options) {
    if (bitsPerPixel != 1 && bitsPerPixel != 4 && bitsPerPixel != 8) return {};
    if (paletteSize < 1 || paletteSize > (1 << bitsPerPixel)) return {};
    if (!sizeFits(width, height, options) || uint64_t(width) * uint64_t(height) > (uint64_t(1) << 28)) return {};
    const size_t count = size_t(width) * size_t(height);
    // Indices are held to what the depth can store, not to the table's size: at 4 bits with five
    // colours, 9 passes and 16 is refused. A larger index would spill into its neighbour's bits.
    for (size_t i = 0; i < count; ++i)
        if (indices[i] >= (1u << bitsPerPixel)) return {};

    std::vector<unsigned char> out = headers(width, height, bitsPerPixel, paletteRgb, paletteSize, options);
    const int perByte = 8 / bitsPerPixel;
    for (int32_t fileRow = 0; fileRow < height; ++fileRow) {
        const unsigned char* row = indices + size_t(sourceRow(fileRow, height, options)) * size_t(width);
        const size_t rowStart = out.size();
        for (int32_t x = 0; x < width; x += perByte) {
            unsigned byte = 0;
            for (int k = 0; k < perByte; ++k) {
                const unsigned index = x + k < width ? row[x + k] : 0;
                // The leftmost pixel takes the highest bits: at 4 bits, indices 3 and 10 become
                // 0x3A. Places beyond the row's end are filled with index 0, so 9 pixels at 1 bit
                // take two bytes.
                byte |= index << (8 - bitsPerPixel * (k + 1));
            }
            out.push_back(static_cast<unsigned char>(byte));
        }
        padRow(out, rowStart);
    }
    return out;
}

// Replaces an existing file. An empty vector leaves an empty file and counts as success.
bool writeBinaryFile(const char* path, const std::vector<unsigned char>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (file == nullptr) return false;
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // fclose comes first so that the file is closed even after a short write. Its result counts
    // too, because buffered bytes may fail to reach the disk only then.
    return std::fclose(file) == 0 && written;
}

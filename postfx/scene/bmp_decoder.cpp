// BMP decoding. Every multi-byte field is read byte by byte as little-endian, and every offset and length is
// checked against the buffer before it is read; sizes are computed in 64 bits after the picture's size has
// been bounded, so no product can overflow.

#include "postfx/scene/bmp_decoder.h"

#include "postfx/scene/little_endian.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

const size_t fileHeaderSize = 14;
const uint32_t coreHeaderSize = 12;  // OS/2 BITMAPCOREHEADER
const uint32_t infoHeaderSize = 40;  // Windows BITMAPINFOHEADER

const uint32_t compressionNone = 0;       // BI_RGB
const uint32_t compressionRle8 = 1;       // BI_RLE8
const uint32_t compressionRle4 = 2;       // BI_RLE4
const uint32_t compressionBitFields = 3;  // BI_BITFIELDS

int64_t readS32(const unsigned char* p) {
    const uint32_t bits = readU32(p);
    return bits < 0x80000000u ? int64_t(bits) : int64_t(bits) - (int64_t(1) << 32);
}

bool isInfoHeaderSize(uint32_t size) {
    return size == infoHeaderSize || size == 52 || size == 56 || size == 108 || size == 124;
}

// One colour channel of a direct-colour pixel: a contiguous run of bits, scaled to 0..255.
struct ChannelMask {
    uint32_t mask;
    unsigned shift;
    unsigned bits;
};

// Fills channel from mask; false when the mask's bits are not contiguous or lie outside the pixel.
bool describeMask(uint32_t mask, unsigned bitsPerPixel, ChannelMask& channel) {
    channel = ChannelMask{mask, 0, 0};
    if (mask == 0) return true;  // the channel is absent and reads as 0
    if (bitsPerPixel < 32 && (uint64_t(mask) >> bitsPerPixel) != 0) return false;
    while (((mask >> channel.shift) & 1u) == 0) ++channel.shift;
    const uint64_t run = uint64_t(mask) >> channel.shift;
    if ((run & (run + 1)) != 0) return false;
    while ((run >> channel.bits) != 0) ++channel.bits;
    return true;
}

unsigned char channelValue(uint32_t pixel, const ChannelMask& channel) {
    if (channel.bits == 0) return 0;
    const uint64_t value = (pixel & channel.mask) >> channel.shift;
    const uint64_t maximum = (uint64_t(1) << channel.bits) - 1;
    return static_cast<unsigned char>((value * 255 + maximum / 2) / maximum);
}

// Everything the headers say about the pixels.
struct BmpLayout {
    int64_t width;
    int64_t height;  // always positive; topDown tells the row order
    bool topDown;
    unsigned bitsPerPixel;
    uint32_t compression;
    ChannelMask red, green, blue;
    unsigned char palette[256][3];  // red, green, blue
    unsigned paletteSize;
    size_t pixelOffset;
};

bool supportedEncoding(unsigned bitsPerPixel, uint32_t compression, bool coreHeader) {
    switch (bitsPerPixel) {
    case 1:
    case 24: return compression == compressionNone;
    case 4: return compression == compressionNone || compression == compressionRle4;
    case 8: return compression == compressionNone || compression == compressionRle8;
    case 16:
    case 32: return !coreHeader && (compression == compressionNone || compression == compressionBitFields);
    default: return false;
    }
}

BmpFailure readLayout(const unsigned char* data, size_t size, BmpLayout& layout) {
    if (size < 2) return BmpFailure::Unreadable;
    if (data[0] != 'B' || data[1] != 'M') return BmpFailure::UnknownFormat;
    if (size < fileHeaderSize + 4) return BmpFailure::Unreadable;
    const uint32_t headerSize = readU32(data + fileHeaderSize);
    const bool coreHeader = headerSize == coreHeaderSize;
    if (!coreHeader && !isInfoHeaderSize(headerSize)) return BmpFailure::UnknownFormat;
    if (size - fileHeaderSize < headerSize) return BmpFailure::Unreadable;

    const unsigned char* header = data + fileHeaderSize;
    uint32_t colourCount;  // 0: as many as the bit depth allows
    size_t tableEntrySize;
    if (coreHeader) {
        layout.width = readU16(header + 4);
        layout.height = readU16(header + 6);
        layout.topDown = false;
        layout.bitsPerPixel = readU16(header + 10);
        layout.compression = compressionNone;
        colourCount = 0;
        tableEntrySize = 3;
    } else {
        layout.width = readS32(header + 4);
        const int64_t height = readS32(header + 8);
        layout.topDown = height < 0;
        layout.height = height < 0 ? -height : height;
        layout.bitsPerPixel = readU16(header + 14);
        layout.compression = readU32(header + 16);
        colourCount = readU32(header + 32);
        tableEntrySize = 4;
    }

    if (!supportedEncoding(layout.bitsPerPixel, layout.compression, coreHeader)) return BmpFailure::ConversionError;
    if (layout.width <= 0 || layout.height <= 0) return BmpFailure::ConversionError;
    if (uint64_t(layout.width) * uint64_t(layout.height) > maxBmpPixelBytes / 3) return BmpFailure::OutOfMemory;

    // The colour masks of a 40-byte header follow it; later headers hold them in fields of their own.
    size_t tableStart = fileHeaderSize + headerSize;
    const bool masksAfterHeader = layout.compression == compressionBitFields && headerSize == infoHeaderSize;
    if (masksAfterHeader) tableStart += 12;
    const uint32_t pixelOffset = readU32(data + 10);
    if (pixelOffset < tableStart || pixelOffset > size) return BmpFailure::ConversionError;
    layout.pixelOffset = pixelOffset;

    uint32_t redMask = 0, greenMask = 0, blueMask = 0;
    if (layout.compression == compressionBitFields) {
        const unsigned char* masks = masksAfterHeader ? data + fileHeaderSize + infoHeaderSize : header + 40;
        redMask = readU32(masks);
        greenMask = readU32(masks + 4);
        blueMask = readU32(masks + 8);
    } else if (layout.bitsPerPixel == 16) {
        redMask = 0x7C00;
        greenMask = 0x03E0;
        blueMask = 0x001F;
    } else if (layout.bitsPerPixel == 32) {
        redMask = 0x00FF0000;
        greenMask = 0x0000FF00;
        blueMask = 0x000000FF;
    }
    if (!describeMask(redMask, layout.bitsPerPixel, layout.red) ||
        !describeMask(greenMask, layout.bitsPerPixel, layout.green) ||
        !describeMask(blueMask, layout.bitsPerPixel, layout.blue))
        return BmpFailure::ConversionError;

    // The colour table holds the declared number of entries (a larger count is cut to what the bit depth can
    // index), or fewer when the pixel data begins earlier: files with short tables say so only by their offset.
    layout.paletteSize = 0;
    if (layout.bitsPerPixel <= 8) {
        const uint32_t maximum = 1u << layout.bitsPerPixel;
        uint32_t entries = (colourCount == 0 || colourCount > maximum) ? maximum : colourCount;
        const size_t room = (pixelOffset - tableStart) / tableEntrySize;
        if (room < entries) entries = static_cast<uint32_t>(room);
        if (entries == 0) return BmpFailure::ConversionError;
        for (uint32_t i = 0; i < entries; ++i) {
            const unsigned char* entry = data + tableStart + i * tableEntrySize;
            layout.palette[i][0] = entry[2];
            layout.palette[i][1] = entry[1];
            layout.palette[i][2] = entry[0];
        }
        layout.paletteSize = entries;
    }
    return BmpFailure::None;
}

// Where a row of the file goes in the bottom-up output.
unsigned char* outputRow(const BmpLayout& layout, unsigned char* pixels, uint64_t fileRow) {
    const uint64_t row = layout.topDown ? uint64_t(layout.height) - 1 - fileRow : fileRow;
    return pixels + row * uint64_t(layout.width) * 3;
}

bool putIndex(const BmpLayout& layout, unsigned char* out, unsigned index) {
    if (index >= layout.paletteSize) return false;
    std::memcpy(out, layout.palette[index], 3);
    return true;
}

// Rows of uncompressed pixels are padded to a multiple of four bytes.
uint64_t rowStride(const BmpLayout& layout) { return (uint64_t(layout.width) * layout.bitsPerPixel + 31) / 32 * 4; }

// Whether the file holds every row. The last row's padding may be missing; its pixels may not.
bool uncompressedPixelsPresent(size_t size, const BmpLayout& layout) {
    const uint64_t rowBytes = (uint64_t(layout.width) * layout.bitsPerPixel + 7) / 8;
    return rowStride(layout) * uint64_t(layout.height - 1) + rowBytes <= size - layout.pixelOffset;
}

BmpFailure convertUncompressed(const unsigned char* data, size_t size, const BmpLayout& layout, unsigned char* pixels) {
    const uint64_t width = uint64_t(layout.width);
    const uint64_t stride = rowStride(layout);
    if (!uncompressedPixelsPresent(size, layout)) return BmpFailure::ConversionError;

    const unsigned bits = layout.bitsPerPixel;
    for (uint64_t row = 0; row < uint64_t(layout.height); ++row) {
        const unsigned char* in = data + layout.pixelOffset + row * stride;
        unsigned char* out = outputRow(layout, pixels, row);
        for (uint64_t x = 0; x < width; ++x, out += 3) {
            if (bits <= 8) {
                const uint64_t bit = x * bits;
                const unsigned shift = 8 - bits - unsigned(bit % 8);
                const unsigned index = (in[bit / 8] >> shift) & ((1u << bits) - 1);
                if (!putIndex(layout, out, index)) return BmpFailure::ConversionError;
            } else if (bits == 24) {
                out[0] = in[x * 3 + 2];
                out[1] = in[x * 3 + 1];
                out[2] = in[x * 3];
            } else {
                const uint32_t pixel = bits == 16 ? readU16(in + x * 2) : readU32(in + x * 4);
                out[0] = channelValue(pixel, layout.red);
                out[1] = channelValue(pixel, layout.green);
                out[2] = channelValue(pixel, layout.blue);
            }
        }
    }
    return BmpFailure::None;
}

// Run-length encoded 4- and 8-bit pixels. Pixels that the runs skip (line ends, jumps, an early end of the
// picture) keep colour 0 of the table; runs that reach past the right edge are cut off there. Data that ends
// before the picture is complete or its end mark is a conversion error.
BmpFailure decodeRunLength(const unsigned char* data, size_t size, const BmpLayout& layout, unsigned char* pixels) {
    const uint64_t width = uint64_t(layout.width);
    const uint64_t height = uint64_t(layout.height);
    for (uint64_t i = 0; i < width * height; ++i) std::memcpy(pixels + i * 3, layout.palette[0], 3);

    const bool fourBit = layout.compression == compressionRle4;
    const unsigned char* in = data + layout.pixelOffset;
    const size_t length = size - layout.pixelOffset;
    size_t pos = 0;
    uint64_t x = 0, y = 0;
    while (y < height) {
        if (length - pos < 2) return BmpFailure::ConversionError;
        const unsigned count = in[pos];
        const unsigned value = in[pos + 1];
        pos += 2;
        if (count > 0) {
            // A run of one index (8 bits) or of two alternating indices (4 bits).
            unsigned char* row = outputRow(layout, pixels, y);
            for (unsigned i = 0; i < count && x + i < width; ++i) {
                const unsigned index = fourBit ? ((i & 1) ? value & 0x0F : value >> 4) : value;
                if (!putIndex(layout, row + (x + i) * 3, index)) return BmpFailure::ConversionError;
            }
            x = x + count < width ? x + count : width;
        } else if (value == 0) {  // end of line
            x = 0;
            ++y;
        } else if (value == 1) {  // end of picture
            break;
        } else if (value == 2) {  // jump right and up
            if (length - pos < 2) return BmpFailure::ConversionError;
            x += in[pos];
            y += in[pos + 1];
            pos += 2;
            if (x > width) x = width;
        } else {  // literal pixels, padded to an even number of bytes
            const size_t bytes = fourBit ? (value + 1) / 2 : value;
            if (length - pos < bytes) return BmpFailure::ConversionError;
            unsigned char* row = outputRow(layout, pixels, y);
            for (unsigned i = 0; i < value && x + i < width; ++i) {
                const unsigned index =
                    fourBit ? ((i & 1) ? in[pos + i / 2] & 0x0F : in[pos + i / 2] >> 4) : in[pos + i];
                if (!putIndex(layout, row + (x + i) * 3, index)) return BmpFailure::ConversionError;
            }
            x = x + value < width ? x + value : width;
            pos += bytes;
            if ((bytes & 1) != 0 && pos < length) ++pos;
        }
    }
    return BmpFailure::None;
}

}  // namespace

BmpFailure decodeBmp(const unsigned char* data, size_t size, RgbImage** image) {
    *image = nullptr;
    if (data == nullptr) size = 0;
    BmpLayout layout;
    const BmpFailure headers = readLayout(data, size, layout);
    if (headers != BmpFailure::None) return headers;
    const bool runLength = layout.compression == compressionRle8 || layout.compression == compressionRle4;
    // A short file is found out before the picture's memory is asked for.
    if (!runLength && !uncompressedPixelsPresent(size, layout)) return BmpFailure::ConversionError;

    RgbImage* result = static_cast<RgbImage*>(std::malloc(sizeof(RgbImage)));
    unsigned char* pixels = static_cast<unsigned char*>(std::malloc(size_t(layout.width * layout.height * 3)));
    if (result == nullptr || pixels == nullptr) {
        std::free(result);
        std::free(pixels);
        return BmpFailure::OutOfMemory;
    }

    const BmpFailure conversion =
        runLength ? decodeRunLength(data, size, layout, pixels) : convertUncompressed(data, size, layout, pixels);
    if (conversion != BmpFailure::None) {
        std::free(result);
        std::free(pixels);
        return conversion;
    }
    result->width = static_cast<int32_t>(layout.width);
    result->height = static_cast<int32_t>(layout.height);
    result->pixels = pixels;
    *image = result;
    return BmpFailure::None;
}

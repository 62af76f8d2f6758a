// BMP decoding: a table of small files of every supported kind decoded to their exact pixels, a table of
// broken files and the failure each one gives, and a generator of hostile files that must never crash.

#include "postfx/scene/bmp_decoder.h"
#include "postfx/scene/little_endian.h"
#include "tests/support/bmp_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// A picture as RgbImage lays it out: bottom row first, three bytes per pixel.
struct Picture {
    // For a decoded or expected picture, rgb holds width * height * 3 bytes with no padding
    // between rows, unlike the rows in a file.
    int32_t width;
    int32_t height;
    Bytes rgb;
};

// What one call of the decoder gave. imageGiven is kept apart from failure so that a test can
// catch a failure that still hands out an image; without an image the picture stays 0 x 0 and
// empty.
struct Decoded {
    BmpFailure failure;
    bool imageGiven;
    Picture picture;
};

// Decodes from a heap block of exactly the file's size, so that any read past the end is caught by the
// address sanitizer.
Decoded decode(const Bytes& file) {
    // malloc(0) may return null, so an empty file gets one byte. The decoder then sees a real
    // pointer with size 0, a different case from the null buffer tested further down.
    unsigned char* exact = static_cast<unsigned char*>(std::malloc(file.size() + (file.empty() ? 1 : 0)));
    if (!file.empty()) std::memcpy(exact, file.data(), file.size());
    RgbImage untouched{};
    RgbImage* image = &untouched;  // the decoder must overwrite it, with null on failure
    // Members in a braced list are initialised from left to right, so image is compared with null
    // only after decodeBmp() has written it. With parentheses or another member order the old
    // pointer could be tested.
    Decoded result{decodeBmp(exact, file.size(), &image), image != nullptr, Picture{0, 0, {}}};
    // The input goes before the image is looked at: an image that still pointed into the file
    // would be caught as a use after free.
    std::free(exact);
    // If the decoder never wrote the pointer, it still names the local object, which must not be
    // freed. imageGiven is then true but the picture stays empty, so both the valid and the broken
    // tests fail.
    if (image != nullptr && image != &untouched) {
        // Widened before multiplying, since the product of two int32_t values could overflow.
        const size_t bytes = size_t(image->width) * size_t(image->height) * 3;
        result.picture = Picture{image->width, image->height, Bytes(image->pixels, image->pixels + bytes)};
        // The caller owns two malloc blocks, the pixels and the image. The pixels go first because
        // their pointer is stored in the image.
        std::free(image->pixels);
        std::free(image);
    }
    return result;
}

// Writes the low byte first and drops everything above 16 bits. There is no bounds check: offset +
// 1 must lie inside the file, which mutate() tests before each call.
void patch16(Bytes& file, size_t offset, uint32_t value) {
    file[offset] = static_cast<unsigned char>(value);
    file[offset + 1] = static_cast<unsigned char>(value >> 8);
}

void patch32(Bytes& file, size_t offset, uint32_t value) {
    // Low half first: 0x00010000 becomes the bytes 00 00 01 00. All four bytes must already exist.
    patch16(file, offset, value & 0xFFFF);
    patch16(file, offset + 2, value >> 16);
}

// Field offsets in the file.
const size_t pixelOffsetField = 10;
// The 14-byte file header comes first, so a field at offset n of the bitmap header lies at 14 + n
// in the file.
const size_t headerSizeField = 14;
const size_t widthField = 18;
const size_t heightField = 22;
const size_t bitsField = 28;
const size_t compressionField = 30;
const size_t coloursUsedField = 46;
// The OS/2 header stores width and height in 16 bits each, so its bit depth comes at 24 instead of
// 28. Patch these fields with patch16: a 32-bit write to the width would also overwrite the
// height.
const size_t os2WidthField = 18;
const size_t os2BitsField = 24;

// A file with a Windows bitmap header of headerSize bytes (masks, if given, in the fields at 40), followed by
// afterHeader (colour masks or table) and then the pixel data.
Bytes windowsFile(int32_t width, int32_t height, uint32_t bits, uint32_t compression, uint32_t coloursUsed,
                  const Bytes& afterHeader, const Bytes& pixels, uint32_t headerSize = 40,
                  const std::vector<uint32_t>& headerMasks = {}) {
    Bytes out{'B', 'M'};
    // Pixel data follows the headers and whatever is in afterHeader. A 40-byte header with a
    // three-entry table gives 14 + 40 + 12 = 66.
    const uint32_t offset = 14 + headerSize + uint32_t(afterHeader.size());
    appendU32(out, offset + uint32_t(pixels.size()));
    appendU32(out, 0);
    appendU32(out, offset);
    appendU32(out, headerSize);
    // The cast keeps the bit pattern, so a negative number would be stored in two's complement.
    appendU32(out, uint32_t(width));
    appendU32(out, uint32_t(height));
    appendU16(out, 1);
    appendU16(out, bits);
    appendU32(out, compression);
    appendU32(out, uint32_t(pixels.size()));
    appendU32(out, 2835);
    appendU32(out, 2835);
    appendU32(out, coloursUsed);
    appendU32(out, 0);
    for (uint32_t mask : headerMasks) appendU32(out, mask);
    // Fills the rest of a longer header with zeros: at 108 bytes with three masks, 56 bytes remain
    // after the 40 fixed ones and the 12 of the masks. headerSize must be at least 40 plus the
    // masks, or this call would cut fields off.
    out.resize(14 + headerSize, 0);
    out.insert(out.end(), afterHeader.begin(), afterHeader.end());
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}

// A colour table of Windows entries (blue, green, red, 0) from red, green, blue triples.
Bytes windowsTable(const Bytes& rgb) {
    Bytes out;
    // Steps by whole triples; one or two bytes left over at the end are ignored.
    for (size_t i = 0; i + 2 < rgb.size(); i += 3) {
        out.push_back(rgb[i + 2]);
        out.push_back(rgb[i + 1]);
        out.push_back(rgb[i]);
        out.push_back(0);
    }
    return out;
}

// The three masks in the order red, green, blue, 12 bytes in all. Passed as afterHeader with a
// 40-byte header they start at file offset 54.
Bytes masks(uint32_t red, uint32_t green, uint32_t blue) {
    Bytes out;
    appendU32(out, red);
    appendU32(out, green);
    appendU32(out, blue);
    return out;
}

// A picture whose every pixel differs from its neighbours and from its mirror images.
Picture gradient(int32_t width, int32_t height) {
    // Values wrap modulo 256. Pixel (0, 0) is 1, 7, 3 and pixel (1, 0) is 38, 12, 32, so swapped
    // channels or shifted columns show up in the comparison.
    Picture picture{width, height, {}};
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x) {
            picture.rgb.push_back(static_cast<unsigned char>(x * 37 + y * 11 + 1));
            picture.rgb.push_back(static_cast<unsigned char>(x * 5 + y * 53 + 7));
            picture.rgb.push_back(static_cast<unsigned char>((x ^ y) * 29 + 3));
        }
    return picture;
}

// Each multiplier is odd, so no value repeats within a channel over 256 entries, even after
// wrapping to a byte. Entry 0 is 5, 255, 60 and not black, so a pixel of colour 0 can be told from
// a zeroed buffer.
Bytes distinctPalette(int entries) {
    Bytes rgb;
    for (int i = 0; i < entries; ++i) {
        rgb.push_back(static_cast<unsigned char>(i * 41 + 5));
        rgb.push_back(static_cast<unsigned char>(255 - i * 17));
        rgb.push_back(static_cast<unsigned char>(i * 97 + 60));
    }
    return rgb;
}

// The remainder keeps each index inside the table, so paletteSize must be above 0. With 7 entries,
// x = 1 and y = 2 give 3 + 10 + 2 = 15, which is index 1. The x * y term makes rows differ by more
// than a shift.
Bytes indexPattern(int32_t width, int32_t height, int paletteSize) {
    Bytes indices;
    for (int32_t y = 0; y < height; ++y)
        for (int32_t x = 0; x < width; ++x)
            indices.push_back(static_cast<unsigned char>((x * 3 + y * 5 + x * y) % paletteSize));
    return indices;
}

// Works out the expected pixels without the decoder. Each index must be below the number of
// palette entries, since nothing here checks it.
Picture lookUp(int32_t width, int32_t height, const Bytes& indices, const Bytes& paletteRgb) {
    Picture picture{width, height, {}};
    for (unsigned char index : indices)
        picture.rgb.insert(picture.rgb.end(), paletteRgb.begin() + index * 3, paletteRgb.begin() + index * 3 + 3);
    return picture;
}

// One file and the picture it must decode to. The name becomes part of the test's name.
struct ValidCase {
    std::string name;
    Bytes file;
    Picture expected;
};

// The same gradient is both what is encoded and what is expected. The options change only how the
// file stores it, so a top-down file must still decode to bottom row first.
ValidCase rgbCase(const std::string& name, int32_t width, int32_t height, const BmpWriteOptions& options) {
    const Picture picture = gradient(width, height);
    return ValidCase{name, encodeBmp24(width, height, picture.rgb.data(), options), picture};
}

// The writer gets indices and palette separately, while the expected picture comes from lookUp().
// paletteSize may be smaller than the bit depth allows, which gives the short tables.
ValidCase indexedCase(const std::string& name, int32_t width, int32_t height, int bits, int paletteSize,
                      const BmpWriteOptions& options) {
    const Bytes palette = distinctPalette(paletteSize);
    const Bytes indices = indexPattern(width, height, paletteSize);
    return ValidCase{name, encodeBmpIndexed(width, height, bits, indices.data(), palette.data(), paletteSize, options),
                     lookUp(width, height, indices, palette)};
}

std::vector<ValidCase> validCases() {
    BmpWriteOptions windows;
    BmpWriteOptions os2;
    os2.header = BmpHeaderKind::Os2;
    BmpWriteOptions topDown;
    topDown.topDown = true;

    std::vector<ValidCase> cases;
    // These widths reach every amount of padding. At 24 bits, width 4 needs none (12 bytes), 5
    // needs one (15), 2 needs two (6) and 3 needs three (9). At 1 bit, width 9 is the first here
    // to spill into a second byte.
    for (int32_t width : {1, 2, 3, 4, 5, 7, 9}) {
        const std::string w = std::to_string(width);
        cases.push_back(rgbCase("rgb24_width" + w, width, 3, windows));
        cases.push_back(indexedCase("indexed8_full_width" + w, width, 3, 8, 256, windows));
        cases.push_back(indexedCase("indexed4_full_width" + w, width, 3, 4, 16, windows));
        cases.push_back(indexedCase("indexed1_full_width" + w, width, 3, 1, 2, windows));
    }
    // 33 pixels of 1 bit take 5 bytes, so the row crosses a four-byte boundary and is padded to 8.
    cases.push_back(indexedCase("indexed1_width33", 33, 2, 1, 2, windows));
    cases.push_back(indexedCase("indexed8_short_table", 5, 4, 8, 7, windows));
    cases.push_back(indexedCase("indexed4_short_table", 7, 2, 4, 3, windows));
    cases.push_back(indexedCase("indexed1_one_colour", 3, 2, 1, 1, windows));
    cases.push_back(rgbCase("os2_rgb24_width5", 5, 3, os2));
    cases.push_back(indexedCase("os2_indexed8_full", 3, 2, 8, 256, os2));
    cases.push_back(indexedCase("os2_indexed8_short_table", 5, 3, 8, 9, os2));
    cases.push_back(indexedCase("os2_indexed4_short_table", 3, 3, 4, 5, os2));
    cases.push_back(indexedCase("os2_indexed1_width7", 7, 2, 1, 2, os2));
    cases.push_back(rgbCase("topdown_rgb24_width3", 3, 4, topDown));
    cases.push_back(indexedCase("topdown_indexed8_width5", 5, 3, 8, 11, topDown));
    cases.push_back(indexedCase("topdown_indexed4_width3", 3, 3, 4, 16, topDown));
    cases.push_back(indexedCase("topdown_indexed1_width9", 9, 2, 1, 2, topDown));

    // Spelled out byte by byte, independent of the writer: blue, green, red per pixel, rows padded to four.
    cases.push_back(
        ValidCase{"literal_rgb24_2x2",
                  windowsFile(2, 2, 24, 0, 0, {},
                              {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0, 0, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C, 0, 0}),
                  Picture{2, 2, {0x03, 0x02, 0x01, 0x06, 0x05, 0x04, 0x09, 0x08, 0x07, 0x0C, 0x0B, 0x0A}}});
    // The leftmost pixel is the highest bit: 0xA0 is 101 followed by zeros, so the first row takes
    // entries 1, 0, 1. 0x40 gives 0, 1, 0 for the second.
    cases.push_back(
        ValidCase{"literal_indexed1_3x2",
                  windowsFile(3, 2, 1, 0, 2, windowsTable({10, 20, 30, 40, 50, 60}), {0xA0, 0, 0, 0, 0x40, 0, 0, 0}),
                  Picture{3, 2, {40, 50, 60, 10, 20, 30, 40, 50, 60, 10, 20, 30, 40, 50, 60, 10, 20, 30}}});
    // The high half of a byte comes first: 0x21 is entry 2 and then 1, and the high half of 0x00
    // is entry 0. Its low half lies beyond the width and is ignored.
    cases.push_back(ValidCase{"literal_indexed4_3x1",
                              windowsFile(3, 1, 4, 0, 3, windowsTable({1, 2, 3, 4, 5, 6, 7, 8, 9}), {0x21, 0x00, 0, 0}),
                              Picture{3, 1, {7, 8, 9, 4, 5, 6, 1, 2, 3}}});
    // The last row's padding is missing; its pixels are all there.
    {
        // A row is 3 bytes plus 1 of padding, so two full rows would take 8 bytes; this file has
        // 7. Compare pixels_cut_by_one_byte, where the lost byte belongs to a pixel.
        Bytes file = windowsFile(1, 2, 24, 0, 0, {}, {1, 2, 3, 0, 4, 5, 6});
        cases.push_back(ValidCase{"rgb24_last_row_unpadded", file, Picture{1, 2, {3, 2, 1, 6, 5, 4}}});
    }
    // A count of used colours beyond what 8 bits can index is cut to 256.
    {
        ValidCase full = indexedCase("indexed8_absurd_colour_count", 3, 2, 8, 256, windows);
        // Only the count in the header changes. The table still has its 256 entries, so the
        // expected picture stays the same.
        patch32(full.file, coloursUsedField, 0xFFFFFFFF);
        cases.push_back(full);
    }

    // Direct colour: 16 bits as 5-5-5 and with 5-6-5 masks, 32 bits as blue-green-red-unused and with masks.
    cases.push_back(ValidCase{"rgb16_555", windowsFile(3, 1, 16, 0, 0, {}, {0x00, 0x7C, 0xE0, 0x03, 0x10, 0x02, 0, 0}),
                              Picture{3, 1, {255, 0, 0, 0, 255, 0, 0, 132, 132}}});
    // The last pixel is 0x8410: red 16 of 31, green 32 of 63, blue 16 of 31. Scaled to 255 these
    // round to 132, 130 and 132, which shows that green is scaled by its own 6 bits. In the 5-5-5
    // case above, 0x0210 has green and blue at 16 of 31, both 132.
    const Bytes pixels565{0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0x10, 0x84};
    const Picture picture565{4, 1, {255, 0, 0, 0, 255, 0, 0, 0, 255, 132, 130, 132}};
    cases.push_back(ValidCase{"rgb16_bitfields_565",
                              windowsFile(4, 1, 16, 3, 0, masks(0xF800, 0x07E0, 0x001F), pixels565), picture565});
    // The masks are again at file offset 54, but now inside the header, so the pixels start at 122
    // instead of 66.
    cases.push_back(ValidCase{"rgb16_bitfields_v4_header",
                              windowsFile(4, 1, 16, 3, 0, {}, pixels565, 108, {0xF800, 0x07E0, 0x001F}), picture565});
    cases.push_back(ValidCase{"rgb32_bgrx",
                              windowsFile(2, 1, 32, 0, 0, {}, {0x10, 0x20, 0x30, 0xFF, 0xA0, 0xB0, 0xC0, 0x00}),
                              Picture{2, 1, {0x30, 0x20, 0x10, 0xC0, 0xB0, 0xA0}}});
    // The bytes read as the 32-bit value 0x40302010. The red mask takes the lowest byte, 0x10, and
    // the highest, 0x40, is in no mask and must not reach the result.
    cases.push_back(
        ValidCase{"rgb32_bitfields_rgba",
                  windowsFile(1, 1, 32, 3, 0, masks(0x000000FF, 0x0000FF00, 0x00FF0000), {0x10, 0x20, 0x30, 0x40}),
                  Picture{1, 1, {0x10, 0x20, 0x30}}});
    // The masks lie in the upper three bytes of 0x40302010, so red is 0x40, green 0x30 and blue
    // 0x20. A decoder that assumed a fixed byte order would fail here.
    cases.push_back(ValidCase{
        "rgb32_bitfields_v3_header",
        windowsFile(1, 1, 32, 3, 0, {}, {0x10, 0x20, 0x30, 0x40}, 56, {0xFF000000, 0x00FF0000, 0x0000FF00, 0}),
        Picture{1, 1, {0x40, 0x30, 0x20}}});
    // Fields past the first 40 bytes are zero and play no part at 24 bits. The pixels must be
    // found at 14 + 124 = 138.
    cases.push_back(
        ValidCase{"rgb24_v5_header", windowsFile(1, 1, 24, 0, 0, {}, {1, 2, 3, 0}, 124), Picture{1, 1, {3, 2, 1}}});
    cases.push_back(
        ValidCase{"rgb24_v2_header", windowsFile(1, 1, 24, 0, 0, {}, {1, 2, 3, 0}, 52), Picture{1, 1, {3, 2, 1}}});

    // Run-length encoding. 8 bits: a run, a line end, literal pixels with padding, a jump, a run cut at the
    // right edge, the end mark. Skipped pixels show colour 0.
    const Bytes table3 = distinctPalette(3);
    // Row 0 is three of index 1 and one of 2. Row 1 has the literals 2, 1, 0 and a padding byte,
    // and its fourth pixel is skipped. In row 2 the jump moves two pixels right and none up, and
    // the run of five is cut to the two pixels that are left.
    cases.push_back(ValidCase{"rle8",
                              windowsFile(4, 3, 8, 1, 3, windowsTable(table3),
                                          {0x03, 0x01, 0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x02, 0x01, 0x00,
                                           0x00, 0x00, 0x00, 0x00, 0x02, 0x02, 0x00, 0x05, 0x01, 0x00, 0x01}),
                              lookUp(4, 3, {1, 1, 1, 2, 2, 1, 0, 0, 0, 0, 1, 1}, table3)});
    // 4 bits: a run of two alternating indices, literal pixels in an odd number of bytes plus padding.
    const Bytes table4 = distinctPalette(4);
    // 0x07 0x12 gives seven pixels alternating 1 and 2, starting and ending with 1. The five
    // literals 3, 2, 1, 0, 2 fill two and a half bytes, so three are stored and a fourth pads them
    // to an even number. The run 0x02 0x33 completes the row.
    cases.push_back(
        ValidCase{"rle4",
                  windowsFile(7, 2, 4, 2, 4, windowsTable(table4),
                              {0x07, 0x12, 0x00, 0x00, 0x00, 0x05, 0x32, 0x10, 0x20, 0x00, 0x02, 0x33, 0x00, 0x01}),
                  lookUp(7, 2, {1, 2, 1, 2, 1, 2, 1, 3, 2, 1, 0, 2, 3, 3}, table4)});
    // The end mark may be left out once every row has ended.
    cases.push_back(ValidCase{"rle8_rows_ended_without_mark",
                              windowsFile(2, 1, 8, 1, 3, windowsTable(table3), {0x02, 0x02, 0x00, 0x00}),
                              lookUp(2, 1, {2, 2}, table3)});
    return cases;
}

// GoogleTest finds this overload through the namespace of ValidCase. Failure messages then show
// the name and not a dump of the object.
void PrintTo(const ValidCase& c, std::ostream* out) { *out << c.name; }

class BmpValidFile : public ::testing::TestWithParam<ValidCase> {};

TEST_P(BmpValidFile, DecodesToExactPixelsBottomRowFirst) {
    const ValidCase& c = GetParam();
    ASSERT_FALSE(c.file.empty()) << "fixture could not be written";
    // The ASSERT checks stop the test when there is no decoded picture, so the comparisons below
    // report only real differences in size or pixels.
    const Decoded decoded = decode(c.file);
    ASSERT_EQ(decoded.failure, BmpFailure::None);
    ASSERT_TRUE(decoded.imageGiven);
    EXPECT_EQ(decoded.picture.width, c.expected.width);
    EXPECT_EQ(decoded.picture.height, c.expected.height);
    EXPECT_EQ(decoded.picture.rgb, c.expected.rgb);
}

// GoogleTest accepts only letters, digits and underscores in these names, and each must be unique
// within the table.
INSTANTIATE_TEST_SUITE_P(Table, BmpValidFile, ::testing::ValuesIn(validCases()),
                         [](const ::testing::TestParamInfo<ValidCase>& info) { return info.param.name; });

// A damaged file and the one cause it must be reported with; a different failure also fails the
// test.
struct BrokenCase {
    std::string name;
    Bytes file;
    BmpFailure failure;
};

Bytes valid24(int32_t width, int32_t height) {
    const Picture picture = gradient(width, height);
    return encodeBmp24(width, height, picture.rgb.data());
}

// The indices come from indexPattern(), so they stay below paletteSize. The 3 x 2 file with four
// entries uses index 3, which is why lowering its colour count to 2 makes it invalid.
Bytes valid8(int32_t width, int32_t height, int paletteSize, const BmpWriteOptions& options = BmpWriteOptions()) {
    const Bytes palette = distinctPalette(paletteSize);
    const Bytes indices = indexPattern(width, height, paletteSize);
    return encodeBmpIndexed(width, height, 8, indices.data(), palette.data(), paletteSize, options);
}

// Takes the file by value and returns the changed copy. The base file stays valid for the next
// entry, and calls can be nested to patch two fields.
Bytes with32(Bytes file, size_t offset, uint32_t value) {
    patch32(file, offset, value);
    return file;
}

Bytes with16(Bytes file, size_t offset, uint32_t value) {
    patch16(file, offset, value);
    return file;
}

// For sizes up to the file's own. A larger size would append zeros instead of cutting.
Bytes truncated(Bytes file, size_t size) {
    file.resize(size);
    return file;
}

std::vector<BrokenCase> brokenCases() {
    // 54 bytes of headers and 24 of pixels. Without padding, cutting a single byte loses part of a
    // pixel, and a declared height of 3 needs 36 bytes where 24 exist.
    const Bytes rgb = valid24(4, 2);  // rows of exactly 12 bytes, no padding
    const Bytes indexed = valid8(3, 2, 4);
    const Bytes table3 = windowsTable(distinctPalette(3));
    BmpWriteOptions os2;
    os2.header = BmpHeaderKind::Os2;
    const Bytes os2Indexed = valid8(3, 2, 4, os2);

    // One pixel of index 4 in a four-entry table.
    const Bytes palette4 = distinctPalette(4);
    // Index 4 is the first one past a table of entries 0 to 3, so this finds a limit that is off
    // by one.
    const Bytes badIndex{0, 1, 4, 2, 3, 0};
    const Bytes indexPastTable = encodeBmpIndexed(3, 2, 8, badIndex.data(), palette4.data(), 4);
    BmpWriteOptions os2Options;
    os2Options.header = BmpHeaderKind::Os2;
    const Bytes os2IndexPastTable = encodeBmpIndexed(3, 2, 8, badIndex.data(), palette4.data(), 4, os2Options);
    // With one entry in the table only bit 0 is valid, so the second pixel is out of range. The
    // valid case indexed1_one_colour has the same kind of table but uses only index 0.
    const unsigned char one[] = {0, 1};
    const unsigned char white[] = {255, 255, 255};
    const Bytes bitPastTable = encodeBmpIndexed(2, 1, 1, one, white, 1);

    // Sizes are chosen around overflow. 0x10000 * 0x10000 is 2^32, which wraps to 0 in 32 bits,
    // and height 0x80000000 has no positive int32_t counterpart. maxBmpPixelBytes / 3 + 1 pixels
    // always need more than the limit, while one pixel fewer always fits. In rle8_no_end the
    // second row is still open when the data stops, unlike in rle8_rows_ended_without_mark. The
    // mask 0xF8000 covers bits 15 to 19, four of them outside a 16-bit pixel.
    return {
        {"empty", {}, BmpFailure::Unreadable},
        {"one_byte", {'B'}, BmpFailure::Unreadable},
        {"not_bm", with16(rgb, 0, 0x5089), BmpFailure::UnknownFormat},
        {"text_file", Bytes(40, 'x'), BmpFailure::UnknownFormat},
        {"file_header_cut", truncated(rgb, 12), BmpFailure::Unreadable},
        {"bitmap_header_cut", truncated(rgb, 30), BmpFailure::Unreadable},
        {"os2_header_cut", truncated(os2Indexed, 20), BmpFailure::Unreadable},
        {"header_size_0", with32(rgb, headerSizeField, 0), BmpFailure::UnknownFormat},
        {"header_size_64_os2_v2", with32(rgb, headerSizeField, 64), BmpFailure::UnknownFormat},
        {"header_size_huge", with32(rgb, headerSizeField, 0xFFFFFFF0), BmpFailure::UnknownFormat},
        {"bits_0", with16(rgb, bitsField, 0), BmpFailure::ConversionError},
        {"bits_2", with16(rgb, bitsField, 2), BmpFailure::ConversionError},
        {"bits_64", with16(rgb, bitsField, 64), BmpFailure::ConversionError},
        {"os2_bits_16", with16(os2Indexed, os2BitsField, 16), BmpFailure::ConversionError},
        {"compression_jpeg", with32(rgb, compressionField, 4), BmpFailure::ConversionError},
        {"compression_png", with32(rgb, compressionField, 5), BmpFailure::ConversionError},
        {"rle8_on_24_bits", with32(rgb, compressionField, 1), BmpFailure::ConversionError},
        {"rle4_on_8_bits", with32(indexed, compressionField, 2), BmpFailure::ConversionError},
        {"bitfields_on_24_bits", with32(rgb, compressionField, 3), BmpFailure::ConversionError},
        {"width_0", with32(rgb, widthField, 0), BmpFailure::ConversionError},
        {"width_negative", with32(rgb, widthField, uint32_t(-4)), BmpFailure::ConversionError},
        {"height_0", with32(rgb, heightField, 0), BmpFailure::ConversionError},
        {"os2_width_0", with16(os2Indexed, os2WidthField, 0), BmpFailure::ConversionError},
        {"width_height_max", with32(with32(rgb, widthField, 0x7FFFFFFF), heightField, 0x7FFFFFFF),
         BmpFailure::OutOfMemory},
        {"height_most_negative", with32(rgb, heightField, 0x80000000), BmpFailure::OutOfMemory},
        {"product_over_32_bits", with32(with32(rgb, widthField, 0x10000), heightField, 0x10000),
         BmpFailure::OutOfMemory},
        {"just_over_size_limit", with32(with32(rgb, widthField, uint32_t(maxBmpPixelBytes / 3 + 1)), heightField, 1),
         BmpFailure::OutOfMemory},
        // At the limit the size is accepted, and the missing pixels are what fails.
        {"at_size_limit_truncated", with32(with32(rgb, widthField, uint32_t(maxBmpPixelBytes / 3)), heightField, 1),
         BmpFailure::ConversionError},
        {"pixel_offset_past_end", with32(rgb, pixelOffsetField, 0xFFFFFFFF), BmpFailure::ConversionError},
        {"pixel_offset_one_past_end", with32(rgb, pixelOffsetField, uint32_t(rgb.size() + 1)),
         BmpFailure::ConversionError},
        {"pixel_offset_inside_headers", with32(rgb, pixelOffsetField, 20), BmpFailure::ConversionError},
        {"pixels_cut_by_one_byte", truncated(rgb, rgb.size() - 1), BmpFailure::ConversionError},
        {"pixels_missing", truncated(rgb, 54), BmpFailure::ConversionError},
        {"height_beyond_data", with32(rgb, heightField, 3), BmpFailure::ConversionError},
        {"top_down_beyond_data", with32(rgb, heightField, uint32_t(-3)), BmpFailure::ConversionError},
        {"index_past_table", indexPastTable, BmpFailure::ConversionError},
        {"os2_index_past_table", os2IndexPastTable, BmpFailure::ConversionError},
        {"bit_past_one_entry_table", bitPastTable, BmpFailure::ConversionError},
        {"colour_count_below_indices", with32(indexed, coloursUsedField, 2), BmpFailure::ConversionError},
        {"no_colour_table", with32(indexed, pixelOffsetField, 54), BmpFailure::ConversionError},
        {"huge_colour_count_no_table", with32(with32(indexed, coloursUsedField, 0xFFFFFFFF), pixelOffsetField, 54),
         BmpFailure::ConversionError},
        {"masks_cut_off", windowsFile(1, 1, 16, 3, 0, {0x00, 0xF8}, {0, 0, 0, 0}), BmpFailure::ConversionError},
        {"mask_not_contiguous", windowsFile(1, 1, 16, 3, 0, masks(0xF00F, 0x07E0, 0x001F), {0, 0, 0, 0}),
         BmpFailure::ConversionError},
        {"mask_outside_16_bits", windowsFile(1, 1, 16, 3, 0, masks(0xF8000, 0x07E0, 0x001F), {0, 0, 0, 0}),
         BmpFailure::ConversionError},
        {"rle8_no_end", windowsFile(2, 2, 8, 1, 3, table3, {0x02, 0x01, 0x00, 0x00}), BmpFailure::ConversionError},
        {"rle8_odd_byte_at_end", windowsFile(2, 2, 8, 1, 3, table3, {0x02, 0x01, 0x00}), BmpFailure::ConversionError},
        {"rle8_index_past_table", windowsFile(2, 1, 8, 1, 3, table3, {0x02, 0x03, 0x00, 0x01}),
         BmpFailure::ConversionError},
        {"rle8_literal_cut", windowsFile(4, 1, 8, 1, 3, table3, {0x00, 0x04, 0x01, 0x02}), BmpFailure::ConversionError},
        {"rle8_jump_cut", windowsFile(4, 2, 8, 1, 3, table3, {0x00, 0x02, 0x01}), BmpFailure::ConversionError},
        {"rle4_index_past_table", windowsFile(2, 1, 4, 2, 3, table3, {0x02, 0x13, 0x00, 0x01}),
         BmpFailure::ConversionError},
        // 60 bytes that declare 9000 x 9000 pixels, all left at colour 0 by the end mark.
        {"rle8_tiny_file_of_huge_picture", windowsFile(9000, 9000, 8, 1, 3, table3, {0x00, 0x01}),
         BmpFailure::OutOfMemory},
    };
}

void PrintTo(const BrokenCase& c, std::ostream* out) { *out << c.name; }

class BmpBrokenFile : public ::testing::TestWithParam<BrokenCase> {};

// decode() starts with a pointer that is not null, so imageGiven is false only if the decoder
// itself cleared it.
TEST_P(BmpBrokenFile, FailsWithItsCauseAndGivesNoImage) {
    const BrokenCase& c = GetParam();
    const Decoded decoded = decode(c.file);
    EXPECT_EQ(decoded.failure, c.failure);
    EXPECT_FALSE(decoded.imageGiven);
}

INSTANTIATE_TEST_SUITE_P(Table, BmpBrokenFile, ::testing::ValuesIn(brokenCases()),
                         [](const ::testing::TestParamInfo<BrokenCase>& info) { return info.param.name; });

// The size claims 100 bytes, so the pointer itself has to be checked before anything is read.
TEST(BmpDecoder, NullBufferIsUnreadable) {
    RgbImage* image = nullptr;
    EXPECT_EQ(decodeBmp(nullptr, 100, &image), BmpFailure::Unreadable);
    EXPECT_EQ(image, nullptr);
}

// Random damage to valid files of every kind, plus values that make sizes and offsets absurd. Every outcome
// is either a clean failure without an image or an image whose buffer holds exactly 3 * width * height bytes
// (read completely here, so the sanitizer sees any short allocation).
Bytes mutate(const Bytes& seed, std::mt19937& random) {
    // Edits go to a copy, since the same seed is picked many times. The generator is passed by
    // reference so that its state moves on and the next call makes different edits.
    Bytes file = seed;
    static const uint32_t absurdValues[] = {
        0,    1,    2,     3,      4,       8,          12,         16,         24,         32,         40,        0x7F,
        0x80, 0xFF, 0x100, 0xFFFF, 0x10000, 0x7FFFFFFF, 0x80000000, 0xFFFFFFFF, 0xFFFFFFFE, 0x40000000, 0x00FFFFFF};
    static const size_t headerFields[] = {2, 6, 10, 14, 18, 20, 22, 24, 26, 28, 30, 34, 46, 50, 54, 58, 62};
    // One to four edits, each applied to the result of the one before, so a file may be cut first
    // and patched afterwards.
    const int edits = 1 + int(random() % 4);
    for (int e = 0; e < edits; ++e) {
        switch (random() % 7) {
        case 0:  // flip a bit
            // An earlier edit may have left the file empty, and a remainder by zero is undefined.
            if (!file.empty()) file[random() % file.size()] ^= static_cast<unsigned char>(1u << (random() % 8));
            break;
        case 1:  // set a byte
            if (!file.empty()) file[random() % file.size()] = static_cast<unsigned char>(random());
            break;
        case 2:  // cut the file
            // The new size may be anything from 0 to the full size, both included.
            file.resize(file.empty() ? 0 : random() % (file.size() + 1));
            break;
        case 3: {  // an absurd value in a header field
            const size_t field = headerFields[random() % (sizeof(headerFields) / sizeof(headerFields[0]))];
            const uint32_t value = absurdValues[random() % (sizeof(absurdValues) / sizeof(absurdValues[0]))];
            // The file may be shorter than the field's position, and patch32 does not check. Such
            // an edit is skipped but still counts.
            if (field + 4 <= file.size()) patch32(file, field, value);
            break;
        }
        case 4: {  // a small value in a 16-bit field (OS/2 sizes, bit depths)
            const size_t field = headerFields[random() % (sizeof(headerFields) / sizeof(headerFields[0]))];
            // Gives 0 to 39, which includes the real bit depths and also depths that no BMP has.
            if (field + 2 <= file.size()) patch16(file, field, random() % 40);
            break;
        }
        case 5:  // garbage appended
            for (unsigned i = random() % 64; i > 0; --i) file.push_back(static_cast<unsigned char>(random()));
            break;
        default:  // a random header size or compression among the known ones
            // 34 is the end of the compression field (30 + 4) and also lies past the header size
            // field, so one check covers both patches.
            if (file.size() >= 34) {
                static const uint32_t headerSizes[] = {12, 40, 52, 56, 108, 124};
                if (random() % 2)
                    patch32(file, headerSizeField, headerSizes[random() % 6]);
                else
                    patch32(file, compressionField, random() % 7);
            }
            break;
        }
    }
    return file;
}

// The seeds include the broken files, so damage also starts from files that already reach the
// failure paths.
TEST(BmpDecoder, HostileFilesNeverCrash) {
    std::vector<Bytes> seeds;
    for (const ValidCase& c : validCases()) seeds.push_back(c.file);
    for (const BrokenCase& c : brokenCases()) seeds.push_back(c.file);

    // A fixed seed gives the same files on each run, so the iteration number in a failure message
    // is enough to find the file again.
    std::mt19937 random(20240611u);
    int decodedCount = 0;
    for (int iteration = 0; iteration < 6000; ++iteration) {
        const Bytes file = mutate(seeds[random() % seeds.size()], random);
        // The extra byte keeps the pointer from being null when the mutated file is empty.
        unsigned char* exact = static_cast<unsigned char*>(std::malloc(file.size() + 1));
        if (!file.empty()) std::memcpy(exact, file.data(), file.size());
        RgbImage* image = nullptr;
        const BmpFailure failure = decodeBmp(exact, file.size(), &image);
        // Freed before the image is read, as in decode(), so that pixels pointing into the input
        // would be noticed.
        std::free(exact);
        if (failure != BmpFailure::None) {
            ASSERT_EQ(image, nullptr) << "iteration " << iteration;
            continue;
        }
        ASSERT_NE(image, nullptr) << "iteration " << iteration;
        // Both sizes must be known to be positive before they are converted to size_t, where a
        // negative one would become enormous.
        ASSERT_GT(image->width, 0);
        ASSERT_GT(image->height, 0);
        const size_t bytes = size_t(image->width) * size_t(image->height) * 3;
        ASSERT_LE(bytes, maxBmpPixelBytes);
        // Being volatile, it forces each read to happen; otherwise the compiler could drop the
        // loop and the sanitizer would have nothing to check.
        volatile unsigned char sink = 0;
        for (size_t i = 0; i < bytes; ++i) sink = image->pixels[i];
        (void)sink;
        std::free(image->pixels);
        std::free(image);
        ++decodedCount;
    }
    // The mutations must leave a good share of files decodable, or the pixel paths go untried.
    EXPECT_GT(decodedCount, 300);
}

}  // namespace

// The BMP image loader: reads a Windows or OS/2 BMP file into 8-bit RGB pixels and tells the user itself,
// in a message box, why a file could not be loaded.
#pragma once

#include <cstdint>

// A decoded picture: width x height pixels of three bytes (red, green, blue). Rows follow one another without
// gaps, each exactly 3 * width bytes, and the first row in memory is the bottom row of the picture, so the
// buffer goes to OpenGL unchanged and comes out upright with t = 0 at the bottom.
// The record and the pixel buffer are separate malloc allocations; the caller frees both with free.
struct RgbImage {
    int32_t width;
    int32_t height;
    unsigned char* pixels;
};

// Reads and decodes the BMP file at path. Returns a new image owned by the caller, or null after one modal
// message box (owner: the window with the keyboard focus, caption "Error") that says what went wrong.
RgbImage* loadBmpImage(const char* path);

// The BMP image loader: reads the whole file (one larger than the bound only as far as its headers), decodes it, and
// reports a failure to the user in exactly one message box with the loader's English texts.

#include "postfx/scene/bmp_image.h"

#include "platform/win32.h"
#include "postfx/scene/bmp_decoder.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <vector>

namespace {

// Larger files are not read at all: no picture the programs can use comes near this size.
const size_t maxBmpFileBytes = size_t(256) << 20;
// What is read of a larger file: the headers and a colour table fit well inside.
const size_t headBytes = 4096;

void reportFailure(BmpFailure failure, const char* path) {
    const char* text = "Image file conversion error.";
    std::vector<char> formatted;
    switch (failure) {
    case BmpFailure::Unreadable: {
        // The path is an argument, never part of the format.
        const char* format = "Failed to open DIB file %s.\n";
        const int length = std::snprintf(nullptr, 0, format, path);
        formatted.resize(length > 0 ? size_t(length) + 1 : 1, '\0');
        if (length > 0) std::snprintf(formatted.data(), formatted.size(), format, path);
        text = formatted.data();
        break;
    }
    case BmpFailure::UnknownFormat: text = "Unknown DIB file format."; break;
    case BmpFailure::OutOfMemory: text = "Out of memory."; break;
    case BmpFailure::ConversionError:
    case BmpFailure::None: break;
    }
    MessageBoxA(GetFocus(), text, "Error", MB_OK);
}

// Reads the whole stream into a malloc buffer. Works for streams whose size cannot be asked in advance;
// the buffer grows by doubling and never beyond one byte more than the limit.
BmpFailure readWholeFile(std::FILE* file, unsigned char** contents, size_t* size) {
    *contents = nullptr;
    *size = 0;
    size_t capacity = 64 * 1024;
    unsigned char* buffer = static_cast<unsigned char*>(std::malloc(capacity));
    if (buffer == nullptr) return BmpFailure::OutOfMemory;
    size_t used = 0;
    for (;;) {
        if (used == capacity) {
            if (capacity > maxBmpFileBytes) {
                std::free(buffer);
                return BmpFailure::OutOfMemory;
            }
            const size_t grown = capacity * 2 < maxBmpFileBytes + 1 ? capacity * 2 : maxBmpFileBytes + 1;
            unsigned char* larger = static_cast<unsigned char*>(std::realloc(buffer, grown));
            if (larger == nullptr) {
                std::free(buffer);
                return BmpFailure::OutOfMemory;
            }
            buffer = larger;
            capacity = grown;
        }
        const size_t got = std::fread(buffer + used, 1, capacity - used, file);
        used += got;
        if (got == 0) break;
    }
    if (std::ferror(file)) {
        std::free(buffer);
        return BmpFailure::Unreadable;
    }
    *contents = buffer;
    *size = used;
    return BmpFailure::None;
}

}  // namespace

RgbImage* loadBmpImage(const char* path) {
    if (path == nullptr) path = "";
    // Only a regular file is opened: opening a named pipe or a device would wait for a writer for ever.
    std::error_code error;
    std::FILE* file = std::filesystem::is_regular_file(path, error) ? std::fopen(path, "rb") : nullptr;
    if (file == nullptr) {
        reportFailure(BmpFailure::Unreadable, path);
        return nullptr;
    }
    // A file larger than the limit is judged by its head alone: it is no picture at all, or one too large.
    const std::uintmax_t fileSize = std::filesystem::file_size(path, error);
    if (!error && fileSize > maxBmpFileBytes) {
        unsigned char head[headBytes];
        const size_t got = std::fread(head, 1, sizeof(head), file);
        std::fclose(file);
        RgbImage* ignored = nullptr;
        const BmpFailure verdict = decodeBmp(head, got, &ignored);
        if (ignored != nullptr) {
            std::free(ignored->pixels);
            std::free(ignored);
        }
        reportFailure(verdict == BmpFailure::UnknownFormat ? verdict : BmpFailure::OutOfMemory, path);
        return nullptr;
    }
    unsigned char* contents = nullptr;
    size_t size = 0;
    BmpFailure failure = readWholeFile(file, &contents, &size);
    std::fclose(file);

    RgbImage* image = nullptr;
    if (failure == BmpFailure::None) {
        failure = decodeBmp(contents, size, &image);
        std::free(contents);
    }
    if (failure != BmpFailure::None) {
        reportFailure(failure, path);
        return nullptr;
    }
    return image;
}

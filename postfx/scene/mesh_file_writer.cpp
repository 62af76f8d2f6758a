// Writing the geometry and strip files, byte by byte in little-endian order, so that the converter and the
// tests produce exactly what the reader expects.
#include "postfx/scene/mesh_file.h"

#include "postfx/scene/little_endian.h"

#include <cstdio>
#include <cstring>

// Indices and coordinates are written unchecked; parseGeometry checks them on reading.
std::vector<uint8_t> encodeGeometryFile(const Vector3* positions, uint32_t vertexCount, const uint32_t* triangleIndices,
                                        uint32_t triangleCount) {
    std::vector<uint8_t> bytes;
    // The size is exact, so the appends need no reallocation.
    bytes.reserve(static_cast<size_t>(geometryFileSize(vertexCount, triangleCount)));
    appendU32(bytes, vertexCount);
    appendU32(bytes, triangleCount);
    for (uint32_t v = 0; v < vertexCount; ++v) {
        appendF32(bytes, positions[v].x);
        appendF32(bytes, positions[v].y);
        appendF32(bytes, positions[v].z);
    }
    // Counted in size_t because three times the triangle count can exceed 32 bits.
    for (size_t i = 0; i < 3 * size_t(triangleCount); ++i) appendU32(bytes, triangleIndices[i]);
    return bytes;
}

bool encodeStripFile(const uint32_t* indices, uint32_t indexCount, std::vector<uint8_t>& bytes) {
    // Cleared first and checked completely before anything is appended, so a refusal leaves
    // `bytes` empty.
    bytes.clear();
    for (uint32_t i = 0; i < indexCount; ++i)
        if (indices[i] > 0xFFFF) return false;
    bytes.reserve(static_cast<size_t>(stripFileSize(indexCount)));
    appendU32(bytes, indexCount);
    for (uint32_t i = 0; i < indexCount; ++i) {
        // Low byte first: 0x1234 is written as 0x34, 0x12.
        bytes.push_back(uint8_t(indices[i]));
        bytes.push_back(uint8_t(indices[i] >> 8));
    }
    return true;
}

bool writeBytesToFile(const char* path, const std::vector<uint8_t>& bytes) {
    std::FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    // Closing flushes buffered data and can fail even after a full fwrite, so its result counts
    // too. It is called before the results are combined, so the file is closed either way.
    const bool closed = std::fclose(file) == 0;
    return written && closed;
}

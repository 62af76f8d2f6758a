// Little-endian fields as the data files store them, read and written byte by byte, so that the result does
// not depend on the machine's own byte order or alignment. Header-only: the decoders, the writers, the
// tools and the tests all use it.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

inline uint16_t readU16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

inline uint32_t readU32(const uint8_t* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline float readF32(const uint8_t* p) {
    const uint32_t bits = readU32(p);
    float value;
    static_assert(sizeof value == sizeof bits, "float must be 32 bits");
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// Appends the low 16 bits of `value`.
inline void appendU16(std::vector<uint8_t>& bytes, uint32_t value) {
    bytes.push_back(uint8_t(value));
    bytes.push_back(uint8_t(value >> 8));
}

inline void appendU32(std::vector<uint8_t>& bytes, uint32_t value) {
    appendU16(bytes, value & 0xFFFF);
    appendU16(bytes, value >> 16);
}

inline void appendF32(std::vector<uint8_t>& bytes, float value) {
    uint32_t bits;
    static_assert(sizeof bits == sizeof value, "float must be 32 bits");
    std::memcpy(&bits, &value, sizeof bits);
    appendU32(bytes, bits);
}

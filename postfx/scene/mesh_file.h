// The mesh's two file formats, little-endian, no magic number:
//   geometry "<base>.cnd":  u32 V, u32 T, V x (f32 x, f32 y, f32 z), T x (u32 i0, u32 i1, u32 i2)
//   strip    "<base>.strip": u32 N, N x u16 vertex index (one triangle strip)
// Parsing works on byte buffers so it can be checked without files; readMeshFiles adds the file access.
// Every failure is described by a German message for the user; nothing here shows it (the loading step does).
// No OpenGL and no platform layer here.
#pragma once

#include "postfx/scene/mesh_data.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Size in bytes of a complete geometry file with these counts, and of a complete strip file.
inline uint64_t geometryFileSize(uint32_t vertexCount, uint32_t triangleCount) {
    return 8 + 12 * uint64_t(vertexCount) + 12 * uint64_t(triangleCount);
}
inline uint64_t stripFileSize(uint32_t indexCount) { return 4 + 2 * uint64_t(indexCount); }

// Decodes a geometry file held in `bytes` into `into` (whose arrays must be released): counts, positions,
// triangle records and the triangle index list. Refuses, before allocating anything, a buffer shorter than its
// counts declare; refuses an index not below V and a coordinate that is not finite or beyond +-1e37.
// `fileName` only names the file in the message.
bool parseGeometry(const uint8_t* bytes, size_t size, const char* fileName, Mesh& into, std::string& failure);

// Decodes a strip file held in `bytes` into `into`, whose vertexCount is already known: every 16-bit index is
// widened to 32 bits. Refuses a short buffer (before allocating) and an index not below vertexCount.
bool parseStrip(const uint8_t* bytes, size_t size, const char* fileName, Mesh& into, std::string& failure);

// Face normals, area-weighted vertex normals and their normalisation, in the triangles' order. The unit face
// normal of a zero-area triangle is left (0, 0, 0). Refuses (false) when the file's coordinates are so large
// that a vertex's sum or its squared length overflows, so that its normal would not be finite or would be zero.
bool computeNormals(Mesh& mesh, const char* fileName, std::string& failure);

// Moves `positions` so that their bounding box is centred on the origin and scales them uniformly so that
// its largest side is 0.5. When all positions coincide they are only moved (factor 1), so they stay finite.
void centreAndScale(Vector3* positions, uint32_t count);

// The whole preparation of `into` from "<basePath>.cnd" and "<basePath>.strip": releases the previous arrays,
// reads, checks, computes normals, centres and scales. A strip file that cannot be opened is not an error
// (stripMode 0), nor is one with no index (stripMode 0 too); a geometry file without triangles is refused. On
// failure `into` is left empty and `failure` says what went wrong and what to do.
bool readMeshFiles(const char* basePath, Mesh& into, std::string& failure);

// Frees the data arrays of `mesh` and resets it to the empty state (counts 0, pointers null, stripMode 1). The
// draw pointers are cleared too; the vertex block is the storage's and stays.
void releaseMeshArrays(Mesh& mesh);

// Writers, shared by the converter and the tests so that the format is written in one place.
// `triangleIndices` holds 3 * triangleCount entries.
std::vector<uint8_t> encodeGeometryFile(const Vector3* positions, uint32_t vertexCount, const uint32_t* triangleIndices,
                                        uint32_t triangleCount);
// Strip indices must fit 16 bits; false (and nothing encoded) when one does not.
bool encodeStripFile(const uint32_t* indices, uint32_t indexCount, std::vector<uint8_t>& bytes);
// Writes `bytes` to `path` ("wb"); false when the file cannot be written completely.
bool writeBytesToFile(const char* path, const std::vector<uint8_t>& bytes);

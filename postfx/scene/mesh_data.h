// The records of the program's triangle mesh: the data read from its geometry and strip files and prepared,
// and the storage fields the draw reads. Plain data, shared by the mesh files' pure code and the GL storage.
#pragma once

#include "postfx/scene/vector3.h"

#include <cstdint>

// One triangle: its vertex indices as read from the geometry file, its face normal (unnormalised while the
// vertex normals are accumulated, a unit normal afterwards) and the length of the unnormalised normal.
struct MeshTriangle {
    uint32_t indices[3];
    Vector3 faceNormal;
    float normalLength;
};
static_assert(sizeof(MeshTriangle) == 28, "MeshTriangle must be seven 32-bit words");

struct Mesh {
    uint32_t vertexCount;
    uint32_t triangleCount;
    Vector3* positions;         // vertexCount entries
    Vector3* normals;           // vertexCount entries, unit length or zero
    MeshTriangle* triangles;    // triangleCount entries
    uint32_t stripIndexCount;   // 0 without a strip file
    uint32_t* stripIndices;     // stripIndexCount entries, null without a strip file
    uint32_t* triangleIndices;  // 3 * triangleCount entries: the triangles' indices in file order
    int stripMode;              // 1: drawn as the strip; 0: drawn from triangleIndices

    // Storage: what drawMesh hands to the driver.
    Vector3* drawPositions;
    Vector3* drawNormals;
    uint32_t vertexBlockSize;  // requested size of the vertex-range block, without the 64 extra bytes
    void* vertexBlock;         // the block as allocated (drawPositions lies 1 to 64 bytes after it)
};

// The one triangle mesh of a program: read from its geometry and strip files, prepared (vertex normals,
// centred and scaled into a box whose largest side is 0.5) and drawn with one indexed call from the storage
// path the driver offers.
#pragma once

#include "postfx/scene/vector3.h"

#include <cstddef>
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
    Vector3* positions;          // vertexCount entries
    Vector3* normals;            // vertexCount entries, unit length or zero
    MeshTriangle* triangles;     // triangleCount entries
    uint32_t stripIndexCount;    // 0 without a strip file
    uint32_t* stripIndices;      // stripIndexCount entries, null without a strip file
    uint32_t* triangleIndices;   // 3 * triangleCount entries: the triangles' indices in file order
    int stripMode;               // 1: drawn as the strip; 0: drawn from triangleIndices

    // Storage: what drawMesh hands to the driver.
    Vector3* drawPositions;
    Vector3* drawNormals;
    uint32_t vertexBlockSize;    // requested size of the vertex-range block, without the 64 extra bytes
    void* vertexBlock;           // the block as allocated (drawPositions lies 1 to 64 bytes after it)
};

// The program's mesh; every count is zero, every pointer null and stripMode 1 at process start.
extern Mesh mesh;

// Reads "<basePath>.cnd" and, if present, "<basePath>.strip" into `mesh` and prepares it. Arrays of an
// earlier read are released first. A geometry file that is missing, truncated or inconsistent, a strip file
// that is truncated or inconsistent, or a lack of memory is reported in one message box; the mesh is then
// left empty and false is returned.
bool readMesh(const char* basePath);

// Reads the mesh, runs extension discovery in the current context and puts the arrays where drawMesh reads
// them: a 64-byte-aligned vertex block when GL_NV_vertex_array_range is listed, otherwise the mesh's own arrays,
// locked once with GL_EXT_compiled_vertex_array where that is listed. False (after a message) when the mesh
// cannot be read or its memory cannot be had; the caller ends the program.
bool loadMesh(const char* basePath);

// Returns a 64-byte-aligned address with at least `size` usable bytes inside a new block of size + 64 bytes,
// records `size` in mesh.vertexBlockSize and the block in mesh.vertexBlock. The mesh has one such block: a new
// one replaces and frees the previous. Null when the memory cannot be had (vertexBlockSize is then 0).
void* allocateVertexMemory(size_t size);

// Draws the whole mesh with the caller's matrices, lighting and colour in one indexed call; leaves the vertex
// and normal arrays disabled and ends with glFlush().
void drawMesh();

// Moves `positions` so that their bounding box is centred on the origin and scales them uniformly so that
// its largest side is 0.5. When all positions coincide they are only moved (factor 1), so they stay finite.
void centreAndScale(Vector3* positions, uint32_t count);

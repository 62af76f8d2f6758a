// The one triangle mesh of a program: read from its geometry and strip files, prepared (vertex normals,
// centred and scaled into a box whose largest side is 0.5) and drawn with one indexed call from the storage
// path the driver offers.
#pragma once

#include "postfx/scene/mesh_data.h"

#include <cstddef>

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
// and normal arrays disabled and ends with glFlush() unless that was turned off.
void drawMesh();
// Whether drawMesh ends with glFlush(), as it does from process start: off for a frame that runs every
// context's steps in one context (the benchmark's floor frame), where no other context waits for the mesh.
void setMeshDrawFlush(bool flush);

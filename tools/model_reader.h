// Readers for the model formats the mesh converter accepts. Both give the model's positions and its faces
// fanned into triangles that keep the file's winding; normals, texture coordinates and colours are ignored.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct ModelGeometry {
    std::vector<float> positions;     // x, y, z per vertex, in file order
    std::vector<uint32_t> triangles;  // three indices into the vertices per triangle
};

// Wavefront OBJ, through tinyobjloader. False with a message in `error` when the file cannot be used.
bool readObjModel(const char* path, ModelGeometry& model, std::string& error);

// Stanford PLY, ASCII or binary little-endian: the "vertex" element's x, y, z and the "face" element's
// "vertex_indices" (or "vertex_index") list. False with a message in `error` when the file cannot be used.
bool readPlyModel(const char* path, ModelGeometry& model, std::string& error);

// Adds the polygon `corners` to `triangles` as a fan around its first corner, keeping its winding.
void appendFan(const std::vector<uint32_t>& corners, std::vector<uint32_t>& triangles);

// One triangle strip over a triangle list, for the strip file: meshoptimizer's stripifier after its
// strip-friendly vertex-cache order, runs joined by degenerate triangles (no restart index), and checked so
// that the strip draws exactly the list's triangles with the list's winding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// The triangles a strip draws, three indices each: triangle i is (s[i], s[i+1], s[i+2]) with the first two
// swapped when i is odd, as GL_TRIANGLE_STRIP winds them; triangles with a repeated index are left out.
std::vector<uint32_t> trianglesOfStrip(const std::vector<uint32_t>& strip);

// True when both lists hold the same triangles with the same orientation (each up to rotation of its corners),
// counted with multiplicity, in any order.
bool sameOrientedTriangles(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b);

// Rebuilds `strip` so that every run whose triangles come out reversed against `triangles` starts one place
// later, behind one more degenerate triangle. A run that changes orientation midway is split.
std::vector<uint32_t> restoreStripWinding(const std::vector<uint32_t>& strip, const std::vector<uint32_t>& triangles);

// The strip for `triangles` (three indices each, below vertexCount). False when no strip can be made that
// keeps every triangle and its winding.
// cacheOrder false keeps the triangles' own order (for measuring what the vertex-cache order gains).
bool buildTriangleStrip(const std::vector<uint32_t>& triangles, size_t vertexCount, std::vector<uint32_t>& strip,
                        bool cacheOrder = true);

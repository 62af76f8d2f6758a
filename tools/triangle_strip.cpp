/*
 * Turns a triangle list into one strip and proves the result by expanding the strip again and
 * comparing it with the list. buildTriangleStrip runs meshoptimizer and accepts its strip if the
 * comparison holds; otherwise it has the runs re-placed by restoreStripWinding and compares once
 * more. Both comparison and repair rest on one canonical form per oriented triangle, which makes
 * rotations equal and reversals different.
 */
#include "tools/triangle_strip.h"

#include <meshoptimizer.h>

#include <algorithm>
#include <array>
#include <set>

namespace {

typedef std::array<uint32_t, 3> Triangle;

// The rotation of (a, b, c) that starts at its smallest index: equal for equal orientation, different for
// the reversed triangle.
Triangle canonical(uint32_t a, uint32_t b, uint32_t c) {
    // (5, 2, 7) becomes (2, 7, 5), while its reversal (7, 2, 5) becomes (2, 5, 7).
    if (b < a && b < c) return Triangle{b, c, a};
    if (c < a && c < b) return Triangle{c, a, b};
    return Triangle{a, b, c};
}

// Sorting removes the order but keeps duplicates, so a triangle listed twice must also be drawn
// twice.
std::vector<Triangle> sortedCanonical(const std::vector<uint32_t>& list) {
    std::vector<Triangle> triangles;
    triangles.reserve(list.size() / 3);
    for (size_t i = 0; i + 2 < list.size(); i += 3) triangles.push_back(canonical(list[i], list[i + 1], list[i + 2]));
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

bool degenerate(uint32_t a, uint32_t b, uint32_t c) { return a == b || b == c || a == c; }

// The strip's triangle i as drawn.
Triangle stripTriangle(const std::vector<uint32_t>& strip, size_t i) {
    // In the strip 0 1 2 3, triangle 1 is (2, 1, 3). The caller makes sure that i + 2 is a valid
    // position.
    return i % 2 == 0 ? Triangle{strip[i], strip[i + 1], strip[i + 2]} : Triangle{strip[i + 1], strip[i], strip[i + 2]};
}

}  // namespace

std::vector<uint32_t> trianglesOfStrip(const std::vector<uint32_t>& strip) {
    std::vector<uint32_t> triangles;
    for (size_t i = 0; i + 2 < strip.size(); ++i) {
        const Triangle t = stripTriangle(strip, i);
        if (degenerate(t[0], t[1], t[2])) continue;
        triangles.insert(triangles.end(), t.begin(), t.end());
    }
    return triangles;
}

bool sameOrientedTriangles(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    return a.size() == b.size() && sortedCanonical(a) == sortedCanonical(b);
}

std::vector<uint32_t> restoreStripWinding(const std::vector<uint32_t>& strip, const std::vector<uint32_t>& triangles) {
    std::set<Triangle> wanted;
    for (size_t i = 0; i + 2 < triangles.size(); i += 3)
        wanted.insert(canonical(triangles[i], triangles[i + 1], triangles[i + 2]));

    std::vector<uint32_t> rebuilt;
    size_t i = 0;
    while (i + 2 < strip.size()) {
        Triangle t = stripTriangle(strip, i);
        if (degenerate(t[0], t[1], t[2])) {
            ++i;
            continue;
        }
        // A run: consecutive drawn triangles that are all right or all reversed.
        const bool reversed = wanted.count(canonical(t[0], t[1], t[2])) == 0;
        size_t last = i;
        // Triangle last + 1 ends at entry last + 3, which therefore has to exist.
        while (last + 3 < strip.size()) {
            t = stripTriangle(strip, last + 1);
            if (degenerate(t[0], t[1], t[2]) || (wanted.count(canonical(t[0], t[1], t[2])) == 0) != reversed) break;
            ++last;
        }
        // Placed at an even distance from its old position a run keeps its orientation, at an odd one it turns.
        if (!rebuilt.empty()) {
            // Repeating the last index and the next run's first one makes every triangle across
            // the joint degenerate.
            rebuilt.push_back(rebuilt.back());
            rebuilt.push_back(strip[i]);
        }
        // A reversed first run 0 1 2 becomes 0 0 1 2: the doubled index draws nothing, and the
        // triangle moves to the odd position 1, where it comes out as (1, 0, 2).
        if ((rebuilt.size() + i) % 2 != (reversed ? 1u : 0u)) rebuilt.push_back(strip[i]);
        rebuilt.insert(rebuilt.end(), strip.begin() + std::ptrdiff_t(i), strip.begin() + std::ptrdiff_t(last + 3));
        i = last + 1;
    }
    return rebuilt;
}

bool buildTriangleStrip(const std::vector<uint32_t>& triangles, size_t vertexCount, std::vector<uint32_t>& strip,
                        bool cacheOrder) {
    std::vector<uint32_t> stripOrder(triangles);
    if (cacheOrder)
        meshopt_optimizeVertexCacheStrip(stripOrder.data(), triangles.data(), triangles.size(), vertexCount);
    // The bound is the worst case; the resize below cuts the buffer to what was really written.
    strip.assign(meshopt_stripifyBound(stripOrder.size()), 0);
    // Restart index 0 asks for degenerate triangles between the runs.
    strip.resize(meshopt_stripify(strip.data(), stripOrder.data(), stripOrder.size(), vertexCount, 0));

    // Expanding the strip drops triangles with a repeated index, so a list that contains one never
    // compares equal.
    if (sameOrientedTriangles(trianglesOfStrip(strip), triangles)) return true;
    strip = restoreStripWinding(strip, triangles);
    return sameOrientedTriangles(trianglesOfStrip(strip), triangles);
}

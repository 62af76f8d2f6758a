// The converted bunny the build puts into data/: every triangle of the strip that is not degenerate is a
// triangle of the geometry file with the same winding, and every geometry triangle appears in the strip.

#include "postfx/scene/mesh_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <tuple>

namespace {

using Triangle = std::tuple<uint32_t, uint32_t, uint32_t>;

// The same triangle with the same winding whatever corner it starts at.
Triangle canonical(uint32_t a, uint32_t b, uint32_t c) {
    if (b < a && b < c) return {b, c, a};
    if (c < a && c < b) return {c, a, b};
    return {a, b, c};
}

TEST(BunnyDataTest, StripAndGeometryHoldTheSameTrianglesWithTheSameWinding) {
    Mesh bunny{};
    std::string failure;
    ASSERT_TRUE(readMeshFiles(VANTRY_DATA_DIR "/bunny", bunny, failure)) << failure;
    ASSERT_GT(bunny.triangleCount, 0u);
    ASSERT_EQ(bunny.stripMode, 1);
    ASSERT_GT(bunny.stripIndexCount, 2u);

    std::set<Triangle> geometry;
    for (uint32_t t = 0; t < bunny.triangleCount; ++t) {
        const uint32_t* i = &bunny.triangleIndices[3 * t];
        geometry.insert(canonical(i[0], i[1], i[2]));
    }
    ASSERT_EQ(geometry.size(), bunny.triangleCount) << "the geometry file repeats a triangle";

    std::set<Triangle> strip;
    for (uint32_t k = 2; k < bunny.stripIndexCount; ++k) {
        uint32_t a = bunny.stripIndices[k - 2], b = bunny.stripIndices[k - 1], c = bunny.stripIndices[k];
        if (a == b || b == c || a == c) continue;
        if (k % 2 == 1) std::swap(a, b);  // every second triangle of a strip is wound the other way
        const Triangle triangle = canonical(a, b, c);
        EXPECT_TRUE(geometry.count(triangle)) << "strip triangle at index " << k << " is not a geometry triangle";
        strip.insert(triangle);
    }
    EXPECT_EQ(strip, geometry);
    releaseMeshArrays(bunny);
}

}  // namespace

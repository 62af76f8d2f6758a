// The promises the mesh reader makes to the rest of the program, checked on whatever it accepted, and the
// state it promises to leave after a refusal.
#pragma once

#include "fuzz_check.h"
#include "postfx/scene/mesh.h"

#include <cmath>
#include <cstdint>
#include <string>

inline bool isFinite(const Vector3& v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

inline void checkEmptyMesh(const Mesh& m) {
    FUZZ_CHECK(m.vertexCount == 0 && m.triangleCount == 0 && m.stripIndexCount == 0);
    FUZZ_CHECK(m.positions == nullptr && m.normals == nullptr && m.triangles == nullptr);
    FUZZ_CHECK(m.stripIndices == nullptr && m.triangleIndices == nullptr);
}

inline void checkRefusal(const Mesh& m, const std::string& failure) {
    checkEmptyMesh(m);
    FUZZ_CHECK(!failure.empty());
}

// Counts match the arrays (every element is touched, so the address sanitizer checks the allocations) and
// every index is below the vertex count; the triangle index list repeats the records' indices.
inline void checkGeometry(const Mesh& m, uint64_t inputSize) {
    FUZZ_CHECK(8 + 12 * uint64_t(m.vertexCount) + 12 * uint64_t(m.triangleCount) <= inputSize);
    for (uint32_t v = 0; v < m.vertexCount; ++v) FUZZ_CHECK(isFinite(m.positions[v]));
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        for (int corner = 0; corner < 3; ++corner) {
            const uint32_t index = m.triangles[t].indices[corner];
            FUZZ_CHECK(index < m.vertexCount);
            FUZZ_CHECK(m.triangleIndices[3 * size_t(t) + corner] == index);
        }
    }
}

inline void checkStrip(const Mesh& m) {
    FUZZ_CHECK(m.stripIndexCount == 0 || m.stripIndices != nullptr);
    for (uint32_t i = 0; i < m.stripIndexCount; ++i) FUZZ_CHECK(m.stripIndices[i] < m.vertexCount);
}

// After the normals: every vertex normal is finite, and either zero or of about unit length (GL normalises
// the normals again, and a sum of tiny face normals comes out of the normalisation a little off length).
inline void checkNormals(const Mesh& m) {
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const Vector3& n = m.normals[v];
        FUZZ_CHECK(isFinite(n));
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y + double(n.z) * n.z);
        FUZZ_CHECK(length == 0.0 || (length > 0.5 && length < 2.0));
    }
}

// A vertex normal may be zero only where the face normals around the vertex cancel or are too small to be
// measured: a vertex whose face normals add up to a clear direction must not go unlit. The face normals are
// recomputed in double from the positions as read (before centring and scaling); "clear" allows a thousand
// times the rounding error of the single-precision arithmetic.
inline void checkNoVertexGoesDark(const Mesh& m) {
    struct Sum {
        double x = 0, y = 0, z = 0, scale = 0;
    };
    Sum* sums = new Sum[m.vertexCount];
    for (uint32_t t = 0; t < m.triangleCount; ++t) {
        const uint32_t* i = m.triangles[t].indices;
        const Vector3& p0 = m.positions[i[0]];
        const Vector3& p1 = m.positions[i[1]];
        const Vector3& p2 = m.positions[i[2]];
        const double ax = double(p1.x) - p0.x, ay = double(p1.y) - p0.y, az = double(p1.z) - p0.z;
        const double bx = double(p2.x) - p0.x, by = double(p2.y) - p0.y, bz = double(p2.z) - p0.z;
        const double nx = ay * bz - az * by, ny = az * bx - ax * bz, nz = ax * by - ay * bx;
        double reach = 0;
        for (const Vector3* p : {&p0, &p1, &p2})
            reach += std::fabs(double(p->x)) + std::fabs(double(p->y)) + std::fabs(double(p->z));
        for (int corner = 0; corner < 3; ++corner) {
            Sum& sum = sums[i[corner]];
            sum.x += nx;
            sum.y += ny;
            sum.z += nz;
            sum.scale += reach * reach;
        }
    }
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const Sum& sum = sums[v];
        const double length = std::sqrt(sum.x * sum.x + sum.y * sum.y + sum.z * sum.z);
        const bool clearDirection = length > 1e-20 && length > 1e-3 * sum.scale;
        const Vector3& n = m.normals[v];
        FUZZ_CHECK(!clearDirection || n.x != 0.0f || n.y != 0.0f || n.z != 0.0f);
    }
    delete[] sums;
}

// After centring and scaling: finite positions inside the box. The largest side is nominally 0.5 (from -0.25
// to 0.25); rounding of the centre of a box far from the origin can shift it by up to half its size.
inline void checkPlaced(const Mesh& m) {
    for (uint32_t v = 0; v < m.vertexCount; ++v) {
        const Vector3& p = m.positions[v];
        FUZZ_CHECK(isFinite(p));
        FUZZ_CHECK(std::fabs(p.x) <= 0.5001f && std::fabs(p.y) <= 0.5001f && std::fabs(p.z) <= 0.5001f);
    }
}

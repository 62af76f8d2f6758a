// mesh_converter <model.obj|model.ply> <output base path>
//
// Turns a triangle model into the programs' mesh files: "<base>.cnd" (positions and triangles) and, when every
// vertex fits a 16-bit index, "<base>.strip" (one triangle strip). Vertices with identical positions are merged,
// so the programs' vertex normals come out smooth across faces that the model stores separately; normals and
// texture coordinates of the model are ignored. Polygons are fanned, every triangle keeps the model's winding
// (the programs draw counter-clockwise front faces), and the triangles are written in a vertex-cache order.
#include "postfx/scene/mesh_file.h"
#include "tools/model_reader.h"
#include "tools/triangle_strip.h"

#include <meshoptimizer.h>

#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

namespace {

// Largest vertex count a strip file can address with its 16-bit indices.
const size_t stripVertexLimit = 65536;

struct WeldedMesh {
    std::vector<Vector3> positions;
    std::vector<uint32_t> triangles;
    size_t mergedVertices = 0;      // vertices that repeated an earlier position
    size_t unusedVertices = 0;      // vertices no triangle refers to, left out
    size_t collapsedTriangles = 0;  // triangles with a repeated corner after merging, left out
};

struct PositionKey {
    uint32_t bits[3];
    bool operator==(const PositionKey& other) const {
        return bits[0] == other.bits[0] && bits[1] == other.bits[1] && bits[2] == other.bits[2];
    }
};

struct PositionKeyHash {
    size_t operator()(const PositionKey& key) const {
        uint64_t h = 1469598103934665603ull;
        for (uint32_t word : key.bits) h = (h ^ word) * 1099511628211ull;
        return size_t(h);
    }
};

PositionKey keyOf(float x, float y, float z) {
    PositionKey key;
    const float coordinates[3] = {x, y, z};
    for (int axis = 0; axis < 3; ++axis) {
        // -0 and +0 are the same position.
        const float value = coordinates[axis] == 0.0f ? 0.0f : coordinates[axis];
        std::memcpy(&key.bits[axis], &value, sizeof value);
    }
    return key;
}

// Merges equal positions (the first occurrence in file order stands for all), drops vertices no triangle
// uses and triangles that merging collapsed. The remaining vertices keep their file order.
void weld(const ModelGeometry& model, WeldedMesh& welded) {
    const size_t sourceCount = model.positions.size() / 3;
    std::vector<uint32_t> firstOccurrence(sourceCount);
    std::unordered_map<PositionKey, uint32_t, PositionKeyHash> seen;
    seen.reserve(sourceCount);
    for (size_t v = 0; v < sourceCount; ++v) {
        const float* p = &model.positions[3 * v];
        const auto inserted = seen.emplace(keyOf(p[0], p[1], p[2]), uint32_t(v));
        firstOccurrence[v] = inserted.first->second;
        if (!inserted.second) ++welded.mergedVertices;
    }

    std::vector<uint32_t> corners;
    std::vector<bool> used(sourceCount, false);
    for (size_t t = 0; t + 2 < model.triangles.size(); t += 3) {
        const uint32_t a = firstOccurrence[model.triangles[t]];
        const uint32_t b = firstOccurrence[model.triangles[t + 1]];
        const uint32_t c = firstOccurrence[model.triangles[t + 2]];
        if (a == b || b == c || a == c) {
            ++welded.collapsedTriangles;
            continue;
        }
        corners.insert(corners.end(), {a, b, c});
        used[a] = used[b] = used[c] = true;
    }

    std::vector<uint32_t> newIndex(sourceCount, 0);
    for (size_t v = 0; v < sourceCount; ++v) {
        if (firstOccurrence[v] != v) continue;
        if (!used[v]) {
            ++welded.unusedVertices;
            continue;
        }
        newIndex[v] = uint32_t(welded.positions.size());
        const float* p = &model.positions[3 * v];
        welded.positions.push_back(Vector3{p[0], p[1], p[2]});
    }
    welded.triangles.reserve(corners.size());
    for (uint32_t corner : corners) welded.triangles.push_back(newIndex[corner]);
}

// Which way the triangles wind seen from outside: the face normals of a closed surface wound counter-clockwise
// point away from its middle, so the sum of normal . (triangle centre - model centre) is positive. A flat or
// open model that gives no clear answer is Unclear.
enum class Winding { CounterClockwise, Clockwise, Unclear };

Winding outsideWinding(const WeldedMesh& mesh) {
    double centre[3] = {0, 0, 0};
    for (const Vector3& p : mesh.positions) {
        centre[0] += p.x;
        centre[1] += p.y;
        centre[2] += p.z;
    }
    for (double& c : centre) c /= double(mesh.positions.size());
    double sum = 0.0;
    double magnitude = 0.0;
    for (size_t t = 0; t < mesh.triangles.size(); t += 3) {
        const Vector3& a = mesh.positions[mesh.triangles[t]];
        const Vector3& b = mesh.positions[mesh.triangles[t + 1]];
        const Vector3& c = mesh.positions[mesh.triangles[t + 2]];
        const double e1[3] = {double(b.x) - a.x, double(b.y) - a.y, double(b.z) - a.z};
        const double e2[3] = {double(c.x) - a.x, double(c.y) - a.y, double(c.z) - a.z};
        const double normal[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                                  e1[0] * e2[1] - e1[1] * e2[0]};
        const double middle[3] = {(double(a.x) + b.x + c.x) / 3 - centre[0], (double(a.y) + b.y + c.y) / 3 - centre[1],
                                  (double(a.z) + b.z + c.z) / 3 - centre[2]};
        const double product = normal[0] * middle[0] + normal[1] * middle[1] + normal[2] * middle[2];
        sum += product;
        magnitude += std::sqrt((normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]) *
                               (middle[0] * middle[0] + middle[1] * middle[1] + middle[2] * middle[2]));
    }
    if (std::fabs(sum) <= 0.01 * magnitude) return Winding::Unclear;
    return sum > 0 ? Winding::CounterClockwise : Winding::Clockwise;
}

std::string lowerCaseExtension(const std::string& path) {
    const size_t dot = path.find_last_of('.');
    const size_t slash = path.find_last_of("/\\");
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
    std::string extension = path.substr(dot + 1);
    for (char& c : extension) c = char(std::tolower(static_cast<unsigned char>(c)));
    return extension;
}

int fail(const std::string& message) {
    std::fprintf(stderr, "mesh_converter: %s\n", message.c_str());
    return 1;
}

}  // namespace

int main(int argc, char** argv) {
    // --file-order keeps the model's triangle order instead of the vertex-cache order, to measure the gain.
    const bool cacheOrdered = !(argc == 4 && std::string(argv[1]) == "--file-order");
    if (argc != 3 && cacheOrdered)
        return fail("usage: mesh_converter [--file-order] <model.obj|model.ply> <output base path>\n"
                    "  writes <output base path>.cnd and, for at most 65536 vertices, <output base path>.strip");
    const std::string modelPath = argv[argc - 2];
    const std::string outputBase = argv[argc - 1];

    ModelGeometry model;
    std::string error;
    const std::string extension = lowerCaseExtension(modelPath);
    bool read = false;
    if (extension == "obj")
        read = readObjModel(modelPath.c_str(), model, error);
    else if (extension == "ply")
        read = readPlyModel(modelPath.c_str(), model, error);
    else
        return fail("cannot tell the format of " + modelPath + ": give a Wavefront .obj or a Stanford .ply file");
    if (!read) return fail(error);

    for (float coordinate : model.positions)
        if (!std::isfinite(coordinate) || std::fabs(coordinate) > 1e18f)
            return fail(modelPath + " has a vertex coordinate that is not finite or beyond 1e18; fix the model");

    WeldedMesh welded;
    weld(model, welded);
    const size_t vertexCount = welded.positions.size();
    const size_t triangleCount = welded.triangles.size() / 3;
    if (triangleCount == 0) return fail(modelPath + " has no triangles with three different corners");
    if (vertexCount > UINT32_MAX || triangleCount > UINT32_MAX / 3)
        return fail(modelPath + " is too large for the mesh file format (32-bit counts)");

    std::vector<uint32_t> cacheOrder(welded.triangles);
    if (cacheOrdered)
        meshopt_optimizeVertexCache(cacheOrder.data(), welded.triangles.data(), welded.triangles.size(), vertexCount);
    if (!sameOrientedTriangles(cacheOrder, welded.triangles))
        return fail("the vertex-cache ordering changed the triangles of " + modelPath + "; nothing was written");

    const std::string geometryPath = outputBase + ".cnd";
    const std::string stripPath = outputBase + ".strip";
    if (!writeBytesToFile(geometryPath.c_str(), encodeGeometryFile(welded.positions.data(), uint32_t(vertexCount),
                                                                   cacheOrder.data(), uint32_t(triangleCount))))
        return fail("cannot write " + geometryPath + ": check that its folder exists and is writable");

    std::printf("%s: %zu vertices (%zu merged, %zu unused left out), %zu triangles", geometryPath.c_str(), vertexCount,
                welded.mergedVertices, welded.unusedVertices, triangleCount);
    if (welded.collapsedTriangles) std::printf(" (%zu collapsed left out)", welded.collapsedTriangles);
    std::printf("\n");
    const Winding winding = outsideWinding(welded);
    if (winding == Winding::CounterClockwise)
        std::printf("%s: triangles wind counter-clockwise seen from outside\n", geometryPath.c_str());
    else if (winding == Winding::Clockwise)
        std::fprintf(stderr,
                     "mesh_converter: warning: the triangles of %s seem to wind clockwise seen from outside; the "
                     "programs draw counter-clockwise front faces and would cull them. Reverse the model's faces.\n",
                     modelPath.c_str());

    if (vertexCount > stripVertexLimit) {
        // A strip left from an earlier model would not match the new geometry.
        std::remove(stripPath.c_str());
        std::fprintf(stderr,
                     "mesh_converter: %zu vertices are more than a strip's 16-bit indices can address (65536); no "
                     "strip file was written and the programs draw the triangle list instead.\n",
                     vertexCount);
        return 0;
    }

    std::vector<uint32_t> strip;
    std::vector<uint8_t> stripBytes;
    if (!buildTriangleStrip(cacheOrder, vertexCount, strip, cacheOrdered) || strip.size() > UINT32_MAX ||
        !encodeStripFile(strip.data(), uint32_t(strip.size()), stripBytes)) {
        std::remove(stripPath.c_str());
        return fail("could not make a triangle strip that keeps every triangle of " + modelPath +
                    " with its winding; no strip file was written");
    }
    if (!writeBytesToFile(stripPath.c_str(), stripBytes))
        return fail("cannot write " + stripPath + ": check that its folder exists and is writable");
    std::printf("%s: one strip of %zu indices\n", stripPath.c_str(), strip.size());
    return 0;
}

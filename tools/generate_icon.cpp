// Generates the programs' icon from the converted bunny: the mesh drawn lit on white, as the programs' scene
// buffer holds it, turned into an edge image by the differences of each texel to its four neighbours, as
// edges shows it, in white on a dark rounded square. Drawn at four times the size and averaged down.
// Usage: generate_icon <mesh base path, e.g. data/bunny> <icon.png> <side in pixels>
//        generate_icon <mesh base path> <icon.ico> <side in pixels>
//        generate_icon <mesh base path> <icon.inc> <side in pixels>
// An .ico file (the Windows programs' icon resource 101) holds the icon at 16, 32 and 48 pixels and at the
// side given, each a 32-bit image with alpha behind the 40-byte bitmap header. An .inc file is C++ that the
// Linux platform layer compiles in as its resource 101: programIconSide and programIconPixels, RGBA, the top
// row first.

#include "postfx/scene/little_endian.h"
#include "postfx/scene/mesh_file.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <vector>

namespace {

constexpr int supersampling = 4;
constexpr float turn = 0.6f;        // radians about the vertical axis: the bunny seen from its front left
constexpr float meshScale = 1.65f;  // the prepared mesh fits a box of side 0.5: it fills most of the icon
const Vector3 towardsLight = {0.45f, 0.6f, 0.66f};

struct Point {
    float x, y, depth;
};

// The mesh turned about the vertical axis and projected orthographically onto a square of `side` pixels,
// rows from the top, larger depth nearer.
Point project(const Vector3& position, int side) {
    const float x = position.x * std::cos(turn) + position.z * std::sin(turn);
    const float z = -position.x * std::sin(turn) + position.z * std::cos(turn);
    return {(0.5f + x * meshScale) * side, (0.5f - position.y * meshScale) * side, z};
}

float lambert(const Vector3& normal) {
    const float x = normal.x * std::cos(turn) + normal.z * std::sin(turn);
    const float z = -normal.x * std::sin(turn) + normal.z * std::cos(turn);
    const float length =
        std::sqrt(towardsLight.x * towardsLight.x + towardsLight.y * towardsLight.y + towardsLight.z * towardsLight.z);
    const float facing = (x * towardsLight.x + normal.y * towardsLight.y + z * towardsLight.z) / length;
    return 0.15f + 0.7f * std::max(0.0f, facing);
}

// Brightness of the lit mesh on white, side * side texels with a depth test; lit per vertex and interpolated,
// as the fixed-function lighting does.
std::vector<float> drawLitMesh(const Mesh& mesh, int side) {
    std::vector<float> brightness(size_t(side) * side, 1.0f);
    std::vector<float> depth(size_t(side) * side, -std::numeric_limits<float>::infinity());
    for (uint32_t t = 0; t < mesh.triangleCount; ++t) {
        const MeshTriangle& triangle = mesh.triangles[t];
        const Point a = project(mesh.positions[triangle.indices[0]], side);
        const Point b = project(mesh.positions[triangle.indices[1]], side);
        const Point c = project(mesh.positions[triangle.indices[2]], side);
        const float area = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
        if (std::fabs(area) < 1e-12f) continue;
        const float shadeA = lambert(mesh.normals[triangle.indices[0]]);
        const float shadeB = lambert(mesh.normals[triangle.indices[1]]);
        const float shadeC = lambert(mesh.normals[triangle.indices[2]]);
        const int x0 = std::max(0, int(std::floor(std::min({a.x, b.x, c.x}))));
        const int x1 = std::min(side - 1, int(std::ceil(std::max({a.x, b.x, c.x}))));
        const int y0 = std::max(0, int(std::floor(std::min({a.y, b.y, c.y}))));
        const int y1 = std::min(side - 1, int(std::ceil(std::max({a.y, b.y, c.y}))));
        for (int y = y0; y <= y1; ++y)
            for (int x = x0; x <= x1; ++x) {
                const float px = x + 0.5f, py = y + 0.5f;
                const float wa = ((b.x - px) * (c.y - py) - (b.y - py) * (c.x - px)) / area;
                const float wb = ((c.x - px) * (a.y - py) - (c.y - py) * (a.x - px)) / area;
                const float wc = 1.0f - wa - wb;
                if (wa < 0 || wb < 0 || wc < 0) continue;
                const float z = wa * a.depth + wb * b.depth + wc * c.depth;
                const size_t at = size_t(y) * side + x;
                if (z <= depth[at]) continue;
                depth[at] = z;
                brightness[at] = wa * shadeA + wb * shadeB + wc * shadeC;
            }
    }
    return brightness;
}

// The four-neighbour difference at `step` texels' distance, clamped to 0..1.
std::vector<float> edgeImage(const std::vector<float>& brightness, int side, int step) {
    std::vector<float> edges(brightness.size(), 0.0f);
    auto at = [&](int x, int y) {
        return brightness[size_t(std::clamp(y, 0, side - 1)) * side + std::clamp(x, 0, side - 1)];
    };
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const float difference =
                4 * at(x, y) - at(x - step, y) - at(x + step, y) - at(x, y - step) - at(x, y + step);
            edges[size_t(y) * side + x] = std::min(1.0f, 2.0f * std::fabs(difference));
        }
    return edges;
}

// Coverage of the rounded square at texel (x, y) of a side * side square: 1 inside, 0 outside.
float insideRoundedSquare(int x, int y, int side) {
    const float radius = side / 6.0f;
    const float px = x + 0.5f, py = y + 0.5f;
    const float cx = std::clamp(px, radius, side - radius), cy = std::clamp(py, radius, side - radius);
    return (px - cx) * (px - cx) + (py - cy) * (py - cy) <= radius * radius ? 1.0f : 0.0f;
}

// RGBA, rows from the top: the edges added in white over the dark square, averaged over each pixel's texels.
std::vector<unsigned char> composeIcon(const std::vector<float>& edges, int side) {
    const int large = side * supersampling;
    const float background[3] = {20, 22, 36};
    std::vector<unsigned char> rgba(size_t(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float coverage = 0, colour[3] = {0, 0, 0};
            for (int sy = 0; sy < supersampling; ++sy)
                for (int sx = 0; sx < supersampling; ++sx) {
                    const int lx = x * supersampling + sx, ly = y * supersampling + sy;
                    const float inside = insideRoundedSquare(lx, ly, large);
                    const float edge = edges[size_t(ly) * large + lx];
                    coverage += inside;
                    for (int channel = 0; channel < 3; ++channel)
                        colour[channel] += inside * std::min(255.0f, background[channel] + 255.0f * edge);
                }
            unsigned char* pixel = &rgba[(size_t(y) * side + x) * 4];
            for (int channel = 0; channel < 3; ++channel)
                pixel[channel] = coverage > 0 ? static_cast<unsigned char>(colour[channel] / coverage + 0.5f) : 0;
            pixel[3] = static_cast<unsigned char>(255.0f * coverage / (supersampling * supersampling) + 0.5f);
        }
    return rgba;
}

// One image of an .ico file: the bitmap header with twice the height (the colour image and the mask below
// it), the colour pixels bottom row first as blue, green, red, alpha, and an all-clear mask of 1-bit rows
// padded to 32 bits, since alpha says what is transparent.
std::vector<unsigned char> icoImage(const std::vector<unsigned char>& rgba, int side) {
    const uint32_t maskRowBytes = (static_cast<uint32_t>(side) + 31) / 32 * 4;
    std::vector<unsigned char> out;
    appendU32(out, 40);
    appendU32(out, side);
    appendU32(out, 2 * side);
    appendU16(out, 1);
    appendU16(out, 32);
    appendU32(out, 0);
    appendU32(out, static_cast<uint32_t>(side * side * 4) + maskRowBytes * side);
    for (int i = 0; i < 4; ++i) appendU32(out, 0);
    for (int y = side - 1; y >= 0; --y)
        for (int x = 0; x < side; ++x) {
            const unsigned char* pixel = &rgba[(size_t(y) * side + x) * 4];
            out.insert(out.end(), {pixel[2], pixel[1], pixel[0], pixel[3]});
        }
    out.insert(out.end(), size_t(maskRowBytes) * side, 0);
    return out;
}

// The directory (a 6-byte header and a 16-byte entry per image: size, depth, length and offset), then the
// images. A side of 256 is written as 0.
std::vector<unsigned char> icoFile(const std::vector<int>& sides,
                                   const std::vector<std::vector<unsigned char>>& images) {
    std::vector<unsigned char> file;
    appendU16(file, 0);
    appendU16(file, 1);
    appendU16(file, static_cast<uint32_t>(images.size()));
    uint32_t offset = static_cast<uint32_t>(6 + 16 * images.size());
    for (size_t i = 0; i < images.size(); ++i) {
        file.push_back(static_cast<unsigned char>(sides[i] & 0xFF));
        file.push_back(static_cast<unsigned char>(sides[i] & 0xFF));
        file.push_back(0);  // no colour table
        file.push_back(0);
        appendU16(file, 1);
        appendU16(file, 32);
        appendU32(file, static_cast<uint32_t>(images[i].size()));
        appendU32(file, offset);
        offset += static_cast<uint32_t>(images[i].size());
    }
    for (const auto& image : images) file.insert(file.end(), image.begin(), image.end());
    return file;
}

bool endsWith(const std::string& text, const std::string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool writeFile(const char* path, const std::vector<unsigned char>& bytes) {
    FILE* out = std::fopen(path, "wb");
    if (out == nullptr) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    return std::fclose(out) == 0 && written;
}

// The icon as C++ source: its side and its RGBA bytes, the top row first.
std::vector<unsigned char> cppArray(const std::vector<unsigned char>& rgba, int side) {
    std::string text = "// Drawn by tools/generate_icon from the converted bunny.\nconstexpr int programIconSide = " +
                       std::to_string(side) + ";\nconst unsigned char programIconPixels[] = {";
    for (size_t i = 0; i < rgba.size(); ++i) {
        text += i % 16 == 0 ? "\n    " : " ";
        text += std::to_string(rgba[i]) + ",";
    }
    text += "\n};\n";
    return std::vector<unsigned char>(text.begin(), text.end());
}

std::vector<unsigned char> drawIcon(const Mesh& mesh, int side) {
    const int large = side * supersampling;
    return composeIcon(edgeImage(drawLitMesh(mesh, large), large, supersampling), side);
}

}  // namespace

int main(int argc, char** argv) {
    const int side = argc == 4 ? std::atoi(argv[3]) : 0;
    if (argc != 4 || side < 16 || side > 1024) {
        std::fprintf(stderr, "usage: %s <mesh base path> <icon.png> <side in pixels, 16 to 1024>\n", argv[0]);
        return 2;
    }
    Mesh mesh{};
    std::string failure;
    if (!readMeshFiles(argv[1], mesh, failure)) {
        std::fprintf(stderr, "generate_icon: %s\n", failure.c_str());
        return 1;
    }
    if (endsWith(argv[2], ".ico")) {
        if (side > 256) {
            std::fprintf(stderr, "generate_icon: an .ico image is at most 256 pixels wide\n");
            return 2;
        }
        std::vector<int> sides;
        for (int standard : {16, 32, 48})
            if (standard < side) sides.push_back(standard);
        sides.push_back(side);
        std::vector<std::vector<unsigned char>> images;
        for (int each : sides) images.push_back(icoImage(drawIcon(mesh, each), each));
        releaseMeshArrays(mesh);
        if (!writeFile(argv[2], icoFile(sides, images))) {
            std::fprintf(stderr, "generate_icon: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    const std::vector<unsigned char> rgba = drawIcon(mesh, side);
    releaseMeshArrays(mesh);
    if (endsWith(argv[2], ".inc")) {
        if (!writeFile(argv[2], cppArray(rgba, side))) {
            std::fprintf(stderr, "generate_icon: cannot write %s\n", argv[2]);
            return 1;
        }
        return 0;
    }
    if (stbi_write_png(argv[2], side, side, 4, rgba.data(), side * 4) == 0) {
        std::fprintf(stderr, "generate_icon: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}

// The mesh converter as a user runs it: small OBJ and PLY models written by the test are converted by the real
// executable, and the files it writes are read back with the programs' own parser. Also the strip winding
// repair on strips made by hand.
#include "postfx/scene/mesh_file.h"
#include "tests/support/scratch_folder.h"
#include "tools/triangle_strip.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Runs the real converter executable on models the tests write into a scratch folder, then judges
// its exit status, its two output streams and the .cnd and .strip files it leaves. The fixture's
// convert starts the program through the shell, parseOutput loads the results into the shared
// mesh, and expectQuadModel checks that mesh, so they must be called in this order. Triangles are
// compared as sorted lists of rotated corners, which ignores their order and starting corner but
// still notices a flipped winding. The last two tests call the strip functions directly and need
// no files.
typedef std::vector<uint8_t> Bytes;
typedef std::array<uint32_t, 3> Triangle;

// A file that cannot be opened gives an empty vector, because the stream iterator is at its end
// from the start. Binary mode keeps the bytes exact for the file comparisons.
Bytes fileBytes(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

std::string fileText(const std::string& path) {
    const Bytes bytes = fileBytes(path);
    return std::string(bytes.begin(), bytes.end());
}

struct ConverterRun {
    int exitStatus;
    std::string output;
    std::string errors;
};

// A quad (0 1 2 3) and a triangle that reaches vertex 1 through a second copy of its position, all wound
// counter-clockwise seen from +z, plus a vertex no face uses. Merged: 5 vertices, 3 triangles.
const char* const quadObj = "# quad and triangle\n"
                            "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nv 2 0 0\nv 1 0 0\nv 9 9 9\n"
                            "vn 0 0 1\n"
                            "f 1//1 2//1 3//1 4//1\n"
                            "f 6 5 3\n";

// The %s takes the format name, so both PLY variants share one header. The colour property after z
// must be stepped over by the converter to reach the next vertex.
const char* const quadPlyHeader =
    "ply\nformat %s 1.0\ncomment the quad model\nelement vertex 7\nproperty float x\nproperty float y\n"
    "property float z\nproperty uchar red\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n";

// The same seven positions, in the same order, as in quadObj: entry 5 repeats entry 1 and no face
// uses entry 6.
const float quadPositions[7][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}, {1, 0, 0}, {9, 9, 9}};
// PLY indices count from 0 where OBJ counts from 1, so the OBJ face "6 5 3" is {5, 4, 2} here.
const std::vector<std::vector<int>> quadFaces = {{0, 1, 2, 3}, {5, 4, 2}};

std::string asciiPly() {
    char header[512];
    std::snprintf(header, sizeof header, quadPlyHeader, "ascii");
    std::ostringstream text;
    text << header;
    for (const auto& p : quadPositions) text << p[0] << ' ' << p[1] << ' ' << p[2] << " 200\n";
    for (const auto& face : quadFaces) {
        text << face.size();
        for (int index : face) text << ' ' << index;
        text << '\n';
    }
    return text.str();
}

// Writes the lowest byte first whatever the byte order of the host: 258 with size 4 gives the
// bytes 2, 1, 0, 0.
void appendLittleEndian(std::string& bytes, uint32_t value, int size) {
    for (int i = 0; i < size; ++i) bytes.push_back(char(uint8_t(value >> (8 * i))));
}

std::string binaryPly() {
    char header[512];
    std::snprintf(header, sizeof header, quadPlyHeader, "binary_little_endian");
    std::string bytes = header;
    for (const auto& p : quadPositions) {
        for (float c : p) {
            uint32_t bits;
            // Copies the float's bit pattern instead of converting its value: 1.0f becomes
            // 0x3F800000 and is written as 00 00 80 3F.
            std::memcpy(&bits, &c, sizeof bits);
            appendLittleEndian(bytes, bits, 4);
        }
        // The colour is a single byte, so a vertex record takes 3 * 4 + 1 = 13 bytes with no
        // padding.
        bytes.push_back(char(200));
    }
    for (const auto& face : quadFaces) {
        bytes.push_back(char(face.size()));
        for (int index : face) appendLittleEndian(bytes, uint32_t(index), 4);
    }
    return bytes;
}

// The rotation of a triangle that starts at its smallest index, so equal orientation compares equal.
Triangle canonical(uint32_t a, uint32_t b, uint32_t c) {
    // Only rotations are made, never a swap: (4, 2, 1) and (2, 1, 4) both become (1, 4, 2), while
    // the flipped (1, 2, 4) stays different. If the smallest index occurs twice, the corners are
    // returned as given.
    if (b < a && b < c) return Triangle{b, c, a};
    if (c < a && c < b) return Triangle{c, a, b};
    return Triangle{a, b, c};
}

std::vector<Triangle> sortedTriangles(const uint32_t* indices, size_t count) {
    std::vector<Triangle> triangles;
    // The count is in indices, not triangles. Adding 2 on the left avoids the unsigned wrap that
    // count - 2 would have for an empty list; one or two leftover indices are ignored.
    for (size_t i = 0; i + 2 < count; i += 3)
        triangles.push_back(canonical(indices[i], indices[i + 1], indices[i + 2]));
    // Sorting removes the order of the triangles but keeps duplicates, so a triangle drawn twice
    // still makes two lists differ.
    std::sort(triangles.begin(), triangles.end());
    return triangles;
}

class MeshConverterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch.create("mesh_converter_test"));
        directory = scratch.path().string();
        // The output path without extension; the converter's files are found by appending .cnd and
        // .strip to it.
        base = scratch.file("out");
    }

    // Runs for tests that never parse as well, which is why the mesh starts out zeroed.
    void TearDown() override { releaseMeshArrays(parsed); }

    std::string writeModel(const std::string& fileName, const std::string& content) {
        const std::string path = (fs::path(directory) / fileName).string();
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before the converter is started on it.
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }

    // The arguments go to the shell as they are, so callers put their own single quotes around
    // each path. Every run overwrites the captured output of the one before.
    ConverterRun convert(const std::string& arguments) {
        const std::string out = (fs::path(directory) / "stdout.txt").string();
        const std::string err = (fs::path(directory) / "stderr.txt").string();
        const std::string command =
            std::string("'") + MESH_CONVERTER_PATH + "' " + arguments + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(command.c_str());
        // std::system returns a wait status that has to be decoded first. An abnormal end becomes
        // -1, which matches neither the 0 nor the 1 the tests expect.
        return ConverterRun{WIFEXITED(status) ? WEXITSTATUS(status) : -1, fileText(out), fileText(err)};
    }

    // Reads the written files with the programs' parser into `parsed`.
    void parseOutput(bool expectStrip) {
        // The geometry has to be parsed before the strip, since strip indices are checked against
        // the vertex count already in the mesh.
        const Bytes geometryBytes = fileBytes(base + ".cnd");
        std::string failure;
        ASSERT_TRUE(parseGeometry(geometryBytes.data(), geometryBytes.size(), "out.cnd", parsed, failure)) << failure;
        // Checked in both directions: an unexpected strip file fails the test just as a missing
        // one does.
        ASSERT_EQ(fs::exists(base + ".strip"), expectStrip);
        if (!expectStrip) return;
        const Bytes stripBytes = fileBytes(base + ".strip");
        ASSERT_TRUE(parseStrip(stripBytes.data(), stripBytes.size(), "out.strip", parsed, failure)) << failure;
        // The file must be exactly as long as its index count requires, with no bytes after the
        // last index.
        ASSERT_EQ(stripBytes.size(), stripFileSize(parsed.stripIndexCount));
    }

    // Needs parseOutput(true) first, because both the triangle list and the strip are compared.
    void expectQuadModel() {
        ASSERT_EQ(parsed.vertexCount, 5u);
        ASSERT_EQ(parsed.triangleCount, 3u);
        const float expected[5][3] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}, {2, 0, 0}};
        for (int v = 0; v < 5; ++v) {
            // Exact comparison works because small whole numbers are represented exactly as
            // floats.
            EXPECT_EQ(parsed.positions[v].x, expected[v][0]);
            EXPECT_EQ(parsed.positions[v].y, expected[v][1]);
            EXPECT_EQ(parsed.positions[v].z, expected[v][2]);
        }
        // The quad fanned from its first corner and the triangle on the merged vertex, winding kept.
        const std::vector<Triangle> wanted = {{0, 1, 2}, {0, 2, 3}, {1, 4, 2}};
        // The 9 is three corners for each of the three triangles asserted above. The wanted list
        // is written already rotated and sorted, so it is compared as it stands.
        EXPECT_EQ(sortedTriangles(parsed.triangleIndices, 9), wanted);

        const std::vector<uint32_t> strip(parsed.stripIndices, parsed.stripIndices + parsed.stripIndexCount);
        // Expands the strip into a plain triangle list, so that strip and list can be held against
        // the same expectation.
        const std::vector<uint32_t> drawn = trianglesOfStrip(strip);
        EXPECT_EQ(sortedTriangles(drawn.data(), drawn.size()), wanted)
            << "every strip triangle, odd ones swapped, must be one of the model's with its winding";
    }

    testing_support::ScratchFolder scratch;
    std::string directory;
    std::string base;
    Mesh parsed = {};
};

TEST_F(MeshConverterTest, ConvertsAnObjWithMergedVerticesAndKeptWinding) {
    const ConverterRun run = convert("'" + writeModel("quad.obj", quadObj) + "' '" + base + "'");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    // The numbers account for all seven input vertices: 5 kept, 1 merged and 1 unused.
    EXPECT_NE(run.output.find("5 vertices (1 merged, 1 unused left out), 3 triangles"), std::string::npos)
        << run.output;
    parseOutput(true);
    expectQuadModel();
}

TEST_F(MeshConverterTest, PlyModelsGiveTheSameFilesAsTheObj) {
    ASSERT_EQ(convert("'" + writeModel("quad.obj", quadObj) + "' '" + base + "'").exitStatus, 0);
    // Kept in memory because the PLY runs below write to the same base path.
    const Bytes objGeometry = fileBytes(base + ".cnd");
    const Bytes objStrip = fileBytes(base + ".strip");
    // The upper-case extension also checks that the format is recognised regardless of letter
    // case.
    for (const auto& model : {std::make_pair("ascii.ply", asciiPly()), std::make_pair("binary.PLY", binaryPly())}) {
        SCOPED_TRACE(model.first);
        const ConverterRun run = convert("'" + writeModel(model.first, model.second) + "' '" + base + "'");
        ASSERT_EQ(run.exitStatus, 0) << run.errors;
        EXPECT_EQ(fileBytes(base + ".cnd"), objGeometry);
        EXPECT_EQ(fileBytes(base + ".strip"), objStrip);
    }
}

TEST_F(MeshConverterTest, TellsWhichWayAClosedModelWinds) {
    // The six corners of an octahedron, one on each side of the origin along x, y and z.
    const std::string vertices = "v 1 0 0\nv -1 0 0\nv 0 1 0\nv 0 -1 0\nv 0 0 1\nv 0 0 -1\n";
    const std::string outward = "f 1 3 5\nf 3 2 5\nf 2 4 5\nf 4 1 5\nf 3 1 6\nf 2 3 6\nf 4 2 6\nf 1 4 6\n";
    // The same eight faces with their last two corners exchanged, which reverses each winding: "1
    // 3 5" becomes "1 5 3".
    const std::string inward = "f 1 5 3\nf 3 5 2\nf 2 5 4\nf 4 5 1\nf 3 6 1\nf 2 6 3\nf 4 6 2\nf 1 6 4\n";

    ConverterRun run = convert("'" + writeModel("outward.obj", vertices + outward) + "' '" + base + "'");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.output.find("triangles wind counter-clockwise seen from outside"), std::string::npos);
    EXPECT_EQ(run.errors, "");

    run = convert("'" + writeModel("inward.obj", vertices + inward) + "' '" + base + "'");
    // Inward winding brings a warning on the error stream, but the conversion still succeeds.
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.errors.find("seem to wind clockwise seen from outside"), std::string::npos) << run.errors;
    parseOutput(true);
    const std::vector<uint32_t> strip(parsed.stripIndices, parsed.stripIndices + parsed.stripIndexCount);
    const std::vector<uint32_t> drawn = trianglesOfStrip(strip);
    // The strip has to agree with the written triangle list; 24 is eight faces of three indices.
    EXPECT_EQ(sortedTriangles(drawn.data(), drawn.size()), sortedTriangles(parsed.triangleIndices, 24));
}

TEST_F(MeshConverterTest, MoreVerticesThanAStripCanAddressGiveNoStrip) {
    // A 257 x 256 grid: 65,792 vertices. A strip left from an earlier conversion must not survive.
    std::ostringstream obj;
    // 257 * 256 is 256 more than the 65,536 vertices that 16-bit indices can tell apart. All
    // positions differ and each is used by a face, so merging cannot bring the count down.
    const int columns = 257;
    const int rows = 256;
    for (int y = 0; y < rows; ++y)
        for (int x = 0; x < columns; ++x) obj << "v " << x << ' ' << y << " 0\n";
    for (int y = 0; y + 1 < rows; ++y)
        for (int x = 0; x + 1 < columns; ++x) {
            // The lower left corner of a cell, counted from 1. For x = 0, y = 1 it is 258, and the
            // face is 258 259 516 515, counter-clockwise.
            const int a = y * columns + x + 1;
            obj << "f " << a << ' ' << a + 1 << ' ' << a + columns + 1 << ' ' << a + columns << '\n';
        }
    // Planted before the conversion so that parseOutput(false) proves the old file was removed.
    std::ofstream(base + ".strip") << "stale";

    const ConverterRun run = convert("'" + writeModel("grid.obj", obj.str()) + "' '" + base + "'");
    ASSERT_EQ(run.exitStatus, 0) << run.errors;
    EXPECT_NE(run.errors.find("65792 vertices are more than a strip's 16-bit indices can address (65536); no strip "
                              "file was written"),
              std::string::npos)
        << run.errors;
    parseOutput(false);
    EXPECT_EQ(parsed.vertexCount, 65792u);
    // There are 255 rows of 256 cells, each split into two triangles: 130,560.
    EXPECT_EQ(parsed.triangleCount, 2u * 255 * 256);
}

TEST_F(MeshConverterTest, RefusesWhatItCannotConvertWithAMessage) {
    struct Case {
        const char* name;
        std::string arguments;
        std::string message;
    };
    std::string truncated = binaryPly();
    // Cuts into the last face's final index, leaving one of its four bytes, while the header still
    // promises two whole faces.
    truncated.resize(truncated.size() - 3);
    const Case cases[] = {
        {"no arguments", "", "usage: mesh_converter [--file-order] <model.obj|model.ply> <output base path>"},
        {"missing model", "'" + directory + "/absent.obj' '" + base + "'", "cannot read the OBJ model"},
        {"unknown format", "'" + writeModel("model.stl", "solid") + "' '" + base + "'",
         "give a Wavefront .obj or a Stanford .ply file"},
        {"undefined vertex", "'" + writeModel("bad.obj", "v 0 0 0\nv 1 0 0\nf 1 2 3\n") + "' '" + base + "'",
         "refers to a vertex it does not define"},
        {"no triangles", "'" + writeModel("flat.obj", "v 0 0 0\nv 1 0 0\nf 1 2 2\n") + "' '" + base + "'",
         "has no triangles with three different corners"},
        {"truncated PLY", "'" + writeModel("cut.ply", truncated) + "' '" + base + "'",
         "is shorter than its header declares"},
        {"big-endian PLY",
         "'" + writeModel("be.ply", "ply\nformat binary_big_endian 1.0\nend_header\n") + "' '" + base + "'",
         "only ascii and binary_little_endian are read"},
        {"unwritable output", "'" + writeModel("ok.obj", quadObj) + "' '" + directory + "/no/such/folder/out'",
         "check that its folder exists and is writable"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ConverterRun run = convert(c.arguments);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.errors.find(c.message), std::string::npos) << run.errors;
        // The cases share one folder, so this also shows that no earlier refusal left a geometry
        // file behind.
        EXPECT_FALSE(fs::exists(base + ".cnd"));
    }
}

// Two separate pairs of triangles; the list gives their winding.
const std::vector<uint32_t> twoPairs = {0, 1, 2, 2, 1, 3, 4, 5, 6, 6, 5, 7};
// Neighbours wound against each other: no single run of a strip can draw both right.
const std::vector<uint32_t> opposedPair = {0, 1, 2, 1, 2, 3};

TEST(TriangleStripTest, RestoresRunsThatComeOutReversed) {
    struct Case {
        const char* name;
        std::vector<uint32_t> triangles;
        std::vector<uint32_t> strip;
        // Whether the strip draws the right windings before any repair.
        bool rightBefore;
    };
    // A triangle starting at an odd position in the strip is drawn with two corners swapped. In
    // the first case 4 5 6 starts at position 6 and is right; one more repeated 4 moves it to
    // position 7 and reverses it.
    const Case cases[] = {
        {"already right", twoPairs, {0, 1, 2, 3, 3, 4, 4, 5, 6, 7}, true},
        {"first run reversed", twoPairs, {0, 0, 1, 2, 3, 3, 4, 4, 4, 5, 6, 7}, false},
        {"second run reversed", twoPairs, {0, 1, 2, 3, 3, 4, 4, 4, 5, 6, 7}, false},
        {"both reversed", twoPairs, {0, 0, 1, 2, 3, 3, 4, 4, 5, 6, 7}, false},
        {"reversed midway", opposedPair, {0, 1, 2, 3}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Confirms that each case really starts out right or wrong as labelled, so the repair
        // below is tested on what its name says.
        EXPECT_EQ(sameOrientedTriangles(trianglesOfStrip(c.strip), c.triangles), c.rightBefore);
        const std::vector<uint32_t> restored = restoreStripWinding(c.strip, c.triangles);
        // Only the drawn triangles are compared, so the repair is free to choose which indices it
        // repeats.
        EXPECT_TRUE(sameOrientedTriangles(trianglesOfStrip(restored), c.triangles));
    }
}

TEST(TriangleStripTest, BuiltStripKeepsEveryTriangleOfAClosedSurface) {
    // An octahedron wound counter-clockwise seen from outside.
    const std::vector<uint32_t> octahedron = {0, 2, 4, 2, 1, 4, 1, 3, 4, 3, 0, 4, 2, 0, 5, 1, 2, 5, 3, 1, 5, 0, 3, 5};
    std::vector<uint32_t> strip;
    // The 6 is the vertex count, matching indices 0 to 5. A refusal ends the test here, before the
    // strip is looked at.
    ASSERT_TRUE(buildTriangleStrip(octahedron, 6, strip));
    EXPECT_TRUE(sameOrientedTriangles(trianglesOfStrip(strip), octahedron));
}

}  // namespace

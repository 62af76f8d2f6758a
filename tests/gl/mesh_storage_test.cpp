// Mesh storage and drawing on the real driver: a refused mesh file shown at loading, the vertex block's alignment, both
// storage paths drawing the converted bunny, strip and triangle list drawing the same front faces, the client state
// left behind, and the compiled-array lock taken while loading and never while drawing.
#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/scene/mesh.h"
#include "postfx/scene/mesh_file.h"
#include "tests/support/message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

namespace {

using testing_support::GlTestWindow;
using testing_support::readPixels;

const std::string bunnyBase = std::string(VANTRY_TEST_DATA_DIR) + "/bunny";
const int side = 64;

struct View {
    float angle;
    float x, y, z;
};
const View views[] = {{0, 0, 1, 0}, {90, 0, 1, 0}, {90, 1, 0, 0}, {200, 1, 1, 0}};

// An orthographic view along -z of the bunny, scaled from its box of side 0.5 to most of the viewport.
void setView(const View& view) {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(-1, 1, -1, 1, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glRotatef(view.angle, view.x, view.y, view.z);
    glScalef(3, 3, 3);
}

// Counts front-facing layers per pixel: back faces culled, no depth test, every front face adds 8/255. The
// result does not depend on the order of the triangles or their corners, only on which faces are front faces.
std::vector<uint8_t> drawFrontLayers(const View& view) {
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setView(view);
    glDisable(GL_LIGHTING);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glColor4ub(8, 8, 8, 255);
    drawMesh();
    return readPixels(0, 0, side, side);
}

// Which faces are seen: all faces lay the depth (grey), then only front faces at exactly that depth paint white.
// Seen from outside, a model wound counter-clockwise shows front faces; a reversed triangle shows grey.
struct VisibleFaces {
    size_t covered = 0;
    size_t front = 0;
};

VisibleFaces drawVisibleFaces(const View& view) {
    glViewport(0, 0, side, side);
    glClearColor(0, 0, 0, 0);
    glClearDepth(1);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setView(view);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glDisable(GL_CULL_FACE);
    glColor4ub(64, 64, 64, 255);
    drawMesh();
    glDepthFunc(GL_EQUAL);
    glDepthMask(GL_FALSE);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glColor4ub(255, 255, 255, 255);
    drawMesh();
    glDepthMask(GL_TRUE);
    glDepthFunc(GL_LESS);

    VisibleFaces seen;
    const std::vector<uint8_t> rgba = readPixels(0, 0, side, side);
    for (size_t i = 0; i < rgba.size(); i += 4) {
        seen.covered += rgba[i] != 0;
        seen.front += rgba[i] == 255;
    }
    return seen;
}

size_t coveredPixels(const std::vector<uint8_t>& rgba) {
    size_t covered = 0;
    for (size_t i = 0; i < rgba.size(); i += 4) covered += rgba[i] != 0;
    return covered;
}

GLint lockedCount() {
    while (glGetError() != GL_NO_ERROR) {
    }
    GLint count = -1;
    glGetIntegerv(GL_ARRAY_ELEMENT_LOCK_COUNT_EXT, &count);
    return glGetError() == GL_NO_ERROR ? count : -1;
}

int lockCalls = 0;
void APIENTRY countLock(GLint, GLsizei) { ++lockCalls; }

class MeshStorageTest : public ::testing::Test {
protected:
    void SetUp() override { savedVertexArrayRange = glExtensions.hasVertexArrayRange; }
    void TearDown() override {
        glExtensions.hasVertexArrayRange = savedVertexArrayRange;
        releaseMeshArrays(mesh);
    }

    bool savedVertexArrayRange = false;
};

TEST_F(MeshStorageTest, VertexMemoryIsAlignedInsideItsBlock) {
    std::vector<size_t> sizes;
    for (size_t s = 0; s <= 300; ++s) sizes.push_back(s);
    for (size_t s : {size_t(4095), size_t(4096), size_t(24 * 34835), size_t(1 << 20) + 7}) sizes.push_back(s);
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        uint8_t* aligned = static_cast<uint8_t*>(allocateVertexMemory(size));
        ASSERT_NE(aligned, nullptr);
        const uint8_t* start = static_cast<const uint8_t*>(mesh.vertexBlock);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(aligned) % 64, 0u);
        EXPECT_GE(aligned - start, 1);
        EXPECT_LE(aligned - start, 64);
        EXPECT_EQ(mesh.vertexBlockSize, size);
        std::memset(aligned, 0xA5, size);  // every promised byte is usable
    }

    // A size the 32-bit record cannot hold is refused like missing memory.
    EXPECT_EQ(allocateVertexMemory(SIZE_MAX - 8), nullptr);
    EXPECT_EQ(mesh.vertexBlock, nullptr);
    EXPECT_EQ(mesh.vertexBlockSize, 0u);
}

TEST_F(MeshStorageTest, ClientArraysDrawTheStripAsTheTriangleListInEveryContext) {
    REQUIRE_DISPLAY();
    GlTestWindow window(side, side);
    ASSERT_TRUE(window.ok());
    glExtensions.hasVertexArrayRange = false;
    ASSERT_TRUE(loadMesh(bunnyBase.c_str()));
    if (glExtensions.hasVertexArrayRange) GTEST_SKIP() << "the driver lists GL_NV_vertex_array_range";
    EXPECT_EQ(mesh.drawPositions, mesh.positions);
    EXPECT_EQ(mesh.drawNormals, mesh.normals);
    ASSERT_EQ(mesh.stripMode, 1);
    ASSERT_GT(mesh.stripIndexCount, 0u);

    std::vector<std::vector<uint8_t>> stripImages;
    for (const View& view : views) {
        SCOPED_TRACE(view.angle);
        mesh.stripMode = 1;
        stripImages.push_back(drawFrontLayers(view));
        mesh.stripMode = 0;
        const std::vector<uint8_t> listImage = drawFrontLayers(view);
        EXPECT_GT(coveredPixels(stripImages.back()), size_t(side * side / 8));
        EXPECT_TRUE(stripImages.back() == listImage) << "strip and triangle list differ in their front faces";
        for (int stripMode : {1, 0}) {
            mesh.stripMode = stripMode;
            const VisibleFaces seen = drawVisibleFaces(view);
            EXPECT_GE(seen.front, seen.covered * 99 / 100) << "stripMode " << stripMode;
        }
    }
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    // Another context draws the same storage (glow draws the bunny in the window's context too).
    GlTestWindow other(side, side);
    ASSERT_TRUE(other.ok());
    mesh.stripMode = 1;
    for (size_t v = 0; v < std::size(views); ++v) EXPECT_TRUE(drawFrontLayers(views[v]) == stripImages[v]);
}

TEST_F(MeshStorageTest, CompiledArrayLockIsTakenWhileLoadingOnly) {
    REQUIRE_DISPLAY();
    GlTestWindow window(side, side);
    ASSERT_TRUE(window.ok());
    glExtensions.hasVertexArrayRange = false;
    ASSERT_TRUE(loadMesh(bunnyBase.c_str()));
    if (!glExtensions.hasCompiledVertexArray || !glExtensions.glLockArraysEXT)
        GTEST_SKIP() << "the driver lists no GL_EXT_compiled_vertex_array";

    // The loading context holds the lock over all vertices, where the driver answers the query.
    const GLint count = lockedCount();
    if (count >= 0) {
        EXPECT_EQ(count, GLint(mesh.vertexCount));
    }

    PFNGLLOCKARRAYSEXTPROC driverLock = glExtensions.glLockArraysEXT;
    glExtensions.glLockArraysEXT = countLock;
    lockCalls = 0;
    for (const View& view : views) drawFrontLayers(view);
    glExtensions.glLockArraysEXT = driverLock;
    EXPECT_EQ(lockCalls, 0);
}

TEST_F(MeshStorageTest, VertexRangeBlockHoldsPositionsThenNormalsAndDrawsTheSame) {
    REQUIRE_DISPLAY();
    std::vector<uint8_t> clientImage;
    {
        GlTestWindow window(side, side);
        ASSERT_TRUE(window.ok());
        glExtensions.hasVertexArrayRange = false;
        ASSERT_TRUE(loadMesh(bunnyBase.c_str()));
        if (glExtensions.hasVertexArrayRange) GTEST_SKIP() << "the driver lists GL_NV_vertex_array_range";
        clientImage = drawFrontLayers(views[3]);
    }

    // Take the vertex-range path on this driver too: the block is ordinary memory drawn as client arrays; the
    // range enable, which the driver does not know, only records an error.
    GlTestWindow window(side, side);
    ASSERT_TRUE(window.ok());
    glExtensions.hasVertexArrayRange = true;
    ASSERT_TRUE(loadMesh(bunnyBase.c_str()));
    const size_t arrayBytes = 12 * size_t(mesh.vertexCount);
    const uint8_t* positions = reinterpret_cast<const uint8_t*>(mesh.drawPositions);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(positions) % 64, 0u);
    EXPECT_GE(positions - static_cast<const uint8_t*>(mesh.vertexBlock), 1);
    EXPECT_LE(positions - static_cast<const uint8_t*>(mesh.vertexBlock), 64);
    EXPECT_EQ(reinterpret_cast<const uint8_t*>(mesh.drawNormals), positions + arrayBytes);
    EXPECT_EQ(mesh.vertexBlockSize, 2 * arrayBytes);
    EXPECT_EQ(std::memcmp(mesh.drawPositions, mesh.positions, arrayBytes), 0);
    EXPECT_EQ(std::memcmp(mesh.drawNormals, mesh.normals, arrayBytes), 0);
    if (glExtensions.hasCompiledVertexArray) {
        const GLint count = lockedCount();
        if (count >= 0) {
            EXPECT_EQ(count, 0) << "the vertex-range path takes no lock";
        }
    }

    EXPECT_TRUE(drawFrontLayers(views[3]) == clientImage);
    EXPECT_FALSE(glIsEnabled(GL_VERTEX_ARRAY));
    EXPECT_FALSE(glIsEnabled(GL_NORMAL_ARRAY));
    while (glGetError() != GL_NO_ERROR) {
    }
}

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

// The mesh files' reader only describes a refusal; loading shows that description in one error box and fails,
// whatever the refusal (a missing file, a short one, a bad index), and the mesh is left empty.
TEST_F(MeshStorageTest, RefusedFileIsShownInOneErrorBoxAtLoading) {
    testing_support::ScratchFolder scratch;
    ASSERT_TRUE(scratch.create("mesh_storage_test"));
    const std::string base = scratch.file("model");
    const Vector3 positions[] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
    const uint32_t badIndex[] = {0, 1, 3};
    struct Case {
        const char* name;
        std::vector<uint8_t> geometry;  // empty: no geometry file
    };
    const Case cases[] = {{"missing", {}},
                          {"short", {1, 0, 0, 0, 2}},
                          {"index not below V", encodeGeometryFile(positions, 3, badIndex, 1)}};

    platform::answerMessageBoxes(answerOk);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove(base + ".cnd");
        if (!c.geometry.empty()) {
            ASSERT_TRUE(writeBytesToFile((base + ".cnd").c_str(), c.geometry));
        }
        Mesh described = {};
        std::string expected;
        ASSERT_FALSE(readMeshFiles(base.c_str(), described, expected));

        platform::clearRecordedMessageBoxes();
        EXPECT_FALSE(loadMesh(base.c_str()));
        const auto& boxes = platform::recordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, expected);
        EXPECT_EQ(boxes[0].caption, "Vantry");
        EXPECT_EQ(boxes[0].type, UINT(MB_OK | MB_ICONERROR));
        EXPECT_FALSE(boxes[0].hasOwner);
        EXPECT_EQ(mesh.vertexCount, 0u);
        EXPECT_EQ(mesh.positions, nullptr);
    }
    platform::answerMessageBoxes(testing_support::refuseMessageBox);
    platform::clearRecordedMessageBoxes();
}

}  // namespace

// The web pages' OpenGL layer, built natively over a recording stand-in for WebGL: what it sends to WebGL for
// the programs' GL calls, and that a page drawing for hours holds a bounded number of WebGL objects.

#include "platform/web/gl/layer_state.h"
#include "tests/support/recording_webgl.h"

#include <GL/gl.h>
#include <GL/glext.h>
#include <GL/glu.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

using recording_webgl::recorder;

// The page's WebGL context, as webgl_context.cpp makes it in a browser.
bool platform::web::ensureWebGl() {
    if (!layerReady) startLayer();
    return true;
}

namespace {

namespace web = platform::web;

// A context current on the canvas, as WGL makes one for the programs' window.
class WebGlLayer : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(web::ensureWebGl());
        record = web::createContextRecord(nullptr);
        web::makeRecordCurrent(record, 0, 0, 640, 480);
        recording_webgl::clearLog();
    }
    void TearDown() override {
        web::destroyContextRecord(record);
        web::makeRecordCurrent(nullptr, 0, 0, 0, 0);
    }
    web::ContextRecord* record = nullptr;
};

// A small mesh drawn through client arrays, as the programs' mesh is.
struct Mesh {
    std::vector<float> positions, normals;
    std::vector<GLuint> indices;
    explicit Mesh(int vertices) {
        for (int i = 0; i < vertices; ++i) {
            positions.insert(positions.end(), {float(i), float(i % 7), float(-i)});
            normals.insert(normals.end(), {0.0f, 0.0f, 1.0f});
        }
        for (int i = 0; i + 2 < vertices; ++i) indices.insert(indices.end(), {GLuint(i), GLuint(i + 1), GLuint(i + 2)});
    }
    void draw() const {
        glVertexPointer(3, GL_FLOAT, 0, positions.data());
        glNormalPointer(GL_FLOAT, 0, normals.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_NORMAL_ARRAY);
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_NORMAL_ARRAY);
    }
};

void texturedQuad(float x0, float y0, float x1, float y1) {
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(x0, y0);
    glTexCoord2f(1, 0);
    glVertex2f(x1, y0);
    glTexCoord2f(1, 1);
    glVertex2f(x1, y1);
    glTexCoord2f(0, 1);
    glVertex2f(x0, y1);
    glEnd();
}

size_t arrayUploads() {
    size_t n = 0;
    for (const recording_webgl::Upload& upload : recorder().uploads) n += upload.target == GL_ARRAY_BUFFER;
    return n;
}

struct LiveObjects {
    size_t buffers, textures, programs, shaders, framebuffers;
    bool operator==(const LiveObjects& o) const {
        return buffers == o.buffers && textures == o.textures && programs == o.programs && shaders == o.shaders &&
               framebuffers == o.framebuffers;
    }
};
std::ostream& operator<<(std::ostream& out, const LiveObjects& l) {
    return out << l.buffers << " buffers, " << l.textures << " textures, " << l.programs << " programs, " << l.shaders
               << " shaders, " << l.framebuffers << " framebuffers";
}
LiveObjects liveObjects() {
    const recording_webgl::Recorder& r = recorder();
    return {r.buffers.size(), r.textures.size(), r.programs.size(), r.shaders.size(), r.framebuffers.size()};
}

// Frames as the programs draw them: into a P-buffer (a locked lit mesh, a textured floor, a mesh of a context
// that does not lock), then into the window (passes of textured quads over the P-buffer's image bound in
// place of a texture, blended). Thousands of draws hold the WebGL objects of the first frame.
TEST_F(WebGlLayer, LiveObjectsStayBoundedOverThousandsOfDraws) {
    web::RenderTarget target;
    ASSERT_TRUE(web::createRenderTarget(128, 128, target));
    web::ContextRecord* scene = web::createContextRecord(record);
    web::ContextRecord* other = web::createContextRecord(record);
    const Mesh mesh(300), small(40);
    GLuint textures[2];
    std::vector<unsigned char> pixels(16 * 16 * 3, 200);

    web::makeRecordCurrent(scene, target.framebuffer, target.colourTexture, 128, 128);
    glGenTextures(2, textures);
    glBindTexture(GL_TEXTURE_2D, textures[0]);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, 16, 16, 0, GL_RGB, GL_UNSIGNED_BYTE, pixels.data());
    glLockArraysEXT(0, GLsizei(mesh.positions.size() / 3));

    auto frame = [&](int number) {
        web::makeRecordCurrent(scene, target.framebuffer, target.colourTexture, 128, 128);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
        glRotatef(float(number), 0, 1, 0);
        mesh.draw();
        glDisable(GL_LIGHTING);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        texturedQuad(-1, -1, 1, 1);
        glDisable(GL_TEXTURE_2D);

        web::makeRecordCurrent(other, target.framebuffer, target.colourTexture, 128, 128);
        small.draw();

        web::makeRecordCurrent(record, 0, 0, 640, 480);
        glClear(GL_COLOR_BUFFER_BIT);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures[1]);
        const unsigned bound = web::bindImageInPlace(target.colourTexture);
        glEnable(GL_BLEND);
        glBlendFunc(GL_ONE, GL_ONE);
        for (int pass = 0; pass < 6; ++pass) texturedQuad(-1 + 0.01f * pass, -1, 1, 1);
        glDisable(GL_BLEND);
        web::releaseImageInPlace(bound, target.colourTexture);
        glFlush();
    };
    frame(0);
    const LiveObjects afterFirst = liveObjects();
    for (int number = 1; number < 1000; ++number) frame(number);
    EXPECT_EQ(liveObjects(), afterFirst) << "after 1000 frames of 10 draws each";
    EXPECT_EQ(recorder().count("drawElements"), 2000u);
    EXPECT_EQ(recorder().count("flush"), 0u) << "the browser flushes when the page hands it the frame";

    web::makeRecordCurrent(scene, target.framebuffer, target.colourTexture, 128, 128);
    glDeleteTextures(2, textures);
    web::destroyContextRecord(scene);
    web::destroyContextRecord(other);
    web::makeRecordCurrent(record, 0, 0, 640, 480);
    web::destroyRenderTarget(target);
}

// The lock promises that the arrays do not change: each is uploaded once per lock, and only what the promise
// does not cover (a new lock, another pointer, a draw beyond the locked range) uploads again.
TEST_F(WebGlLayer, LockedArraysAreUploadedOncePerLock) {
    Mesh mesh(50);
    const GLsizei vertices = GLsizei(mesh.positions.size() / 3);
    auto expectDrawnPositions = [&](const std::vector<float>& positions, const char* when) {
        ASSERT_FALSE(recorder().draws.empty());
        const recording_webgl::Draw& draw = recorder().draws.back();
        ASSERT_EQ(draw.positions.size(), mesh.indices.size()) << when;
        for (size_t i = 0; i < mesh.indices.size(); ++i) {
            const float* p = &positions[3 * mesh.indices[i]];
            ASSERT_EQ(draw.positions[i][0], p[0]) << when << ", vertex " << i;
            ASSERT_EQ(draw.positions[i][1], p[1]) << when << ", vertex " << i;
            ASSERT_EQ(draw.positions[i][2], p[2]) << when << ", vertex " << i;
        }
    };

    glLockArraysEXT(0, vertices);
    for (int i = 0; i < 5; ++i) mesh.draw();
    EXPECT_EQ(arrayUploads(), 2u) << "positions and normals, once for five draws";
    expectDrawnPositions(mesh.positions, "under the first lock");

    // Between an unlock and the next lock the arrays may change; the next lock's draws show the change.
    glUnlockArraysEXT();
    for (float& p : mesh.positions) p += 100;
    glLockArraysEXT(0, vertices);
    mesh.draw();
    mesh.draw();
    EXPECT_EQ(arrayUploads(), 4u) << "a new lock uploads again, once";
    expectDrawnPositions(mesh.positions, "under the second lock");

    // Another array at another address under the same lock is uploaded; the normals stay.
    const std::vector<float> moved(mesh.positions.size(), 7.0f);
    glVertexPointer(3, GL_FLOAT, 0, moved.data());
    glNormalPointer(GL_FLOAT, 0, mesh.normals.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_NORMAL_ARRAY);
    glDrawElements(GL_TRIANGLES, GLsizei(mesh.indices.size()), GL_UNSIGNED_INT, mesh.indices.data());
    EXPECT_EQ(arrayUploads(), 5u) << "a changed pointer uploads that array only";
    expectDrawnPositions(moved, "from the other array");
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisableClientState(GL_NORMAL_ARRAY);
    mesh.draw();
    EXPECT_EQ(arrayUploads(), 6u);
    expectDrawnPositions(mesh.positions, "back on the mesh's array");
    glUnlockArraysEXT();

    // A lock over part of the arrays covers no draw beyond it: that draw takes the unlocked arrays' way.
    glLockArraysEXT(0, vertices / 2);
    mesh.draw();
    EXPECT_EQ(arrayUploads(), 8u);
    expectDrawnPositions(mesh.positions, "beyond the locked range");
    glUnlockArraysEXT();
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glUnlockArraysEXT();
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_OPERATION)) << "an unlock without a lock";
    glLockArraysEXT(0, 0);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_VALUE)) << "an empty lock";
}

// Without a lock the arrays may change at any time, without a call that says so: a draw uploads an array only
// when its bytes differ from what a buffer of its slot holds, in whichever context it draws (the mesh drawn in
// a P-buffer's context and the window's, every frame, uploads nothing after the first), and a change in place,
// under the same pointer, is drawn. Two meshes taking turns keep their buffers; a third takes the buffer used
// least recently, so the buffers stay a fixed few.
TEST_F(WebGlLayer, UnlockedArraysUploadOnlyWhatChanged) {
    Mesh mesh(60), other(60), third(30);
    // Bytes no earlier test drew: the buffers outlive a test.
    for (Mesh* m : {&mesh, &other, &third}) {
        const float unique = float(reinterpret_cast<uintptr_t>(m) % 1000) + 0.5f;
        for (float& p : m->positions) p += unique;
        for (float& n : m->normals) n += unique;
    }
    web::ContextRecord* scene = web::createContextRecord(record);
    auto expectDrawn = [](const Mesh& drawn, const char* when) {
        ASSERT_FALSE(recorder().draws.empty()) << when;
        const recording_webgl::Draw& draw = recorder().draws.back();
        ASSERT_EQ(draw.positions.size(), drawn.indices.size()) << when;
        for (size_t i = 0; i < drawn.indices.size(); ++i)
            ASSERT_EQ(draw.positions[i][1], drawn.positions[3 * drawn.indices[i] + 1]) << when << ", vertex " << i;
    };
    auto inBoth = [&] {
        web::makeRecordCurrent(scene, 0, 0, 640, 480);
        mesh.draw();
        web::makeRecordCurrent(record, 0, 0, 640, 480);
        mesh.draw();
    };
    inBoth();
    EXPECT_EQ(arrayUploads(), 2u) << "positions and normals, once";
    for (int frame = 0; frame < 50; ++frame) inBoth();
    EXPECT_EQ(arrayUploads(), 2u) << "50 frames of the unchanged mesh in two contexts";
    expectDrawn(mesh, "the unchanged mesh");

    mesh.positions[3 * 17 + 1] = 500;  // in place, no glVertexPointer in between
    mesh.draw();
    EXPECT_EQ(arrayUploads(), 3u) << "the changed positions, not the normals";
    expectDrawn(mesh, "the mesh changed in place");

    for (int frame = 0; frame < 20; ++frame) {
        mesh.draw();
        other.draw();
    }
    EXPECT_EQ(arrayUploads(), 5u) << "two meshes taking turns: the other's arrays once";
    expectDrawn(other, "the other mesh");
    const LiveObjects two = liveObjects();
    for (int frame = 0; frame < 20; ++frame)
        for (const Mesh* m : {&mesh, &other, &third}) {
            m->draw();
            expectDrawn(*m, "three meshes taking turns");
        }
    EXPECT_EQ(liveObjects(), two) << "three meshes taking turns";
    web::destroyContextRecord(scene);
    web::makeRecordCurrent(record, 0, 0, 640, 480);
}

// The indices are uploaded when they differ from the last uploaded: two index arrays of one length each draw
// their own triangles, and one drawn again is not uploaded again.
TEST_F(WebGlLayer, IndexArraysOfOneLengthDrawTheirOwnTriangles) {
    const Mesh mesh(30);
    const std::vector<GLuint> forward = mesh.indices;
    const std::vector<GLuint> backward(mesh.indices.rbegin(), mesh.indices.rend());
    glVertexPointer(3, GL_FLOAT, 0, mesh.positions.data());
    glEnableClientState(GL_VERTEX_ARRAY);
    auto elementUploads = [] {
        size_t n = 0;
        for (const recording_webgl::Upload& upload : recorder().uploads) n += upload.target == GL_ELEMENT_ARRAY_BUFFER;
        return n;
    };
    const std::vector<GLuint>* const order[] = {&forward, &backward, &backward, &forward, &forward};
    const size_t uploadsSinceFirst[] = {0, 1, 1, 2, 2};  // the first may find its indices uploaded already
    size_t first = 0;
    for (size_t d = 0; d < std::size(order); ++d) {
        const std::vector<GLuint>& indices = *order[d];
        glDrawElements(GL_TRIANGLES, GLsizei(indices.size()), GL_UNSIGNED_INT, indices.data());
        ASSERT_EQ(recorder().draws.size(), d + 1);
        const recording_webgl::Draw& draw = recorder().draws.back();
        ASSERT_EQ(draw.positions.size(), indices.size());
        for (size_t i = 0; i < indices.size(); ++i)
            ASSERT_EQ(draw.positions[i][0], mesh.positions[3 * indices[i]]) << "draw " << d << ", vertex " << i;
        if (d == 0) first = elementUploads();
        EXPECT_EQ(elementUploads() - first, uploadsSinceFirst[d]) << "after draw " << d;
    }
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Quads become triangles, two per quad in the corners' order; a quad strip is a triangle strip, a polygon a fan.
TEST_F(WebGlLayer, PrimitivesWebGlLacksAreExpanded) {
    struct Case {
        GLenum mode;
        int vertices;
        GLenum drawnMode;
        std::vector<int> drawnCorners;
    };
    const Case cases[] = {
        {GL_QUADS, 8, GL_TRIANGLES, {0, 1, 2, 0, 2, 3, 4, 5, 6, 4, 6, 7}},
        {GL_QUADS, 6, GL_TRIANGLES, {0, 1, 2, 0, 2, 3}},  // an unfinished quad is not drawn
        {GL_QUAD_STRIP, 6, GL_TRIANGLE_STRIP, {0, 1, 2, 3, 4, 5}},
        {GL_POLYGON, 5, GL_TRIANGLE_FAN, {0, 1, 2, 3, 4}},
        {GL_TRIANGLES, 3, GL_TRIANGLES, {0, 1, 2}},
    };
    for (const Case& c : cases) {
        recording_webgl::clearLog();
        glBegin(c.mode);
        for (int v = 0; v < c.vertices; ++v) glVertex3f(float(v), float(10 * v), float(-v));
        glEnd();
        ASSERT_EQ(recorder().draws.size(), 1u) << "mode " << c.mode;
        const recording_webgl::Draw& draw = recorder().draws[0];
        EXPECT_EQ(draw.mode, c.drawnMode) << "mode " << c.mode;
        ASSERT_EQ(draw.positions.size(), c.drawnCorners.size()) << "mode " << c.mode;
        for (size_t i = 0; i < c.drawnCorners.size(); ++i) {
            const float corner = float(c.drawnCorners[i]);
            EXPECT_EQ(draw.positions[i][0], corner) << "mode " << c.mode << ", vertex " << i;
            EXPECT_EQ(draw.positions[i][1], 10 * corner) << "mode " << c.mode << ", vertex " << i;
            EXPECT_EQ(draw.positions[i][3], 1.0f) << "mode " << c.mode << ", vertex " << i;
        }
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    const float positions[12] = {};
    const GLubyte indices[4] = {0, 1, 2, 3};
    glVertexPointer(3, GL_FLOAT, 0, positions);
    recording_webgl::clearLog();
    glDrawElements(GL_QUADS, 4, GL_UNSIGNED_BYTE, indices);
    EXPECT_EQ(glGetError(), GLenum(GL_INVALID_ENUM)) << "indexed quads are refused";
    EXPECT_TRUE(recorder().draws.empty());
    glDisableClientState(GL_VERTEX_ARRAY);
}

// Immediate-mode batches share one ring buffer; each draw shows its own vertices however often the ring wraps,
// a batch larger than the ring included (the last round draws the first round's quads again, whose places the
// second round took), and a batch drawn again unchanged is not uploaded again.
TEST_F(WebGlLayer, ImmediateBatchesDrawTheirOwnVerticesThroughTheRing) {
    auto quad = [](float x) { texturedQuad(x, 0, x + 1, 1); };
    for (int round = 0; round < 3; ++round) {
        const int offset = round == 1 ? 1000 : 0;
        recording_webgl::clearLog();
        for (int q = 0; q < 500; ++q) quad(float(q + offset));
        if (round == 1) {
            glBegin(GL_TRIANGLES);
            for (int v = 0; v < 3000; ++v) glVertex2f(float(v), -1);
            glEnd();
        }
        ASSERT_EQ(recorder().draws.size(), round == 1 ? 501u : 500u);
        for (int q = 0; q < 500; ++q) {
            const recording_webgl::Draw& draw = recorder().draws[size_t(q)];
            ASSERT_EQ(draw.positions.size(), 6u);
            EXPECT_EQ(draw.positions[0][0], float(q + offset)) << "round " << round << ", quad " << q;
            EXPECT_EQ(draw.positions[5][0], float(q + offset)) << "round " << round << ", quad " << q;
            EXPECT_EQ(draw.positions[2][0], float(q + offset + 1)) << "round " << round << ", quad " << q;
        }
        if (round == 1) {
            const recording_webgl::Draw& large = recorder().draws.back();
            ASSERT_EQ(large.positions.size(), 3000u);
            EXPECT_EQ(large.positions[0][0], 0.0f);
            EXPECT_EQ(large.positions[2999][0], 2999.0f);
        }
    }
    quad(5);
    recording_webgl::clearLog();
    quad(5);
    quad(5);
    EXPECT_EQ(recorder().uploads.size(), 0u) << "a batch drawn again unchanged";
    ASSERT_EQ(recorder().draws.size(), 2u);
    EXPECT_EQ(recorder().draws[1].positions[0][0], 5.0f);
}

// Batches of mixed sizes start at other places of the ring in each round, so a batch that a later one of
// another size overwrote in part is never drawn from the ring again: each draw shows its own vertices.
TEST_F(WebGlLayer, RingBatchesOfMixedSizesStayTheirOwnAcrossWraps) {
    auto vertices = [](int number) { return 3 * (1 + number % 4); };  // 3, 6, 9, 12: 2250 vertices a round
    for (int round = 0; round < 4; ++round) {
        recording_webgl::clearLog();
        for (int number = 0; number < 300; ++number) {
            glBegin(GL_TRIANGLES);
            for (int v = 0; v < vertices(number); ++v) glVertex2f(float(number), float(v));
            glEnd();
        }
        ASSERT_EQ(recorder().draws.size(), 300u);
        for (int number = 0; number < 300; ++number) {
            const recording_webgl::Draw& draw = recorder().draws[size_t(number)];
            ASSERT_EQ(draw.positions.size(), size_t(vertices(number))) << "round " << round << ", batch " << number;
            for (size_t v = 0; v < draw.positions.size(); ++v) {
                ASSERT_EQ(draw.positions[v][0], float(number)) << "round " << round << ", batch " << number;
                ASSERT_EQ(draw.positions[v][1], float(v)) << "round " << round << ", batch " << number;
            }
        }
    }
}

// Normals go through the inverse transpose of the model-view's upper 3 x 3: N^T M = I, whatever the scale,
// rotation and translation; and a lit draw gives the vertex stage that matrix of the model-view in use.
TEST_F(WebGlLayer, NormalMatrixIsTheInverseTransposeOfTheModelView) {
    const std::vector<std::function<void()>> transforms = {
        [] {},
        [] { glRotatef(30, 1, 2, 3); },
        [] { glScalef(2, 3, 0.5f); },
        [] {
            glTranslatef(4, -5, 6);
            glRotatef(-70, 0, 1, 0);
            glScalef(1, 8, 1);
            glRotatef(15, 1, 0, 0);
        },
        [] { gluLookAt(3, 4, 5, 0, 0, 0, 0, 1, 0); },
    };
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    for (size_t t = 0; t < transforms.size(); ++t) {
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        transforms[t]();
        float m[16];
        std::memcpy(m, record->modelView.back().m, sizeof(m));
        glBegin(GL_TRIANGLES);
        for (int v = 0; v < 3; ++v) glVertex3f(float(v), 1, 0);
        glEnd();
        const std::vector<float> n = recorder().uniform("vtrNormalMatrix");
        ASSERT_EQ(n.size(), 9u) << "transform " << t;
        for (int row = 0; row < 3; ++row)
            for (int column = 0; column < 3; ++column) {
                // (N^T M)[row][column] = sum over k of N[k][row] M[k][column]; both column-major.
                double sum = 0;
                for (int k = 0; k < 3; ++k) sum += double(n[size_t(row * 3 + k)]) * m[column * 4 + k];
                EXPECT_NEAR(sum, row == column ? 1.0 : 0.0, 1e-5)
                    << "transform " << t << ", (" << row << ", " << column << ")";
            }
    }
}

// gluScaleImage reads rows padded to the unpack alignment and writes rows padded to the pack alignment,
// leaving the padding as it was; glTexImage2D reads client rows with the unpack alignment.
TEST_F(WebGlLayer, PixelRowsFollowTheAlignments) {
    for (GLint alignment : {1, 2, 4, 8})
        for (int width : {1, 3, 5, 6})
            for (GLenum format : {GL_LUMINANCE, GL_RGB, GL_RGBA}) {
                const int components = format == GL_LUMINANCE ? 1 : format == GL_RGB ? 3 : 4;
                const int height = 3;
                const size_t tight = size_t(width * components);
                const size_t row = (tight + size_t(alignment) - 1) / size_t(alignment) * size_t(alignment);
                std::vector<unsigned char> in(row * height, 0xEE), expected;
                for (int y = 0; y < height; ++y)
                    for (size_t i = 0; i < tight; ++i) {
                        in[size_t(y) * row + i] = static_cast<unsigned char>(17 * y + 3 * i + 1);
                        expected.push_back(in[size_t(y) * row + i]);
                    }
                const std::string where = "alignment " + std::to_string(alignment) + ", width " +
                                          std::to_string(width) + ", " + std::to_string(components) + " components";
                glPixelStorei(GL_UNPACK_ALIGNMENT, alignment);
                glPixelStorei(GL_PACK_ALIGNMENT, alignment);
                std::vector<unsigned char> out(row * height, 0xCD);
                ASSERT_EQ(gluScaleImage(format, width, height, GL_UNSIGNED_BYTE, in.data(), width, height,
                                        GL_UNSIGNED_BYTE, out.data()),
                          0)
                    << where;
                for (int y = 0; y < height; ++y) {
                    for (size_t i = 0; i < tight; ++i)
                        ASSERT_EQ(out[size_t(y) * row + i], expected[size_t(y) * tight + i]) << where << ", row " << y;
                    for (size_t i = tight; i < row; ++i)
                        ASSERT_EQ(out[size_t(y) * row + i], 0xCD) << where << ": padding written, row " << y;
                }

                if (format == GL_LUMINANCE) continue;
                GLuint texture = 0;
                glGenTextures(1, &texture);
                glBindTexture(GL_TEXTURE_2D, texture);
                recording_webgl::clearLog();
                glTexImage2D(GL_TEXTURE_2D, 0, components, width, height, 0, format, GL_UNSIGNED_BYTE, in.data());
                ASSERT_EQ(recorder().images.size(), 1u) << where;
                EXPECT_EQ(recorder().images[0].pixels, expected) << where;
                glDeleteTextures(1, &texture);
            }

    // Halving averages each 2 x 2 block.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    const unsigned char in[4 * 2] = {10, 20, 100, 200, 30, 40, 0, 0};
    unsigned char out[2] = {};
    ASSERT_EQ(gluScaleImage(GL_LUMINANCE, 4, 2, GL_UNSIGNED_BYTE, in, 2, 1, GL_UNSIGNED_BYTE, out), 0);
    EXPECT_EQ(out[0], 25);
    EXPECT_EQ(out[1], 75);
}

// What a second draw sends to WebGL after a change of state: nothing WebGL already has.
TEST_F(WebGlLayer, OnlyStateChangesReachWebGl) {
    GLuint textures[2];
    glGenTextures(2, textures);
    const unsigned char pixel[4] = {255, 255, 255, 255};
    for (GLuint texture : textures) {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
    }
    auto prepare = [&] {
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, textures[0]);
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        glEnable(GL_DEPTH_TEST);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(1, 1, 1);
    };
    struct Case {
        const char* change;
        std::function<void()> apply;
        std::map<std::string, size_t> sent;  // calls of the second draw; others listed below must be absent
    };
    const std::vector<Case> cases = {
        {"nothing", [] {}, {}},
        {"the same enables, blend function and texture again", [&] { prepare(); }, {}},
        {"a redundant glFlush", [] { glFlush(); }, {}},
        {"the blend function", [] { glBlendFunc(GL_ONE, GL_ONE); }, {{"blendFunc", 1}}},
        {"blending off", [] { glDisable(GL_BLEND); }, {{"disable", 1}}},
        {"the texture", [&] { glBindTexture(GL_TEXTURE_2D, textures[1]); }, {{"bindTexture", 1}}},
        {"a texture parameter, twice",
         [] {
             glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
             glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
         },
         {{"texParameteri", 1}}},
        {"a texture parameter to its default",
         [] { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT); },
         {}},
        {"the model-view", [] { glTranslatef(1, 0, 0); }, {{"uniformMatrix4fv", 1}}},
        // The colour travels with the vertices: those quads are new to the ring.
        {"the current colour", [] { glColor3f(0.5f, 0, 0); }, {{"bufferSubData", 1}}},
        {"the depth function", [] { glDepthFunc(GL_LEQUAL); }, {{"depthFunc", 1}}},
        {"the depth mask", [] { glDepthMask(GL_FALSE); }, {{"depthMask", 1}}},
        {"the depth mask back", [] { glDepthMask(GL_TRUE); }, {{"depthMask", 1}}},
    };
    const char* const watched[] = {"enable",
                                   "disable",
                                   "blendFunc",
                                   "depthFunc",
                                   "depthMask",
                                   "useProgram",
                                   "bindTexture",
                                   "activeTexture",
                                   "texParameteri",
                                   "enableVertexAttribArray",
                                   "disableVertexAttribArray",
                                   "vertexAttribPointer",
                                   "vertexAttrib4f",
                                   "bindVertexArray",
                                   "bindBuffer",
                                   "uniformMatrix4fv",
                                   "uniformMatrix3fv",
                                   "uniform4fv",
                                   "uniform1i",
                                   "uniform1f",
                                   "bufferData",
                                   "bufferSubData",
                                   "flush"};
    for (const Case& c : cases) {
        prepare();
        texturedQuad(0, 0, 1, 1);
        texturedQuad(0, 0, 1, 1);
        const size_t mark = recorder().calls.size();
        c.apply();
        texturedQuad(0, 0, 1, 1);
        for (const char* name : watched) {
            auto expected = c.sent.find(name);
            EXPECT_EQ(recorder().count(name, mark), expected != c.sent.end() ? expected->second : 0u)
                << "after a change of " << c.change << ": " << name;
        }
        EXPECT_EQ(recorder().count("drawArrays", mark), 1u) << c.change;
    }

    glDeleteTextures(2, textures);
}

// Immediate batches, a mesh of positions and normals and a mesh of positions and colours take turns: each
// draw is fed by its own arrays (the others' attribute state does not carry over), and once each layout has
// been drawn, a switch between them is one vertex array bind, with no attribute state re-sent.
TEST_F(WebGlLayer, VertexLayoutsKeepTheirOwnAttributes) {
    const Mesh lit(10), coloured(12);
    std::vector<float> colours(coloured.positions.size(), 0.5f);
    auto drawColoured = [&] {
        glVertexPointer(3, GL_FLOAT, 0, coloured.positions.data());
        glColorPointer(3, GL_FLOAT, 0, colours.data());
        glEnableClientState(GL_VERTEX_ARRAY);
        glEnableClientState(GL_COLOR_ARRAY);
        glDrawElements(GL_TRIANGLES, GLsizei(coloured.indices.size()), GL_UNSIGNED_INT, coloured.indices.data());
        glDisableClientState(GL_VERTEX_ARRAY);
        glDisableClientState(GL_COLOR_ARRAY);
    };
    const char* const attributeCalls[] = {"enableVertexAttribArray", "disableVertexAttribArray", "vertexAttribPointer",
                                          "vertexAttrib4f", "bindBuffer"};
    for (int round = 0; round < 3; ++round) {
        const size_t mark = recorder().calls.size(), firstDraw = recorder().draws.size();
        texturedQuad(0, 0, 1, 1);
        lit.draw();
        texturedQuad(0, 0, 1, 1);
        drawColoured();
        texturedQuad(0, 0, 1, 1);
        const std::vector<recording_webgl::Draw> draws(recorder().draws.begin() + long(firstDraw),
                                                       recorder().draws.end());
        ASSERT_EQ(draws.size(), 5u);
        for (size_t quad : {0u, 2u, 4u}) {
            const auto& sources = draws[quad].attributeBuffers;
            for (size_t i = 0; i < sources.size(); ++i)
                EXPECT_TRUE(sources[i] != 0 && sources[i] == sources[0])
                    << "round " << round << ", quad " << quad / 2 << ": attribute " << i << " not from the ring";
            EXPECT_EQ(draws[quad].positions[0][0], 0.0f);
            EXPECT_EQ(draws[quad].positions[1][0], 1.0f);
        }
        const auto& litSources = draws[1].attributeBuffers;
        const auto& colouredSources = draws[3].attributeBuffers;
        EXPECT_TRUE(litSources[0] != 0 && litSources[1] != 0 && litSources[2] == 0) << "round " << round;
        EXPECT_TRUE(colouredSources[0] != 0 && colouredSources[1] == 0 && colouredSources[2] != 0) << "round " << round;
        for (size_t i = 3; i < litSources.size(); ++i)
            EXPECT_TRUE(litSources[i] == 0 && colouredSources[i] == 0) << "round " << round << ": attribute " << i;
        EXPECT_EQ(draws[1].positions.back()[0], 9.0f) << "round " << round;
        EXPECT_EQ(draws[3].positions.back()[0], 11.0f) << "round " << round;
        if (round == 0) continue;
        // The round's first quad follows the last round's last.
        EXPECT_EQ(recorder().count("bindVertexArray", mark), 4u) << "round " << round;
        for (const char* name : attributeCalls)
            EXPECT_EQ(recorder().count(name, mark), 0u) << "round " << round << ": " << name;
    }
}

// A P-buffer's image bound in place of a texture object: sampled also where the object never had an image of
// its own; its filters and wraps sent once, not again each draw, and held once however many draws; never
// sampled by a draw into that same P-buffer (WebGL refuses a draw that reads what it writes).
TEST_F(WebGlLayer, ImagesBoundInPlace) {
    web::RenderTarget target;
    ASSERT_TRUE(web::createRenderTarget(64, 64, target));
    GLuint fresh;
    glGenTextures(1, &fresh);
    glBindTexture(GL_TEXTURE_2D, fresh);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP);
    glEnable(GL_TEXTURE_2D);
    const unsigned bound = web::bindImageInPlace(target.colourTexture);
    const size_t before = recorder().calls.size();
    texturedQuad(0, 0, 1, 1);
    ASSERT_EQ(recorder().draws.size(), 1u);
    EXPECT_EQ(recorder().draws[0].textures[0], target.colourTexture) << "the image on unit 0";
    EXPECT_NE(recorder().draws[0].programSource.find("vtrTexture0"), std::string::npos) << "the program samples unit 0";
    EXPECT_EQ(recorder().count("texParameteri", before), 2u) << "the image's minifying filter and s wrap differ";
    const size_t entries = web::applied.imageParameters.size();
    const size_t mark = recorder().calls.size();
    for (int draw = 0; draw < 100; ++draw) texturedQuad(0, 0, 1, 1);
    EXPECT_EQ(recorder().count("texParameteri", mark), 0u) << "100 draws more";
    EXPECT_EQ(web::applied.imageParameters.size(), entries) << "100 draws more";

    web::ContextRecord* scene = web::createContextRecord(record);
    web::makeRecordCurrent(scene, target.framebuffer, target.colourTexture, 64, 64);
    glBindTexture(GL_TEXTURE_2D, fresh);
    glEnable(GL_TEXTURE_2D);
    texturedQuad(0, 0, 1, 1);
    EXPECT_NE(recorder().draws.back().textures[0], target.colourTexture) << "a draw into the image it samples";
    web::destroyContextRecord(scene);
    web::makeRecordCurrent(record, 0, 0, 640, 480);
    web::releaseImageInPlace(bound, target.colourTexture);
    glDeleteTextures(1, &fresh);
    web::destroyRenderTarget(target);
}

// Calls GL refuses set the error and change nothing; one-value calls never read more than their one value.
TEST_F(WebGlLayer, RefusedCallsSetTheErrorAndChangeNothing) {
    struct Case {
        const char* call;
        std::function<void()> make;
        GLenum error;
    };
    const float before[4] = {0.2f, 0.2f, 0.2f, 1};
    const Case cases[] = {
        {"glMaterialf of the ambient colour", [] { glMaterialf(GL_FRONT, GL_AMBIENT, 0.9f); }, GL_INVALID_ENUM},
        {"glLightf of a position", [] { glLightf(GL_LIGHT0, GL_POSITION, 1); }, GL_INVALID_ENUM},
        {"glLightModeli of the ambient colour", [] { glLightModeli(GL_LIGHT_MODEL_AMBIENT, 1); }, GL_INVALID_ENUM},
        {"glPixelStorei of alignment 3", [] { glPixelStorei(GL_UNPACK_ALIGNMENT, 3); }, GL_INVALID_VALUE},
        {"glPopMatrix of the last matrix", [] { glPopMatrix(); }, GL_STACK_UNDERFLOW},
        {"glEnable of an unknown capability", [] { glEnable(GL_STENCIL_TEST); }, GL_INVALID_ENUM},
    };
    for (const Case& c : cases) {
        c.make();
        EXPECT_EQ(glGetError(), c.error) << c.call;
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << c.call << ": the error is reported once";
        EXPECT_EQ(std::memcmp(record->materials[0].ambient, before, sizeof(before)), 0) << c.call;
        EXPECT_EQ(record->unpackAlignment, 4) << c.call;
        EXPECT_EQ(record->modelView.size(), 1u) << c.call;
    }
    glMaterialf(GL_FRONT_AND_BACK, GL_SHININESS, 200);
    EXPECT_EQ(record->materials[1].shininess, 128.0f) << "the shininess is clamped to GL's range";
}

}  // namespace

// A program's own uniforms: set to the value they have (a pass's constants, set every frame) they are not
// sent again; a new value is sent once, at the next draw.
TEST_F(WebGlLayer, ProgramUniformsAreSentWhenTheyChange) {
    const GLuint shader = glCreateShader(GL_FRAGMENT_SHADER);
    const char* source = "void main() {}";
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    const GLuint program = glCreateProgram();
    glAttachShader(program, shader);
    glLinkProgram(program);
    glUseProgram(program);
    const GLint weights = glGetUniformLocation(program, "weights");
    const GLint image = glGetUniformLocation(program, "image");
    ASSERT_GE(weights, 0);
    ASSERT_GE(image, 0);
    const float first[4] = {0.3f, 0.59f, 0.11f, 0}, second[4] = {0.3f, 0.59f, 0.12f, 0};
    struct Step {
        const char* what;
        const float* vector;
        GLint unit;
        size_t vectorsSent, integersSent;
    };
    // The first draw with the program sends the layer's own uniforms too.
    glUniform4fv(weights, 1, first);
    glUniform1i(image, 0);
    texturedQuad(0, 0, 1, 1);
    ASSERT_EQ(recorder().uniform("weights"), std::vector<float>(first, first + 4));
    const Step steps[] = {
        {"both set to the same values again", first, 0, 0, 0},
        {"a new vector", second, 0, 1, 0},
        {"a new unit", second, 1, 0, 1},
        {"the first values back", first, 0, 1, 1},
    };
    for (const Step& step : steps) {
        const size_t mark = recorder().calls.size();
        glUniform4fv(weights, 1, step.vector);
        glUniform1i(image, step.unit);
        texturedQuad(0, 0, 1, 1);
        EXPECT_EQ(recorder().count("uniform4fv", mark), step.vectorsSent) << step.what;
        EXPECT_EQ(recorder().count("uniform1i", mark), step.integersSent) << step.what;
        EXPECT_EQ(recorder().count("drawArrays", mark), 1u) << step.what;
    }
    glUseProgram(0);
    glDeleteProgram(program);
    glDeleteShader(shader);
}

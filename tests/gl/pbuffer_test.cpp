// P-buffers on the real platform layer and Mesa: each buffer's context keeps its own state; what is drawn
// into a buffer is what another context samples after binding its image, exactly and frame after frame, on
// every unit that has the texture bound; construction's texture name and binding; every failure with its
// message; invalid buffers that never reach the platform; destruction's order and its release of a bound
// image.

#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

using testing_support::GlTestWindow;
using testing_support::readPixels;

namespace {

// Larger than both buffer sizes drawn 1:1 below and equal to neither, so a buffer that took the window's
// viewport would show at once.
constexpr int windowWidth = 600;
constexpr int windowHeight = 560;

const char noFormat[] = "Kein passendes Pixel Format gefunden !";
const char noBuffer[] = "P-Buffer konnte nicht angelegt werden !";
const char wrongSize[] = "Größe des P-Buffers entspricht nicht der gewünschten !";

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

std::string boxLine(const char* text) { return std::string("MessageBoxA ") + text; }

GLint integer(GLenum name) {
    GLint value = 0;
    glGetIntegerv(name, &value);
    return value;
}

GLint boundTexture() { return integer(GL_TEXTURE_BINDING_2D); }

void activeUnit(int unit) { glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB + unit); }

// ---- Images ----

using Image = std::vector<uint8_t>;  // RGBA, bottom row first

struct Colour {
    uint8_t r, g, b, a;
};

void put(Image& image, int side, int x, int y, Colour c) {
    uint8_t* p = &image[(static_cast<size_t>(y) * side + x) * 4];
    p[0] = c.r;
    p[1] = c.g;
    p[2] = c.b;
    p[3] = c.a;
}

// What a frame draws into a buffer: a background cleared in one colour, a quad of another over the left half,
// and over the middle, in front of it, a quad textured 1:1 with a pattern that differs per texel and per frame.
Colour backgroundColour(int frame) {
    return {uint8_t(20 + 17 * frame), uint8_t(200 - 9 * frame), 90, uint8_t(255 - 11 * frame)};
}
Colour behindColour(int frame) {
    return {uint8_t(240 - 13 * frame), 30, uint8_t(60 + 19 * frame), uint8_t(128 + frame)};
}
Colour patternColour(int x, int y, int frame) {
    return {uint8_t(x * 5 + frame * 37), uint8_t(y * 3 + frame * 71), uint8_t((x ^ y) * 2 + frame * 13),
            uint8_t(x + y + 100 + frame)};
}

Image patternTexels(int patternSide, int frame) {
    Image texels(static_cast<size_t>(patternSide) * patternSide * 4);
    for (int y = 0; y < patternSide; ++y)
        for (int x = 0; x < patternSide; ++x) put(texels, patternSide, x, y, patternColour(x, y, frame));
    return texels;
}

Image expectedFrame(int side, int frame) {
    Image image(static_cast<size_t>(side) * side * 4);
    const int low = side / 4;
    const int high = 3 * side / 4;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            if (x >= low && x < high && y >= low && y < high)
                put(image, side, x, y, patternColour(x - low, y - low, frame));
            else
                put(image, side, x, y, x < side / 2 ? behindColour(frame) : backgroundColour(frame));
        }
    return image;
}

Image solidImage(int side, Colour c) {
    Image image(static_cast<size_t>(side) * side * 4);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) put(image, side, x, y, c);
    return image;
}

// Empty when equal; otherwise the first differing pixel. Alpha is compared only where the window keeps it.
std::string firstDifference(const Image& actual, const Image& expected, int side, bool compareAlpha) {
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const uint8_t* a = &actual[(static_cast<size_t>(y) * side + x) * 4];
            const uint8_t* e = &expected[(static_cast<size_t>(y) * side + x) * 4];
            if (a[0] == e[0] && a[1] == e[1] && a[2] == e[2] && (!compareAlpha || a[3] == e[3])) continue;
            char text[160];
            std::snprintf(text, sizeof(text), "pixel (%d, %d): got %d %d %d %d, want %d %d %d %d", x, y, a[0], a[1],
                          a[2], a[3], e[0], e[1], e[2], e[3]);
            return text;
        }
    return "";
}

// ---- Drawing ----

void identityMatrices() {
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// A quad in normalised device coordinates with texture coordinates 0..1 on the given unit.
void drawQuad(float x0, float y0, float x1, float y1, float z, int unit) {
    const GLenum target = GL_TEXTURE0_ARB + unit;
    glBegin(GL_QUADS);
    glExtensions.glMultiTexCoord2fARB(target, 0, 0);
    glVertex3f(x0, y0, z);
    glExtensions.glMultiTexCoord2fARB(target, 1, 0);
    glVertex3f(x1, y0, z);
    glExtensions.glMultiTexCoord2fARB(target, 1, 1);
    glVertex3f(x1, y1, z);
    glExtensions.glMultiTexCoord2fARB(target, 0, 1);
    glVertex3f(x0, y1, z);
    glEnd();
}

void setClearColour(Colour c) { glClearColor(c.r / 255.0f, c.g / 255.0f, c.b / 255.0f, c.a / 255.0f); }

GLuint makeTexture(int side, const Image& texels) {
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, side, side, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    return name;
}

// One frame into the current P-buffer context, whose viewport must be the whole buffer (the test never sets
// it): the pattern in front (depth 0.5), the left-half quad drawn after it behind (depth 0.75).
void drawFrame(int side, GLuint patternTexture, int frame) {
    identityMatrices();
    setClearColour(backgroundColour(frame));
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

    activeUnit(0);
    glBindTexture(GL_TEXTURE_2D, patternTexture);
    const Image texels = patternTexels(side / 2, frame);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, side / 2, side / 2, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glEnable(GL_TEXTURE_2D);
    drawQuad(-0.5f, -0.5f, 0.5f, 0.5f, 0.0f, 0);
    glDisable(GL_TEXTURE_2D);

    const Colour behind = behindColour(frame);
    glColor4ub(behind.r, behind.g, behind.b, behind.a);
    drawQuad(-1.0f, -1.0f, 0.0f, 1.0f, 0.5f, 0);
    glDisable(GL_DEPTH_TEST);
}

// Draws the texture of one unit, alone, 1:1 over side x side pixels of the current context: pixel centres
// fall on texel centres, so with GL_NEAREST each pixel shows exactly one texel.
Image sampleUnit(int unit, int side, int unitCount) {
    glViewport(0, 0, side, side);
    identityMatrices();
    glDisable(GL_DEPTH_TEST);
    glClearColor(1, 0, 1, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    for (int u = 0; u < unitCount; ++u) {
        activeUnit(u);
        if (u == unit) {
            glEnable(GL_TEXTURE_2D);
            glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
        } else {
            glDisable(GL_TEXTURE_2D);
        }
    }
    drawQuad(-1, -1, 1, 1, 0, unit);
    for (int u = 0; u < unitCount; ++u) {
        activeUnit(u);
        glDisable(GL_TEXTURE_2D);
    }
    activeUnit(0);
    return readPixels(0, 0, side, side);
}

void useNearestFiltering() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
}

// ---- Whether an operation reached the platform ----

// A one-shot fault armed on bind or release is used up by the first real platform call of that step and by
// nothing else. Whether a fresh P-buffer's own bind or release still fails afterwards therefore tells
// whether anything made that call in between.
void armCallProbe(platform::Step step) { platform::failStep(step, 0, 1); }

bool platformWasCalled(platform::Step step, HDC windowDC) {
    PBuffer probe(8, 8, windowDC);
    glBindTexture(GL_TEXTURE_2D, probe.textureName);
    bool called = false;
    if (step == platform::Step::BindTexImage) {
        called = probe.bindImage();
        if (called) probe.releaseImage();
    } else {
        probe.bindImage();
        called = probe.releaseImage();
        if (!called) probe.releaseImage();
    }
    platform::clearFaults();
    return called;
}

// ---- Fixture ----

class PBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        platform::clearFaults();
        platform::answerMessageBoxes(answerOk);
        platform::clearRecordedMessageBoxes();
        window = std::make_unique<GlTestWindow>(windowWidth, windowHeight);
        ASSERT_TRUE(window->ok());
        glExtensions = GlExtensions{};
        discoverExtensions();
        ASSERT_NE(glExtensions.glActiveTextureARB, nullptr);
        ASSERT_NE(glExtensions.glMultiTexCoord2fARB, nullptr);
        ASSERT_GE(glExtensions.maxTextureUnits, 3);
        discovered = glExtensions;
        windowKeepsAlpha = integer(GL_ALPHA_BITS) == 8;
    }
    void TearDown() override {
        platform::stopTrace();
        platform::clearFaults();
        platform::answerMessageBoxes(testing_support::refuseMessageBox);
        platform::clearRecordedMessageBoxes();
        glExtensions = discovered;
        if (window) window->makeCurrent();
        window.reset();
        glExtensions = GlExtensions{};
    }

    bool windowIsCurrent() const {
        return wglGetCurrentContext() == window->context && wglGetCurrentDC() == window->deviceContext;
    }

    std::unique_ptr<PBuffer> makeBuffer(int side) {
        return std::make_unique<PBuffer>(side, side, window->deviceContext);
    }

    std::unique_ptr<GlTestWindow> window;
    GlExtensions discovered{};
    bool windowKeepsAlpha = false;
};

// ---- Construction ----

// The lists the constructor hands the platform, exactly: the layer's one P-buffer format has alpha, so the
// request without alpha finds nothing to take and the last pixel format request is the RGBA one, its pairs in
// their order; then the P-buffer's texture format, target and mipmap storage (1), with no
// WGL_PBUFFER_LARGEST_ARB.
TEST_F(PBufferTest, HandsThePlatformTheExactAttributeLists) {
    const auto buffer = makeBuffer(64);
    ASSERT_EQ(buffer->valid, 1);
    const platform::PBufferRequests& requests = platform::lastPBufferRequests();
    EXPECT_EQ(requests.pixelFormatAttributes, (std::vector<int>{0x2010, 1, 0x202D, 1, 0x2071, 1, 0x2015, 8, 0x2017, 8,
                                                                0x2019, 8, 0x201B, 8, 0x2022, 16, 0x2011, 0, 0}));
    EXPECT_FALSE(requests.floatAttributesGiven);
    EXPECT_EQ(requests.maxFormats, 1u);
    EXPECT_EQ(requests.pbufferAttributes, (std::vector<int>{0x2072, 0x2076, 0x2073, 0x207A, 0x2074, 1, 0}));
    EXPECT_EQ(requests.pbufferWidth, 64);
    EXPECT_EQ(requests.pbufferHeight, 64);
    EXPECT_NE(requests.pbufferFormat, 0);
}

TEST_F(PBufferTest, TwoBuffersGetTheirOwnTextureNamesAndTheSecondStaysBound) {
    const auto first = makeBuffer(64);
    const auto second = makeBuffer(64);
    ASSERT_EQ(first->valid, 1);
    ASSERT_EQ(second->valid, 1);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    EXPECT_TRUE(windowIsCurrent());

    EXPECT_NE(first->textureName, 0u);
    EXPECT_NE(second->textureName, 0u);
    EXPECT_NE(first->textureName, second->textureName);
    EXPECT_TRUE(glIsTexture(first->textureName));
    EXPECT_TRUE(glIsTexture(second->textureName));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(second->textureName));

    // The texture made at construction: the requested size, linear filtering without mipmaps, GL's wrap.
    glBindTexture(GL_TEXTURE_2D, first->textureName);
    GLint value = 0;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &value);
    EXPECT_EQ(value, 64);
    glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &value);
    EXPECT_EQ(value, 64);
    const GLenum parameters[] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S, GL_TEXTURE_WRAP_T};
    const GLint expected[] = {GL_LINEAR, GL_LINEAR, GL_REPEAT, GL_REPEAT};
    for (int i = 0; i < 4; ++i) {
        glGetTexParameteriv(GL_TEXTURE_2D, parameters[i], &value);
        EXPECT_EQ(value, expected[i]) << "parameter " << i;
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Contexts ----

struct ContextState {
    Colour clear;
    bool blend;
    bool depthTest;
    GLenum depthFunc;
    GLint viewport[4];
};

void applyState(const ContextState& s) {
    setClearColour(s.clear);
    if (s.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
    if (s.depthTest)
        glEnable(GL_DEPTH_TEST);
    else
        glDisable(GL_DEPTH_TEST);
    glDepthFunc(s.depthFunc);
    glViewport(s.viewport[0], s.viewport[1], s.viewport[2], s.viewport[3]);
}

void expectState(const ContextState& s, const char* where, int round) {
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], s.clear.r / 255.0f) << where << " round " << round;
    EXPECT_FLOAT_EQ(clear[1], s.clear.g / 255.0f) << where << " round " << round;
    EXPECT_FLOAT_EQ(clear[2], s.clear.b / 255.0f) << where << " round " << round;
    EXPECT_FLOAT_EQ(clear[3], s.clear.a / 255.0f) << where << " round " << round;
    EXPECT_EQ(glIsEnabled(GL_BLEND) == GL_TRUE, s.blend) << where << " round " << round;
    EXPECT_EQ(glIsEnabled(GL_DEPTH_TEST) == GL_TRUE, s.depthTest) << where << " round " << round;
    EXPECT_EQ(integer(GL_DEPTH_FUNC), static_cast<GLint>(s.depthFunc)) << where << " round " << round;
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(viewport[i], s.viewport[i]) << where << " round " << round;
    // Drawing goes to this context's own buffer: a clear shows its own colour.
    glDisable(GL_SCISSOR_TEST);
    glClear(GL_COLOR_BUFFER_BIT);
    const Image pixel = readPixels(0, 0, 1, 1);
    EXPECT_EQ(pixel[0], s.clear.r) << where << " round " << round;
    EXPECT_EQ(pixel[1], s.clear.g) << where << " round " << round;
    EXPECT_EQ(pixel[2], s.clear.b) << where << " round " << round;
}

TEST_F(PBufferTest, EachContextKeepsItsOwnStateAcrossSwitches) {
    const auto small = makeBuffer(64);
    const auto large = makeBuffer(128);
    ASSERT_EQ(small->valid, 1);
    ASSERT_EQ(large->valid, 1);

    // First activation: the buffer's own context, the whole buffer as viewport and scissor box, 8 bits per
    // channel and a 16-bit depth buffer.
    const struct {
        PBuffer* buffer;
        int side;
    } buffers[] = {{small.get(), 64}, {large.get(), 128}};
    for (const auto& b : buffers) {
        ASSERT_TRUE(b.buffer->makeCurrent());
        EXPECT_EQ(wglGetCurrentContext(), b.buffer->renderContext);
        EXPECT_EQ(wglGetCurrentDC(), b.buffer->deviceContext);
        GLint box[4] = {};
        glGetIntegerv(GL_VIEWPORT, box);
        EXPECT_EQ(box[0], 0);
        EXPECT_EQ(box[1], 0);
        EXPECT_EQ(box[2], b.side);
        EXPECT_EQ(box[3], b.side);
        glGetIntegerv(GL_SCISSOR_BOX, box);
        EXPECT_EQ(box[2], b.side);
        EXPECT_EQ(box[3], b.side);
        for (GLenum bits : {GL_RED_BITS, GL_GREEN_BITS, GL_BLUE_BITS, GL_ALPHA_BITS}) EXPECT_EQ(integer(bits), 8);
        EXPECT_EQ(integer(GL_DEPTH_BITS), 16);
    }

    const ContextState smallState{{64, 128, 192, 255}, true, false, GL_GREATER, {1, 2, 30, 40}};
    const ContextState largeState{{255, 128, 0, 64}, false, true, GL_ALWAYS, {0, 0, 128, 128}};
    const ContextState windowState{{0, 0, 128, 255}, false, true, GL_LEQUAL, {0, 0, windowWidth, windowHeight}};
    ASSERT_TRUE(small->makeCurrent());
    applyState(smallState);
    ASSERT_TRUE(large->makeCurrent());
    applyState(largeState);
    window->makeCurrent();
    applyState(windowState);

    for (int round = 0; round < 3; ++round) {
        ASSERT_TRUE(small->makeCurrent());
        expectState(smallState, "small", round);
        window->makeCurrent();
        expectState(windowState, "window", round);
        ASSERT_TRUE(large->makeCurrent());
        expectState(largeState, "large", round);
        ASSERT_TRUE(small->makeCurrent());
        expectState(smallState, "small", round);
        ASSERT_TRUE(large->makeCurrent());
        expectState(largeState, "large", round);
        window->makeCurrent();
        expectState(windowState, "window", round);
    }
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

// ---- Render to texture ----

// Every frame, each buffer gets new content and the window samples it on units 0 and 1, which both have the
// buffer's texture bound, and on unit 2, which has another texture and must keep showing it.
TEST_F(PBufferTest, WindowSamplesEachFramesImageExactlyOnEveryUnitWithTheTexture) {
    struct Target {
        int side;
        std::unique_ptr<PBuffer> buffer;
        GLuint pattern;  // in the buffer's own context
    };
    std::vector<Target> targets;
    for (int side : {64, 512}) {
        Target target{side, makeBuffer(side), 0};
        ASSERT_EQ(target.buffer->valid, 1);
        targets.push_back(std::move(target));
    }
    for (Target& target : targets) {
        ASSERT_TRUE(target.buffer->makeCurrent());
        target.pattern = makeTexture(target.side / 2, patternTexels(target.side / 2, 0));
    }
    window->makeCurrent();
    const Colour other{10, 20, 30, 40};
    const GLuint otherTexture = makeTexture(1, solidImage(1, other));

    for (int frame = 0; frame < 10; ++frame) {
        for (Target& target : targets) {
            ASSERT_TRUE(target.buffer->makeCurrent());
            drawFrame(target.side, target.pattern, frame);
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << "frame " << frame;
        }
        window->makeCurrent();
        for (Target& target : targets) {
            const std::string what = std::to_string(target.side) + "² frame " + std::to_string(frame);
            activeUnit(2);
            glBindTexture(GL_TEXTURE_2D, otherTexture);
            activeUnit(1);
            glBindTexture(GL_TEXTURE_2D, target.buffer->textureName);
            activeUnit(0);
            glBindTexture(GL_TEXTURE_2D, target.buffer->textureName);
            useNearestFiltering();
            ASSERT_TRUE(target.buffer->bindImage()) << what;

            const Image expected = expectedFrame(target.side, frame);
            for (int unit = 0; unit < 2; ++unit)
                EXPECT_EQ(firstDifference(sampleUnit(unit, target.side, 3), expected, target.side, windowKeepsAlpha),
                          "")
                    << what << " unit " << unit;
            EXPECT_EQ(firstDifference(sampleUnit(2, target.side, 3), solidImage(target.side, other), target.side,
                                      windowKeepsAlpha),
                      "")
                << what << " unit 2";

            ASSERT_TRUE(target.buffer->releaseImage()) << what;
            ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR)) << what;
        }
        SwapBuffers(window->deviceContext);
    }
    glDeleteTextures(1, &otherTexture);
}

// The glow effect's bounce: one buffer's image drawn into another buffer's context, whose image the window
// then shows; in the second buffer's context the first buffer's texture is bound by its number.
TEST_F(PBufferTest, ImageOfOneBufferIsSampledInAnotherBuffersContext) {
    constexpr int side = 64;
    const auto source = makeBuffer(side);
    const auto target = makeBuffer(side);
    ASSERT_EQ(source->valid, 1);
    ASSERT_EQ(target->valid, 1);
    ASSERT_TRUE(source->makeCurrent());
    const GLuint pattern = makeTexture(side / 2, patternTexels(side / 2, 0));

    for (int frame = 0; frame < 5; ++frame) {
        ASSERT_TRUE(source->makeCurrent());
        drawFrame(side, pattern, frame);

        ASSERT_TRUE(target->makeCurrent());
        glBindTexture(GL_TEXTURE_2D, source->textureName);
        useNearestFiltering();
        ASSERT_TRUE(source->bindImage());
        const Image inTarget = sampleUnit(0, side, 1);
        ASSERT_TRUE(source->releaseImage());
        EXPECT_EQ(firstDifference(inTarget, expectedFrame(side, frame), side, true), "") << "frame " << frame;

        window->makeCurrent();
        glBindTexture(GL_TEXTURE_2D, target->textureName);
        useNearestFiltering();
        ASSERT_TRUE(target->bindImage());
        const Image inWindow = sampleUnit(0, side, 1);
        ASSERT_TRUE(target->releaseImage());
        EXPECT_EQ(firstDifference(inWindow, expectedFrame(side, frame), side, windowKeepsAlpha), "")
            << "frame " << frame;
    }
}

// bindImage binds no name of its own: the image goes to whatever texture object the active unit has.
TEST_F(PBufferTest, ImageGoesToTheTextureObjectBoundAtThatMoment) {
    constexpr int side = 64;
    const auto buffer = makeBuffer(side);
    ASSERT_EQ(buffer->valid, 1);
    ASSERT_TRUE(buffer->makeCurrent());
    const GLuint pattern = makeTexture(side / 2, patternTexels(side / 2, 0));
    drawFrame(side, pattern, 3);

    window->makeCurrent();
    const GLuint stranger = makeTexture(1, solidImage(1, {1, 2, 3, 4}));
    ASSERT_NE(stranger, buffer->textureName);
    ASSERT_TRUE(buffer->bindImage());
    EXPECT_EQ(firstDifference(sampleUnit(0, side, 1), expectedFrame(side, 3), side, windowKeepsAlpha), "");
    ASSERT_TRUE(buffer->releaseImage());
    EXPECT_EQ(boundTexture(), static_cast<GLint>(stranger));
    glDeleteTextures(1, &stranger);
}

// ---- Failures ----

struct ConstructionFailure {
    const char* name;
    void (*arrange)();
    const char* message;
    std::vector<std::string> constructionTrace;
    std::vector<std::string> destructionTrace;  // empty where no handle was made
};

void PrintTo(const ConstructionFailure& failure, std::ostream* out) { *out << failure.name; }

const std::vector<std::string> sizeMismatchTrace = {
    "wglChoosePixelFormatARB", "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB",
    "wglCreateContext",        "wglQueryPbufferARB",      "wglQueryPbufferARB",  boxLine(wrongSize)};
const std::vector<std::string> fullRelease = {"wglDeleteContext", "wglReleasePbufferDCARB", "wglDestroyPbufferARB"};

const std::vector<ConstructionFailure>& constructionFailures() {
    using platform::Step;
    static const std::vector<ConstructionFailure> table = {
        {"NoPixelFormat",
         [] { platform::failStep(Step::ChoosePbufferFormat, 0, 2); },
         noFormat,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", boxLine(noFormat)},
         {}},
        {"NoChoosePixelFormatEntryPoint",
         [] { glExtensions.wglChoosePixelFormatARB = nullptr; },
         noFormat,
         {boxLine(noFormat)},
         {}},
        {"NoPbuffer",
         [] { platform::failStep(Step::CreatePbuffer, 0, 1); },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", "wglCreatePbufferARB", boxLine(noBuffer)},
         {}},
        // A buffer whose device context or context is missing cannot be drawn into; without the check its
        // makeCurrent would make no context current and the caller would draw into nothing.
        {"NoPbufferDeviceContext",
         [] { platform::failStep(Step::GetPbufferDC, 0, 1); },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB",
          boxLine(noBuffer)},
         {"wglDestroyPbufferARB"}},
        {"NoPbufferContext",
         [] { platform::failStep(Step::CreateContext, 0, 1); },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", "wglCreatePbufferARB", "wglGetPbufferDCARB",
          "wglCreateContext", boxLine(noBuffer)},
         {"wglReleasePbufferDCARB", "wglDestroyPbufferARB"}},
        {"NoCreatePbufferEntryPoint",
         [] { glExtensions.wglCreatePbufferARB = nullptr; },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", boxLine(noBuffer)},
         {}},
        {"NoGetPbufferDCEntryPoint",
         [] { glExtensions.wglGetPbufferDCARB = nullptr; },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", boxLine(noBuffer)},
         {}},
        {"NoQueryPbufferEntryPoint",
         [] { glExtensions.wglQueryPbufferARB = nullptr; },
         noBuffer,
         {"wglChoosePixelFormatARB", "wglChoosePixelFormatARB", boxLine(noBuffer)},
         {}},
        {"WiderThanAsked", [] { platform::reportPBufferSize(65, 64); }, wrongSize, sizeMismatchTrace, fullRelease},
        {"LowerThanAsked", [] { platform::reportPBufferSize(64, 32); }, wrongSize, sizeMismatchTrace, fullRelease},
        {"WidthQueryFails", [] { platform::failStep(Step::QueryPbuffer, 0, 1); }, wrongSize, sizeMismatchTrace,
         fullRelease},
        {"HeightQueryFails", [] { platform::failStep(Step::QueryPbuffer, 1, 1); }, wrongSize, sizeMismatchTrace,
         fullRelease},
    };
    return table;
}

class PBufferConstructionFailureTest : public PBufferTest, public ::testing::WithParamInterface<ConstructionFailure> {};

TEST_P(PBufferConstructionFailureTest, OneMessageThenAnInvalidBufferThatNeverReachesThePlatform) {
    const ConstructionFailure& failure = GetParam();
    failure.arrange();
    platform::startTrace();
    auto buffer = makeBuffer(64);
    platform::stopTrace();
    EXPECT_EQ(platform::trace(), failure.constructionTrace);
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    const platform::MessageBoxRecord& box = platform::recordedMessageBoxes().front();
    EXPECT_EQ(box.text, failure.message);
    EXPECT_EQ(box.caption, "Vantry");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK));
    EXPECT_FALSE(box.hasOwner);

    EXPECT_EQ(buffer->valid, 0);
    const bool madeHandles = !failure.destructionTrace.empty();
    EXPECT_EQ(buffer->handle != nullptr, madeHandles);
    EXPECT_TRUE(windowIsCurrent());
    // The texture step ran all the same.
    EXPECT_TRUE(glIsTexture(buffer->textureName));
    EXPECT_EQ(boundTexture(), static_cast<GLint>(buffer->textureName));

    // From here on the platform would do everything asked of it.
    platform::clearFaults();
    glExtensions = discovered;
    platform::startTrace();
    EXPECT_FALSE(buffer->makeCurrent());
    EXPECT_FALSE(buffer->bindImage());
    EXPECT_FALSE(buffer->releaseImage());
    platform::stopTrace();
    EXPECT_TRUE(platform::trace().empty()) << platform::trace().front();
    EXPECT_TRUE(windowIsCurrent());
    EXPECT_EQ(boundTexture(), static_cast<GLint>(buffer->textureName));
    armCallProbe(platform::Step::BindTexImage);
    buffer->bindImage();
    EXPECT_FALSE(platformWasCalled(platform::Step::BindTexImage, window->deviceContext));
    armCallProbe(platform::Step::ReleaseTexImage);
    buffer->releaseImage();
    EXPECT_FALSE(platformWasCalled(platform::Step::ReleaseTexImage, window->deviceContext));

    // Destruction releases whatever was made, and only that.
    const HPBUFFERARB handle = buffer->handle;
    const HGLRC renderContext = buffer->renderContext;
    const GLuint textureName = buffer->textureName;
    platform::startTrace();
    buffer.reset();
    platform::stopTrace();
    EXPECT_EQ(platform::trace(), failure.destructionTrace);
    if (madeHandles) {
        int width = 0;
        EXPECT_FALSE(glExtensions.wglQueryPbufferARB(handle, WGL_PBUFFER_WIDTH_ARB, &width)) << "buffer still alive";
        // The buffer's device context is gone with it, so the context is tried on the window's.
        if (renderContext != nullptr) {
            EXPECT_FALSE(wglMakeCurrent(window->deviceContext, renderContext)) << "context still alive";
        }
        window->makeCurrent();
    }
    EXPECT_TRUE(windowIsCurrent());
    EXPECT_TRUE(glIsTexture(textureName));  // the texture name is not the buffer's to delete
}

INSTANTIATE_TEST_SUITE_P(EveryFailure, PBufferConstructionFailureTest, ::testing::ValuesIn(constructionFailures()),
                         [](const ::testing::TestParamInfo<ConstructionFailure>& info) {
                             return std::string(info.param.name);
                         });

TEST_F(PBufferTest, FailingPlatformCallsMakeTheOperationsAnswerFalse) {
    const auto buffer = makeBuffer(64);
    ASSERT_EQ(buffer->valid, 1);
    glBindTexture(GL_TEXTURE_2D, buffer->textureName);

    platform::failStep(platform::Step::MakeCurrent, 0, 1);
    EXPECT_FALSE(buffer->makeCurrent());
    EXPECT_TRUE(buffer->makeCurrent());
    window->makeCurrent();

    platform::failStep(platform::Step::BindTexImage, 0, 1);
    EXPECT_FALSE(buffer->bindImage());
    EXPECT_EQ(boundTexture(), static_cast<GLint>(buffer->textureName));
    EXPECT_TRUE(buffer->bindImage());
    platform::failStep(platform::Step::ReleaseTexImage, 0, 1);
    EXPECT_FALSE(buffer->releaseImage());
    EXPECT_TRUE(buffer->releaseImage());
    EXPECT_FALSE(buffer->releaseImage());  // nothing bound any more

    // Missing entry points answer false as well.
    glExtensions.wglBindTexImageARB = nullptr;
    EXPECT_FALSE(buffer->bindImage());
    glExtensions = discovered;
    ASSERT_TRUE(buffer->bindImage());
    glExtensions.wglReleaseTexImageARB = nullptr;
    EXPECT_FALSE(buffer->releaseImage());
    glExtensions = discovered;
    EXPECT_TRUE(buffer->releaseImage());

    // The probe that the invalid-buffer cases rely on does see real calls, also those that fail.
    armCallProbe(platform::Step::BindTexImage);
    EXPECT_FALSE(buffer->bindImage());
    EXPECT_TRUE(platformWasCalled(platform::Step::BindTexImage, window->deviceContext));
    armCallProbe(platform::Step::ReleaseTexImage);
    EXPECT_FALSE(buffer->releaseImage());
    EXPECT_TRUE(platformWasCalled(platform::Step::ReleaseTexImage, window->deviceContext));
}

// Bind and release visit every unit and leave the unit that was active active: units 0 and 2 have the
// buffer's texture object, unit 1 another; with unit 0 or unit 2 active, that unit is active after each call,
// and after the release every unit has its own texture object back.
TEST_F(PBufferTest, BindAndReleaseLeaveTheActiveUnitActive) {
    const auto buffer = makeBuffer(64);
    ASSERT_EQ(buffer->valid, 1);
    const GLuint other = makeTexture(1, solidImage(1, {1, 2, 3, 4}));
    const GLint expected[3] = {static_cast<GLint>(buffer->textureName), static_cast<GLint>(other),
                               static_cast<GLint>(buffer->textureName)};
    for (int active : {0, 2}) {
        for (int unit = 0; unit < 3; ++unit) {
            activeUnit(unit);
            glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(expected[unit]));
        }
        activeUnit(active);
        ASSERT_TRUE(buffer->bindImage());
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + active)
            << "after binding with unit " << active << " active";
        ASSERT_TRUE(buffer->releaseImage());
        EXPECT_EQ(integer(GL_ACTIVE_TEXTURE), GL_TEXTURE0 + active)
            << "after releasing with unit " << active << " active";
        for (int unit = 0; unit < 3; ++unit) {
            activeUnit(unit);
            EXPECT_EQ(boundTexture(), expected[unit]) << "unit " << unit << ", unit " << active << " active";
        }
    }
    activeUnit(0);
    glDeleteTextures(1, &other);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}

TEST_F(PBufferTest, DestroyingABufferWhoseImageIsBoundReleasesItFirst) {
    auto buffer = makeBuffer(64);
    ASSERT_EQ(buffer->valid, 1);
    const GLuint textureName = buffer->textureName;
    activeUnit(1);
    glBindTexture(GL_TEXTURE_2D, textureName);
    activeUnit(0);
    glBindTexture(GL_TEXTURE_2D, textureName);
    ASSERT_TRUE(buffer->bindImage());

    armCallProbe(platform::Step::ReleaseTexImage);
    platform::startTrace();
    buffer.reset();
    platform::stopTrace();
    EXPECT_EQ(platform::trace(), fullRelease);
    EXPECT_TRUE(windowIsCurrent());
    // Both units have the buffer's texture object back, which still exists.
    EXPECT_EQ(boundTexture(), static_cast<GLint>(textureName));
    activeUnit(1);
    EXPECT_EQ(boundTexture(), static_cast<GLint>(textureName));
    activeUnit(0);
    EXPECT_TRUE(glIsTexture(textureName));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    // The destructor itself called the release (the platform's implicit release at destruction would not
    // use up the armed fault).
    EXPECT_TRUE(platformWasCalled(platform::Step::ReleaseTexImage, window->deviceContext));
}

}  // namespace

namespace {

TEST_F(PBufferTest, HandlesOfADestroyedBufferAreRefusedNotRead) {
    auto buffer = makeBuffer(64);
    ASSERT_EQ(buffer->valid, 1);
    const HDC staleDeviceContext = buffer->deviceContext;
    const HGLRC staleContext = buffer->renderContext;
    buffer.reset();
    EXPECT_TRUE(windowIsCurrent());
    // The freed device context is recognised as no longer live, so nothing is read through it.
    EXPECT_FALSE(wglMakeCurrent(staleDeviceContext, window->context));
    EXPECT_FALSE(wglMakeCurrent(window->deviceContext, staleContext));
    EXPECT_EQ(wglCreateContext(staleDeviceContext), nullptr);
    EXPECT_TRUE(wglMakeCurrent(window->deviceContext, window->context));
}

}  // namespace

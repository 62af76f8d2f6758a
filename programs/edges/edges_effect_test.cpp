// The edge effect on the real driver: synthetic scene images in the 512 x 512 scene buffer, the effect's
// composite into a 512 x 512 window, so that the neighbour quad samples texel centres one texel per pixel,
// and every pixel compared with the CPU formula min(1, 12 (h^2 + v^2)), h = clamp(2 (X(left) - X(right))),
// v = clamp(2 (X(below) - X(above))), X the summed colour of the 8-bit texel, neighbours wrapping around.

#include "postfx/gl/gl_extensions.h"
#include "postfx/host/effect_host.h"
#include "programs/edges/edges_effect.h"
#include "tests/support/effect_test_context.h"
#include "tests/support/test_display.h"
#include "tests/support/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <ostream>
#include <vector>

using testing_support::filledImage;
using testing_support::GlTestWindow;
using testing_support::Rgb;

namespace {

constexpr int windowSide = 512;
typedef std::vector<uint8_t> Image;  // windowSide x windowSide RGBA, bottom row first

const Rgb whiteColour = {255, 255, 255};
const Rgb blackColour = {0, 0, 0};

size_t at(int x, int y) {
    const int wx = (x % windowSide + windowSide) % windowSide;
    const int wy = (y % windowSide + windowSide) % windowSide;
    return (static_cast<size_t>(wy) * windowSide + wx) * 4;
}

void paint(Image& image, int x0, int y0, int x1, int y1, Rgb colour) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) {
            image[at(x, y)] = colour.r;
            image[at(x, y) + 1] = colour.g;
            image[at(x, y) + 2] = colour.b;
        }
}

// The edge value of pixel (x, y), in 8-bit steps.
double edgeFormula(const Image& scene, int x, int y) {
    const auto summed = [&](int sx, int sy) {
        const size_t i = at(sx, sy);
        return (scene[i] + scene[i + 1] + scene[i + 2]) / 255.0;
    };
    const double h = std::clamp(2.0 * (summed(x - 1, y) - summed(x + 1, y)), -1.0, 1.0);
    const double v = std::clamp(2.0 * (summed(x, y - 1) - summed(x, y + 1)), -1.0, 1.0);
    return 255.0 * std::min(1.0, 12.0 * (h * h + v * v));
}

// Counts the pixels whose grey is not within one step of the formula, reporting the first few.
int countMismatches(const Image& scene, const Image& window) {
    int mismatches = 0;
    for (int y = 0; y < windowSide; ++y)
        for (int x = 0; x < windowSide; ++x) {
            const double want = edgeFormula(scene, x, y);
            for (int c = 0; c < 3; ++c) {
                const int got = window[at(x, y) + c];
                if (std::fabs(got - want) > 1.0 && ++mismatches <= 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << ": " << got << ", expected "
                                  << want;
            }
        }
    return mismatches;
}

int grey(const Image& window, int x, int y) { return window[at(x, y)]; }

Image mirrored(const Image& image, bool horizontally) {
    Image result(image.size());
    for (int y = 0; y < windowSide; ++y)
        for (int x = 0; x < windowSide; ++x) {
            const size_t from = horizontally ? at(windowSide - 1 - x, y) : at(x, windowSide - 1 - y);
            std::copy(image.begin() + from, image.begin() + from + 4, result.begin() + at(x, y));
        }
    return result;
}

class EdgesEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useEffectProgram(edgesEffect);
        window = testing_support::openEffectWindow(windowSide);
        if (window == nullptr || !window->ok()) return;
        testing_support::setShellBackgroundAndDepthFunction();  // the background, which the quad must cover
        testing_support::createEffectBuffers(*window);
        window->makeCurrent();
    }

    static void TearDownTestSuite() { testing_support::closeEffectWindow(window); }

    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NO_FATAL_FAILURE(testing_support::assertCombinerCompositeReady(window, 4));
    }

    // Puts `scene` into the scene buffer with a plain copy, then runs the frame's window steps: clear, camera
    // and the effect's composite. Returns the window's pixels.
    static Image composite(const Image& scene) {
        return testing_support::compositeScene(*window, scene, edgesEffect.composite);
    }

    static GlTestWindow* window;
};

GlTestWindow* EdgesEffectTest::window = nullptr;

// The quad overwrites the whole window (no background left) and a flat image has no edge anywhere.
TEST_F(EdgesEffectTest, AFlatImageGivesABlackWindow) {
    for (Rgb colour : {Rgb{90, 160, 30}, whiteColour, blackColour}) {
        const Image result = composite(filledImage(windowSide, colour));
        ASSERT_FALSE(result.empty());
        int lit = 0;
        for (size_t i = 0; i < result.size(); i += 4) lit += result[i] + result[i + 1] + result[i + 2] > 0;
        EXPECT_EQ(lit, 0) << "colour " << int(colour.r) << " " << int(colour.g) << " " << int(colour.b);
    }
}

// Left half white, right half black: white along the border and, since the samples wrap, along the image's
// left and right columns, which see each other; black everywhere else.
TEST_F(EdgesEffectTest, AVerticalWhiteBlackBorderIsWhite) {
    Image scene = filledImage(windowSide, blackColour);
    paint(scene, 0, 0, windowSide / 2, windowSide, whiteColour);
    const Image result = composite(scene);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(countMismatches(scene, result), 0);
    for (int y : {0, 100, 511}) {
        for (int x : {0, 255, 256, 511}) EXPECT_EQ(grey(result, x, y), 255) << "(" << x << ", " << y << ")";
        for (int x : {1, 128, 254, 257, 400, 510}) EXPECT_EQ(grey(result, x, y), 0) << "(" << x << ", " << y << ")";
    }
}

// The same turned by a quarter: the vertical difference feeds the edge as the horizontal one does.
TEST_F(EdgesEffectTest, AHorizontalWhiteBlackBorderIsWhite) {
    Image scene = filledImage(windowSide, blackColour);
    paint(scene, 0, windowSide / 2, windowSide, windowSide, whiteColour);
    const Image result = composite(scene);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(countMismatches(scene, result), 0);
    for (int y : {0, 255, 256, 511}) EXPECT_EQ(grey(result, 300, y), 255) << "row " << y;
    for (int y : {1, 254, 257, 510}) EXPECT_EQ(grey(result, 300, y), 0) << "row " << y;
}

struct GreyCase {
    Rgb left, right;
    int summedDifference;  // in 8-bit steps
    int expectedGrey;      // 255 * min(1, 12 (2 d / 255)^2), rounded
};
std::ostream& operator<<(std::ostream& out, const GreyCase& c) { return out << "difference " << c.summedDifference; }

class EdgesGreyTest : public EdgesEffectTest, public ::testing::WithParamInterface<GreyCase> {};

// Two halves differing by d in summed colour: the border pixels show the grey of h = 2d, with no vertical
// difference, and so do the wrapped outer columns, where the difference has the opposite sign.
TEST_P(EdgesGreyTest, BorderGreyFollowsTheSquaredDifference) {
    const GreyCase c = GetParam();
    Image scene = filledImage(windowSide, c.right);
    paint(scene, 0, 0, windowSide / 2, windowSide, c.left);
    const Image result = composite(scene);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(countMismatches(scene, result), 0);
    for (int x : {0, 255, 256, 511}) EXPECT_NEAR(grey(result, x, 200), c.expectedGrey, 1) << "column " << x;
    EXPECT_EQ(grey(result, 100, 200), 0);
    EXPECT_EQ(grey(result, 400, 200), 0);
}

// 13 steps (0.051) give 0.1248, the grey 0.12 of a difference of 0.05; from 37 steps (0.145, beyond 0.1443)
// on the edge is white. Only the sum counts, not how it is split among the channels.
INSTANTIATE_TEST_SUITE_P(Differences, EdgesGreyTest,
                         ::testing::Values(GreyCase{{100, 100, 100}, {100, 100, 100}, 0, 0},
                                           GreyCase{{100, 100, 100}, {101, 100, 100}, 1, 0},
                                           GreyCase{{100, 100, 100}, {104, 104, 105}, 13, 32},
                                           GreyCase{{100, 100, 100}, {100, 100, 113}, 13, 32},
                                           GreyCase{{104, 104, 105}, {100, 100, 100}, -13, 32},
                                           GreyCase{{100, 100, 100}, {108, 108, 109}, 25, 118},
                                           GreyCase{{100, 100, 100}, {112, 112, 112}, 36, 244},
                                           GreyCase{{100, 100, 100}, {112, 112, 113}, 37, 255},
                                           GreyCase{{0, 0, 0}, {255, 255, 255}, 765, 255}));

// A picture with edges of every strength in both directions, drawn and mirrored: left and right, bottom and
// top enter only as differences, so the mirrored scene gives the mirrored edge image.
TEST_F(EdgesEffectTest, AMirroredSceneGivesTheMirroredEdgeImage) {
    Image scene = filledImage(windowSide, Rgb{30, 60, 90});
    uint32_t state = 2024;
    const auto next = [&state](uint32_t range) {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) % range;
    };
    for (int block = 0; block < 60; ++block) {
        const int x = static_cast<int>(next(windowSide - 40));
        const int y = static_cast<int>(next(windowSide - 40));
        const Rgb colour = {static_cast<uint8_t>(next(256)), static_cast<uint8_t>(next(256)),
                            static_cast<uint8_t>(next(256))};
        paint(scene, x, y, x + 4 + static_cast<int>(next(36)), y + 4 + static_cast<int>(next(36)), colour);
    }
    // A soft ramp for the grey levels between black and white.
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < windowSide; ++x) paint(scene, x, y, x + 1, y + 1, Rgb{uint8_t(x / 2), uint8_t(x / 4), 0});

    const Image edges = composite(scene);
    ASSERT_FALSE(edges.empty());
    EXPECT_EQ(countMismatches(scene, edges), 0);
    for (bool horizontally : {true, false}) {
        const Image mirroredScene = mirrored(scene, horizontally);
        const Image mirroredEdges = composite(mirroredScene);
        ASSERT_FALSE(mirroredEdges.empty());
        EXPECT_EQ(countMismatches(mirroredScene, mirroredEdges), 0);
        const Image expected = mirrored(edges, horizontally);
        int differing = 0;
        for (size_t i = 0; i < expected.size(); i += 4) differing += std::abs(expected[i] - mirroredEdges[i]) > 1;
        EXPECT_EQ(differing, 0) << (horizontally ? "left-right" : "bottom-top");
    }
}

// A black square on a white background: the square's outline is white, and the outer columns and rows,
// which are compared with the opposite border through the wrap, stay black.
TEST_F(EdgesEffectTest, TheWrappedBordersOfAWhiteBackgroundStayBlack) {
    Image scene = filledImage(windowSide, whiteColour);
    paint(scene, 200, 150, 300, 350, blackColour);
    const Image result = composite(scene);
    ASSERT_FALSE(result.empty());
    EXPECT_EQ(countMismatches(scene, result), 0);
    for (int i = 0; i < windowSide; i += 7) {
        EXPECT_EQ(grey(result, 0, i), 0) << "left column, row " << i;
        EXPECT_EQ(grey(result, windowSide - 1, i), 0) << "right column, row " << i;
        EXPECT_EQ(grey(result, i, 0), 0) << "bottom row, column " << i;
        EXPECT_EQ(grey(result, i, windowSide - 1), 0) << "top row, column " << i;
    }
    EXPECT_EQ(grey(result, 199, 250), 255);
    EXPECT_EQ(grey(result, 300, 250), 255);
    EXPECT_EQ(grey(result, 250, 149), 255);
    EXPECT_EQ(grey(result, 250, 350), 255);
    EXPECT_EQ(grey(result, 250, 250), 0);
}

// The composite leaves blending off and only units 0 and 1 textured, for the host's inset.
TEST_F(EdgesEffectTest, LeavesBlendingOffAndUnitsTwoAndThreeUntextured) {
    ASSERT_FALSE(composite(filledImage(windowSide, Rgb{10, 20, 30})).empty());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
        glExtensions.glActiveTextureARB(unit);
        EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D)) << "unit " << unit - GL_TEXTURE0_ARB;
    }
    glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
}

}  // namespace

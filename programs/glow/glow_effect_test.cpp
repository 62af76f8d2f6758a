// The glow's blur on the real driver: small synthetic glow sources in the 64 x 64 scene buffer, the effect's
// own two passes between the P-buffers, and both results read back and compared per pixel and channel with a
// CPU model of the passes. The model adds the seven taps in the effect's order into an 8-bit buffer, each
// blended tap rounded to the nearest step and the sum saturated, as the 8-bit P-buffers do; the unrounded
// formula, min(1, sum of w|i| times the taps), is checked within the rounding that those seven steps allow.

#include "postfx/host/effect_host.h"
#include "postfx/pbuffer/pbuffer.h"
#include "programs/glow/glow_effect.h"
#include "tests/support/effect_test_context.h"
#include "tests/support/test_display.h"
#include "tests/support/test_images.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

using testing_support::filledImage;
using testing_support::GlTestWindow;
using testing_support::readPixels;
using testing_support::Rgb;

namespace {

constexpr int blurSide = 64;
constexpr int channelCount = 4;
typedef std::vector<uint8_t> Image;  // blurSide x blurSide RGBA, bottom row first

// exp(-i/2) in single precision for the tap distances 0 to 3.
const float tapWeights[4] = {1.0f, 0.6065307f, 0.3678795f, 0.2231302f};

size_t at(int x, int y, int channel) {
    const int wx = (x % blurSide + blurSide) % blurSide;
    const int wy = (y % blurSide + blurSide) % blurSide;
    return (static_cast<size_t>(wy) * blurSide + wx) * channelCount + channel;
}

// One pass of the CPU model: the taps 0, +1, -1, +2, -2, +3, -3 of the repeating image, each weighted, rounded
// to an 8-bit step and added with saturation.
Image blurModel(const Image& source, bool horizontal) {
    Image target(source.size(), 0);
    const int order[] = {0, 1, -1, 2, -2, 3, -3};
    for (int y = 0; y < blurSide; ++y)
        for (int x = 0; x < blurSide; ++x)
            for (int c = 0; c < channelCount; ++c) {
                int sum = 0;
                for (int i : order) {
                    const uint8_t tap = horizontal ? source[at(x + i, y, c)] : source[at(x, y + i, c)];
                    sum += static_cast<int>(std::lround(tapWeights[std::abs(i)] * tap));
                    sum = std::min(sum, 255);
                }
                target[at(x, y, c)] = static_cast<uint8_t>(sum);
            }
    return target;
}

// The unrounded formula of one pass, in units of 8-bit steps.
std::vector<double> blurFormula(const std::vector<double>& source, bool horizontal) {
    std::vector<double> target(source.size(), 0.0);
    for (int y = 0; y < blurSide; ++y)
        for (int x = 0; x < blurSide; ++x)
            for (int c = 0; c < channelCount; ++c) {
                double sum = 0.0;
                for (int i = -3; i <= 3; ++i)
                    sum += tapWeights[std::abs(i)] * (horizontal ? source[at(x + i, y, c)] : source[at(x, y + i, c)]);
                target[at(x, y, c)] = std::min(sum, 255.0);
            }
    return target;
}

// Counts the samples of `actual` farther than `tolerance` steps from `expected`, reporting the first few.
template <typename Expected>
int countMismatches(const Image& actual, const Expected& expected, double tolerance, const char* what) {
    int mismatches = 0;
    for (int y = 0; y < blurSide; ++y)
        for (int x = 0; x < blurSide; ++x)
            for (int c = 0; c < channelCount; ++c) {
                const double want = static_cast<double>(expected[at(x, y, c)]);
                const double got = actual[at(x, y, c)];
                if (std::fabs(got - want) > tolerance && ++mismatches <= 5)
                    ADD_FAILURE() << what << " at (" << x << ", " << y << ") channel " << c << ": " << got
                                  << ", expected " << want << " within " << tolerance;
            }
    return mismatches;
}

// Half a step of rounding per blended tap: seven in the first pass, and in the second pass seven more plus
// the first pass's error carried through the seven weights (3.3951 in all).
constexpr double firstPassRounding = 7 * 0.5;
constexpr double bothPassesRounding = 7 * 0.5 + 3.3951 * firstPassRounding;

// Both passes against the CPU model of the driver's arithmetic, each within one step: the horizontal result
// against the model of the source, the glow image against the model of the modelled horizontal result. The
// model is llvmpipe's (a rounding per tap); other drivers are held to the formula within its roundings.
void expectPassesAsModelled(const Image& source, const Image& horizontal, const Image& glow) {
    if (!testing_support::rendererIsLlvmpipe()) return;
    const Image modelH = blurModel(source, true);
    EXPECT_EQ(countMismatches(horizontal, modelH, 1.0, "horizontal"), 0);
    EXPECT_EQ(countMismatches(glow, blurModel(modelH, false), 1.0, "glow"), 0);
}

class GlowEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useEffectProgram(glowEffect);
        window = testing_support::openEffectWindow(blurSide);
        if (window == nullptr || !window->ok()) return;
        testing_support::createEffectBuffers(*window);
        // The work buffer's context as the host's start-up leaves it: the passes rely on it.
        if (workBuffer->makeCurrent()) {
            glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
            glDisable(GL_DEPTH_TEST);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
            glEnable(GL_TEXTURE_2D);
        }
        window->makeCurrent();
    }

    static void TearDownTestSuite() { testing_support::closeEffectWindow(window); }

    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NO_FATAL_FAILURE(testing_support::assertEffectBuffersReady(window));
    }

    // Runs the effect's passes on `source`: the horizontal result from the work buffer, the glow image from
    // the scene buffer. The source goes in with a plain copy: after a first blur the scene buffer's context has
    // additive blending and texturing on, which must not touch the pixels.
    static void blur(const Image& source, Image& horizontal, Image& glow) {
        ASSERT_TRUE(testing_support::drawIntoSceneBuffer(source)) << "the glow source did not reach the scene buffer";
        glowEffect.runPasses();
        ASSERT_EQ(wglGetCurrentContext(), sceneBuffer->renderContext) << "the passes end in the scene buffer";
        ASSERT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        glow = readPixels(0, 0, blurSide, blurSide);
        ASSERT_TRUE(workBuffer->makeCurrent());
        horizontal = readPixels(0, 0, blurSide, blurSide);
        window->makeCurrent();
    }

    static GlTestWindow* window;
};

GlTestWindow* GlowEffectTest::window = nullptr;

std::vector<double> asSteps(const Image& image) { return std::vector<double>(image.begin(), image.end()); }

struct LitTexel {
    int x, y;
};
std::ostream& operator<<(std::ostream& out, const LitTexel& lit) { return out << "(" << lit.x << ", " << lit.y << ")"; }

class GlowImpulseTest : public GlowEffectTest, public ::testing::WithParamInterface<LitTexel> {};

// One lit texel spreads as the product of the weights of its two distances, 1 at the centre and 0.3679 one
// texel away diagonally, and nowhere beyond three texels, wrapping around the borders.
TEST_P(GlowImpulseTest, SpreadsAsTheProductOfTheWeights) {
    const LitTexel lit = GetParam();
    const uint8_t value[channelCount] = {200, 120, 255, 55};  // each channel on its own
    Image source(static_cast<size_t>(blurSide) * blurSide * channelCount, 0);
    for (int c = 0; c < channelCount; ++c) source[at(lit.x, lit.y, c)] = value[c];
    Image horizontal, glow;
    blur(source, horizontal, glow);
    if (HasFatalFailure()) return;

    expectPassesAsModelled(source, horizontal, glow);

    // The formula: w|i| w|j| v at (x + i, y + j), within the two roundings of one tap in each pass.
    for (int j = -5; j <= 5; ++j)
        for (int i = -5; i <= 5; ++i)
            for (int c = 0; c < channelCount; ++c) {
                const bool reached = std::abs(i) <= 3 && std::abs(j) <= 3;
                const double want = reached ? tapWeights[std::abs(i)] * tapWeights[std::abs(j)] * value[c] : 0.0;
                EXPECT_NEAR(glow[at(lit.x + i, lit.y + j, c)], want, reached ? 1.5 : 0.0)
                    << "offset (" << i << ", " << j << ") channel " << c;
            }
    EXPECT_EQ(glow[at(lit.x, lit.y, 0)], 200);
    EXPECT_NEAR(glow[at(lit.x + 1, lit.y + 1, 0)], 0.3679 * 200, 1.0);
    EXPECT_NEAR(glow[at(lit.x - 1, lit.y + 1, 0)], 0.3679 * 200, 1.0);
}

INSTANTIATE_TEST_SUITE_P(Positions, GlowImpulseTest,
                         ::testing::Values(LitTexel{30, 20}, LitTexel{0, 0}, LitTexel{63, 63}, LitTexel{0, 40},
                                           LitTexel{33, 63}, LitTexel{2, 61}));

// The wrap-around spelled out: a texel lit in column 0 and row 0 reaches columns and rows 61 to 63.
TEST_F(GlowEffectTest, ATexelInColumnAndRowZeroReachesTheOppositeBorders) {
    const uint8_t white[channelCount] = {255, 255, 255, 255};
    Image source(static_cast<size_t>(blurSide) * blurSide * channelCount, 0);
    for (int c = 0; c < channelCount; ++c) source[at(0, 0, c)] = white[c];
    Image horizontal, glow;
    blur(source, horizontal, glow);
    if (HasFatalFailure()) return;
    for (int far : {61, 62, 63}) {
        EXPECT_GT(horizontal[at(far, 0, 0)], 0) << "column " << far << " after the horizontal pass";
        EXPECT_EQ(horizontal[at(0, far, 0)], 0) << "row " << far << " after the horizontal pass";
        EXPECT_GT(glow[at(far, 0, 0)], 0) << "column " << far;
        EXPECT_GT(glow[at(0, far, 0)], 0) << "row " << far;
        EXPECT_GT(glow[at(far, far, 0)], 0) << "corner " << far;
    }
    EXPECT_EQ(glow[at(60, 0, 0)], 0);
    EXPECT_EQ(glow[at(0, 60, 0)], 0);
    EXPECT_EQ(glow[at(4, 0, 0)], 0);
    EXPECT_EQ(glow[at(0, 4, 0)], 0);
    EXPECT_NEAR(glow[at(61, 0, 0)], 255 * tapWeights[3], 1.0);
    EXPECT_NEAR(glow[at(0, 61, 0)], 255 * tapWeights[3], 1.0);
}

class GlowFlatTest : public GlowEffectTest, public ::testing::WithParamInterface<int> {};

// A flat source of value v becomes min(1, 3.3951 v) after the horizontal pass and min(1, 11.526 v) after
// both, everywhere.
TEST_P(GlowFlatTest, BrightensBy3_3951PerPassAndSaturates) {
    const int v = GetParam();
    const uint8_t level = static_cast<uint8_t>(v);
    const Image source = filledImage(blurSide, Rgb{level, level, static_cast<uint8_t>(v / 2)}, level);
    Image horizontal, glow;
    blur(source, horizontal, glow);
    if (HasFatalFailure()) return;

    expectPassesAsModelled(source, horizontal, glow);

    const std::vector<double> formulaH = blurFormula(asSteps(source), true);
    const std::vector<double> formulaG = blurFormula(formulaH, false);
    EXPECT_NEAR(formulaH[at(0, 0, 0)], std::min(255.0, 3.3951 * v), 0.01 * v);
    EXPECT_NEAR(formulaG[at(0, 0, 0)], std::min(255.0, 11.526 * v), 0.01 * v);
    EXPECT_EQ(countMismatches(horizontal, formulaH, firstPassRounding, "horizontal formula"), 0);
    EXPECT_EQ(countMismatches(glow, formulaG, bothPassesRounding, "glow formula"), 0);
}

INSTANTIATE_TEST_SUITE_P(Values, GlowFlatTest, ::testing::Values(0, 1, 8, 20, 22, 55, 75, 76, 255));

// A glow source with structure everywhere: every texel its own random value per channel.
TEST_F(GlowEffectTest, EveryPixelIsTheWeightedSumOfItsSevenNeighboursInEachPass) {
    Image source(static_cast<size_t>(blurSide) * blurSide * channelCount);
    uint32_t state = 12345;
    for (uint8_t& byte : source) {
        state = state * 1664525u + 1013904223u;
        byte = static_cast<uint8_t>((state >> 24) / 6);  // 0 to 42: the sums stay mostly below saturation
    }
    Image horizontal, glow;
    blur(source, horizontal, glow);
    if (HasFatalFailure()) return;
    expectPassesAsModelled(source, horizontal, glow);
    const std::vector<double> formulaH = blurFormula(asSteps(source), true);
    EXPECT_EQ(countMismatches(horizontal, formulaH, firstPassRounding, "horizontal formula"), 0);
    EXPECT_EQ(countMismatches(glow, blurFormula(formulaH, false), bothPassesRounding, "glow formula"), 0);
}

// The passes leave the scene buffer's context as the next frame finds it: clear colour black and additive
// blending with texturing on; the work buffer's context keeps its start-up settings.
TEST_F(GlowEffectTest, PassesLeaveTheContextsAsTheNextFrameFindsThem) {
    Image horizontal, glow;
    blur(filledImage(blurSide, Rgb{10, 10, 10}, 10), horizontal, glow);
    if (HasFatalFailure()) return;

    ASSERT_TRUE(sceneBuffer->makeCurrent());
    GLfloat clear[4] = {1, 1, 1, 1};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(clear[0] + clear[1] + clear[2] + clear[3], 0.0f);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    GLint source = 0, destination = 0;
    glGetIntegerv(GL_BLEND_SRC, &source);
    glGetIntegerv(GL_BLEND_DST, &destination);
    EXPECT_EQ(source, GL_ONE);
    EXPECT_EQ(destination, GL_ONE);

    ASSERT_TRUE(workBuffer->makeCurrent());
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_FALSE(glIsEnabled(GL_LIGHTING));
    window->makeCurrent();

    // A second frame on another source is not disturbed by what the first left.
    const Image other = filledImage(blurSide, Rgb{40, 0, 90}, 200);
    blur(other, horizontal, glow);
    if (HasFatalFailure()) return;
    expectPassesAsModelled(other, horizontal, glow);
}

}  // namespace

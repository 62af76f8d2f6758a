// The noise-threshold effect on the real driver: synthetic scene images in the 512 x 512 scene buffer, the
// effect's composite into a 512 x 512 window, so that scene and noise texel k land on window pixel k, and
// every pixel compared with the rule: white where the combiners' alpha L + n - 0.5 passes the alpha test
// against 0.5, else the window's background. The noise is the effect's own texture, read back from the
// window's context.
//
// The alpha test compares in the 8-bit colour buffer's fixed point, as OpenGL's fixed-function test does: the
// fragment's alpha rounded to a step against the reference 0.5 rounded to step 128. So a fragment passes when
// 255 (L + n - 0.5) reaches 128.5, that is 255 (L + n) >= 256, one noise step above the unrounded L + n > 1.

#include "postfx/host/effect_host.h"
#include "programs/dither/dither_effect.h"
#include "programs/dither/noise_texture.h"
#include "tests/support/effect_test_context.h"
#include "tests/support/test_display.h"
#include "tests/support/test_images.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <ostream>
#include <vector>

using testing_support::filledImage;
using testing_support::GlTestWindow;
using testing_support::Rgb;

namespace {

constexpr int windowSide = 512;
constexpr int texelCount = windowSide * windowSide;
typedef std::vector<uint8_t> Image;  // windowSide x windowSide RGBA, bottom row first

// 100 * 255 * (L + n), exact in integers for 8-bit inputs.
long thresholdSum(Rgb colour, int level) { return 30L * colour.r + 59L * colour.g + 11L * colour.b + 100L * level; }
// The unrounded rule, L + n > 1.
bool whiteUnrounded(Rgb colour, int level) { return thresholdSum(colour, level) > 25500; }
// The rule after the 8-bit alpha test: round(255 (L + n - 0.5)) > 128. At a sum of exactly 25600 the alpha
// lies half-way between two steps and the driver's rounding decides.
bool whiteAfterAlphaTest(Rgb colour, int level) { return thresholdSum(colour, level) > 25600; }
bool onRoundingTie(Rgb colour, int level) { return thresholdSum(colour, level) == 25600; }
// llvmpipe rounds the alpha to 8 bits before the test; a driver that tests the unrounded value (softpipe,
// zink over lavapipe) decides the sums between the two rules the other way, and a sum of exactly 1 by its
// float rounding of the weights. Elsewhere than on llvmpipe such a pixel may be either white or the
// background; every other pixel is held to both rules alike.
bool eitherRounding(Rgb colour, int level) {
    const int sum = thresholdSum(colour, level);
    return sum >= 25500 && sum <= 25600 && !testing_support::rendererIsLlvmpipe();
}

bool isWhite(const Image& window, int k) {
    return window[4 * k] == 255 && window[4 * k + 1] == 255 && window[4 * k + 2] == 255;
}
// The shell's clear colour (0.2, 0.2, 0.3), within one step.
bool isBackground(const Image& window, int k) {
    return std::abs(window[4 * k] - 51) <= 1 && std::abs(window[4 * k + 1] - 51) <= 1 &&
           std::abs(window[4 * k + 2] - 77) <= 1;
}

class DitherEffectTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        useEffectProgram(ditherEffect);
        window = testing_support::openEffectWindow(windowSide);
        if (window == nullptr || !window->ok()) return;
        testing_support::setShellBackgroundAndDepthFunction();
        // The host's insertion point R: the process's first noise texture, in the window's context.
        ditherEffect.buildResources();
        noiseLevels.assign(texelCount, 0);
        Image texels(static_cast<size_t>(texelCount) * 4);
        noiseTexture->bind();
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glGetTexImage(GL_TEXTURE_2D, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        noiseIsGrey = true;
        for (int k = 0; k < texelCount; ++k) {
            noiseLevels[k] = texels[4 * k + 2];
            noiseIsGrey = noiseIsGrey && texels[4 * k] == texels[4 * k + 2] && texels[4 * k + 1] == texels[4 * k + 2] &&
                          texels[4 * k + 3] == texels[4 * k + 2];
        }
        testing_support::createEffectBuffers(*window);
        window->makeCurrent();
    }

    static void TearDownTestSuite() { testing_support::closeEffectWindow(window); }

    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_NO_FATAL_FAILURE(testing_support::assertCombinerCompositeReady(window, 2));
    }

    // Puts `scene` into the scene buffer with a plain copy, then runs the frame's window steps: clear, camera
    // and the effect's composite. Returns the window's pixels.
    static Image composite(const Image& scene) {
        return testing_support::compositeScene(*window, scene, ditherEffect.composite);
    }

    static GlTestWindow* window;
    static std::vector<int> noiseLevels;  // texel k of the noise texture, row by row from the bottom
    static bool noiseIsGrey;
};

GlTestWindow* DitherEffectTest::window = nullptr;
std::vector<int> DitherEffectTest::noiseLevels;
bool DitherEffectTest::noiseIsGrey = false;

TEST_F(DitherEffectTest, TheFirstNoiseTextureIsGreyFrom16To255Starting57And51And206) {
    EXPECT_TRUE(noiseIsGrey);
    EXPECT_EQ(noiseLevels[0], 57);
    EXPECT_EQ(noiseLevels[1], 51);
    EXPECT_EQ(noiseLevels[2], 206);
    int below16 = 0;
    for (int level : noiseLevels) below16 += level < 16;
    EXPECT_EQ(below16, 0);
}

struct ThresholdCase {
    const char* name;
    Rgb colour;
    int firstWhiteLevel;           // white exactly where the noise level is at least this (256: never)
    int firstUnroundedWhiteLevel;  // the same for L + n > 1 without the alpha test's rounding
};
std::ostream& operator<<(std::ostream& out, const ThresholdCase& c) { return out << c.name; }

class DitherThresholdTest : public DitherEffectTest, public ::testing::WithParamInterface<ThresholdCase> {};

// A scene of one colour: each pixel is white exactly where its noise texel's level reaches the colour's
// threshold, and shows the background everywhere else.
TEST_P(DitherThresholdTest, WhiteExactlyWhereLuminancePlusNoisePassesTheAlphaTest) {
    const ThresholdCase c = GetParam();
    const Image result = composite(filledImage(windowSide, c.colour));
    ASSERT_FALSE(result.empty());
    int mismatches = 0;
    int levelsOf255 = 0;
    for (int k = 0; k < texelCount; ++k) {
        const int level = noiseLevels[k];
        ASSERT_EQ(level >= c.firstWhiteLevel, whiteAfterAlphaTest(c.colour, level)) << "the table's threshold";
        ASSERT_EQ(level >= c.firstUnroundedWhiteLevel, whiteUnrounded(c.colour, level)) << "the table's threshold";
        const bool expectWhite = level >= c.firstWhiteLevel;
        const bool ok = expectWhite ? isWhite(result, k) : isBackground(result, k);
        if (!ok && eitherRounding(c.colour, level) && (isWhite(result, k) || isBackground(result, k))) continue;
        if (!ok && ++mismatches <= 5)
            ADD_FAILURE() << "pixel (" << k % windowSide << ", " << k / windowSide << ") at noise level " << level
                          << ": " << int(result[4 * k]) << " " << int(result[4 * k + 1]) << " "
                          << int(result[4 * k + 2]) << (expectWhite ? ", expected white" : ", expected the background");
        levelsOf255 += level == 255;
    }
    EXPECT_EQ(mismatches, 0);
    if (c.firstWhiteLevel > 255) {
        EXPECT_GT(levelsOf255, texelCount / 20) << "black must meet level 255 often";
    }
}

// Luminance 0 is never white, not even at noise level 255 (0 + 1 is not greater than 1); luminance 1 always
// is, since every level is at least 16. Luminance 0.5 comes from (130, 128, 118): 0.3 * 130 + 0.59 * 128 +
// 0.11 * 118 = 127.5 steps, white above level 127.5 unrounded and above 128.5 after the alpha test. Pure red,
// green and blue show the three luminance weights.
INSTANTIATE_TEST_SUITE_P(
    Luminances, DitherThresholdTest,
    ::testing::Values(ThresholdCase{"black", {0, 0, 0}, 256, 256}, ThresholdCase{"white", {255, 255, 255}, 16, 16},
                      ThresholdCase{"half", {130, 128, 118}, 129, 128}, ThresholdCase{"red", {255, 0, 0}, 180, 179},
                      ThresholdCase{"green", {0, 255, 0}, 106, 105}, ThresholdCase{"blue", {0, 0, 255}, 228, 227}),
    [](const ::testing::TestParamInfo<ThresholdCase>& info) { return info.param.name; });

// Every pixel on its own: a scene of random colours, each pixel decided by its own scene and noise texel.
// Pixels on the alpha test's rounding tie are left out.
TEST_F(DitherEffectTest, EachPixelFollowsItsOwnSceneAndNoiseTexel) {
    Image scene(static_cast<size_t>(texelCount) * 4);
    uint32_t state = 77;
    for (size_t i = 0; i < scene.size(); ++i) {
        state = state * 1664525u + 1013904223u;
        scene[i] = i % 4 == 3 ? 255 : static_cast<uint8_t>(state >> 24);
    }
    const Image result = composite(scene);
    ASSERT_FALSE(result.empty());
    int mismatches = 0;
    int ties = 0;
    for (int k = 0; k < texelCount; ++k) {
        const Rgb colour = {scene[4 * k], scene[4 * k + 1], scene[4 * k + 2]};
        if (onRoundingTie(colour, noiseLevels[k])) {
            ++ties;
            continue;
        }
        const bool expectWhite = whiteAfterAlphaTest(colour, noiseLevels[k]);
        const bool ok = expectWhite ? isWhite(result, k) : isBackground(result, k);
        if (!ok && eitherRounding(colour, noiseLevels[k]) && (isWhite(result, k) || isBackground(result, k))) continue;
        if (!ok && ++mismatches <= 5)
            ADD_FAILURE() << "pixel (" << k % windowSide << ", " << k / windowSide << ") colour " << int(colour.r)
                          << " " << int(colour.g) << " " << int(colour.b) << " at noise level " << noiseLevels[k];
    }
    EXPECT_EQ(mismatches, 0);
    EXPECT_LT(ties, texelCount / 100);
}

// The composite leaves blending and the alpha test off for the host's inset.
TEST_F(DitherEffectTest, LeavesBlendingAndTheAlphaTestOff) {
    ASSERT_FALSE(composite(filledImage(windowSide, Rgb{40, 50, 60})).empty());
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    EXPECT_FALSE(glIsEnabled(GL_ALPHA_TEST));
}

}  // namespace

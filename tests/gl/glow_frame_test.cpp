// glow's own frame on the real start-up and driver, with the real bunny and floor, step by step through the
// host's frame steps at a held tick count: the silhouette pass in the 64 x 64 scene buffer (the bunny's outline
// cut out of the darkened floor, on white in the first frame and on black afterwards) and the additive
// composite of the glow image over the lit bunny in the window, each against a CPU reference made from
// reference renders of the same geometry.

#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "programs/glow/glow_effect.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/shell_state.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

using testing_support::readPixels;

namespace {

constexpr int side = 64;  // glow's buffers
constexpr DWORD heldTicks = 4000;
typedef std::vector<uint8_t> Pixels;  // RGBA, bottom row first

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

const uint8_t* pixel(const Pixels& image, int width, int x, int y) { return &image[(size_t(y) * width + x) * 4]; }

class GlowFrameTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        ASSERT_TRUE(scratch.create("vantry_glow_frame"));
        std::error_code error;
        std::filesystem::copy(VANTRY_TEST_DATA_DIR, scratch.path() / "data", std::filesystem::copy_options::recursive,
                              error);
        ASSERT_FALSE(error) << "copying the built data: " << error.message();
        ASSERT_TRUE(scratch.enter());
        useEffectProgram(glowEffect);
        testing_support::startShellTest(answerOk);
        platform::holdTickCount(heldTicks);
        ASSERT_TRUE(openAppWindow("Vantry Post-Processing Effects", 640, 480, 32, false));
    }
    void TearDown() override {
        platform::releaseTickCount();
        testing_support::endShellTest();
    }

    // The silhouette pass of a frame, run as the frame runs it; returns the scene buffer's image.
    static Pixels silhouette() {
        runFrameStep(FrameStep::animateLight);
        runFrameStep(FrameStep::sceneSetup);
        runFrameStep(FrameStep::sceneContent);
        return readPixels(0, 0, side, side);
    }

    // The reference renders, in the scene buffer's context with the frame's camera and light, on a clear of
    // `background`; the context's clear colour, blending, depth function and current colour are put back.
    struct References {
        Pixels floorLit;      // the floor alone at full colour over the background
        Pixels floorCover;    // black where the floor is, the background elsewhere
        Pixels bunnyInFront;  // white where the bunny is in front of the floor (or in front of nothing)
    };
    static References referenceRenders(const GLfloat background[4]) {
        GLfloat clear[4];
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
        const GLboolean blending = glIsEnabled(GL_BLEND);
        GLfloat colour[4];
        glGetFloatv(GL_CURRENT_COLOR, colour);
        References references;
        glDisable(GL_BLEND);
        glDisable(GL_LIGHTING);
        glClearColor(background[0], background[1], background[2], background[3]);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4ub(255, 255, 255, 255);
        drawFloor();
        references.floorLit = readPixels(0, 0, side, side);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColor4ub(0, 0, 0, 0);
        drawFloor();
        references.floorCover = readPixels(0, 0, side, side);
        // The pass lets the floor through where it is nearer than the bunny (GL_LESS); its complement is the
        // bunny drawn after the floor with GL_LEQUAL.
        glClearColor(0, 0, 0, 0);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawFloor();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glDepthFunc(GL_LEQUAL);
        glColor4ub(255, 255, 255, 255);
        drawBunny();
        glDepthFunc(GL_LESS);
        references.bunnyInFront = readPixels(0, 0, side, side);
        glClearColor(clear[0], clear[1], clear[2], clear[3]);
        if (blending) glEnable(GL_BLEND);
        glColor4fv(colour);
        return references;
    }

    // What the silhouette pass must leave, per pixel and channel: the background where the bunny hides the
    // floor or there is no floor, the floor's colour times 55/255 elsewhere (alpha 55/255 of the RGB floor).
    static int countSilhouetteMismatches(const Pixels& actual, const References& references,
                                         const uint8_t background[4], int* bunnyPixels, int* floorPixels) {
        int mismatches = 0;
        *bunnyPixels = *floorPixels = 0;
        for (int y = 0; y < side; ++y)
            for (int x = 0; x < side; ++x) {
                const bool bunny = pixel(references.bunnyInFront, side, x, y)[0] > 127;
                const uint8_t* cover = pixel(references.floorCover, side, x, y);
                const bool floor = !bunny && cover[0] == 0 && cover[1] == 0 && cover[2] == 0 &&
                                   !(background[0] == 0 && background[1] == 0 && background[2] == 0);
                *bunnyPixels += bunny && cover[0] == 0 ? 1 : 0;
                *floorPixels += floor ? 1 : 0;
                const uint8_t* lit = pixel(references.floorLit, side, x, y);
                const uint8_t* got = pixel(actual, side, x, y);
                for (int c = 0; c < 4; ++c) {
                    const double want = floor ? (c < 3 ? lit[c] * 55.0 / 255.0 : 55.0) : background[c];
                    if (std::fabs(got[c] - want) <= 1.0) continue;
                    if (++mismatches <= 4)
                        ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << " is " << int(got[c])
                                      << ", expected " << want << (floor ? " (darkened floor)" : " (background)");
                }
            }
        return mismatches;
    }

    testing_support::ScratchFolder scratch;
};

TEST_F(GlowFrameTest, FirstSilhouetteCutsTheBunnyOutOfTheDarkenedFloorOnWhite) {
    const Pixels first = silhouette();
    const GLfloat white[4] = {1, 1, 1, 1};
    const References references = referenceRenders(white);
    const uint8_t background[4] = {255, 255, 255, 255};
    int bunny = 0, floor = 0;
    EXPECT_EQ(0, countSilhouetteMismatches(first, references, background, &bunny, &floor));
    // The view shows both: the bunny's outline over the floor, and floor around it.
    EXPECT_GT(bunny, 100) << "bunny pixels in front of the floor";
    EXPECT_GT(floor, 1000) << "floor pixels";
}

TEST_F(GlowFrameTest, LaterSilhouettesCutTheBunnyOutOnBlack) {
    renderFrame();  // the first frame's vertical pass makes the scene buffer's clear colour black
    ASSERT_TRUE(platform::recordedMessageBoxes().empty());
    const Pixels later = silhouette();
    GLfloat clear[4];
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_EQ(0.0f, clear[0] + clear[1] + clear[2] + clear[3]);
    // Over black the floor cover cannot be told from the background: the white reference tells it, and the
    // floor drawn with the pass's additive blending over black equals the plain floor.
    const GLfloat white[4] = {1, 1, 1, 1};
    const References references = referenceRenders(white);
    int mismatches = 0;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            const bool bunny = pixel(references.bunnyInFront, side, x, y)[0] > 127;
            const uint8_t* cover = pixel(references.floorCover, side, x, y);
            const bool floor = !bunny && cover[0] == 0 && cover[1] == 0 && cover[2] == 0;
            const uint8_t* lit = pixel(references.floorLit, side, x, y);
            const uint8_t* got = pixel(later, side, x, y);
            for (int c = 0; c < 4; ++c) {
                const double want = floor ? (c < 3 ? lit[c] * 55.0 / 255.0 : 55.0) : 0.0;
                if (std::fabs(got[c] - want) <= 1.0) continue;
                if (++mismatches <= 4)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << ") channel " << c << " is " << int(got[c])
                                  << ", expected " << want;
            }
        }
    EXPECT_EQ(0, mismatches);
}

// The composite adds the 64 x 64 glow image, stretched over the window with linear filtering and unscaled,
// to the background and the lit bunny: the window with the glow minus the window with a black glow image
// is the glow image as bilinear sampling stretches it, saturated.
TEST_F(GlowFrameTest, CompositeAddsTheStretchedGlowOverTheLitBunny) {
    renderFrame();
    const auto windowWithGlowImage = [](const Pixels* replacement) {
        runFrameStep(FrameStep::animateLight);
        runFrameStep(FrameStep::sceneSetup);
        runFrameStep(FrameStep::sceneContent);
        runFrameStep(FrameStep::passes);
        Pixels glow = readPixels(0, 0, side, side);
        if (replacement != nullptr) {
            // A black glow image: the scene buffer cleared after the passes.
            glClearColor(0, 0, 0, 0);
            glClear(GL_COLOR_BUFFER_BIT);
            glow = *replacement;
        }
        runFrameStep(FrameStep::toWindow);
        runFrameStep(FrameStep::windowSetup);
        runFrameStep(FrameStep::composite);
        return std::make_pair(glow, readPixels(0, 0, appWindow.width, appWindow.height));
    };
    // References, not a structured binding: the lambda below reads the glow image, and C++17 lets no lambda
    // capture a binding.
    const auto glowAndWindow = windowWithGlowImage(nullptr);
    const Pixels& glow = glowAndWindow.first;
    const Pixels& withGlow = glowAndWindow.second;
    const Pixels black(glow.size(), 0);
    const Pixels withoutGlow = windowWithGlowImage(&black).second;
    ASSERT_TRUE(platform::recordedMessageBoxes().empty());

    const int width = appWindow.width, height = appWindow.height;
    int glowing = 0, lit = 0, mismatches = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // Texel space of the stretched image: pixel centres, texel centres at half steps, repeat wrap.
            const double u = (x + 0.5) * side / width - 0.5, v = (y + 0.5) * side / height - 0.5;
            const int x0 = static_cast<int>(std::floor(u)), y0 = static_cast<int>(std::floor(v));
            const double fx = u - x0, fy = v - y0;
            const auto texel = [&](int tx, int ty, int c) {
                return double(pixel(glow, side, (tx % side + side) % side, (ty % side + side) % side)[c]);
            };
            const uint8_t* base = pixel(withoutGlow, width, x, y);
            const uint8_t* got = pixel(withGlow, width, x, y);
            lit += base[0] != 51 || base[1] != 51 ? 1 : 0;
            for (int c = 0; c < 3; ++c) {
                const double sampled = (1 - fy) * ((1 - fx) * texel(x0, y0, c) + fx * texel(x0 + 1, y0, c)) +
                                       fy * ((1 - fx) * texel(x0, y0 + 1, c) + fx * texel(x0 + 1, y0 + 1, c));
                const double want = std::min(255.0, base[c] + sampled);
                glowing += c == 0 && sampled >= 8 ? 1 : 0;
                if (std::fabs(got[c] - want) <= 2.0) continue;
                if (++mismatches <= 4)
                    ADD_FAILURE() << "window pixel (" << x << ", " << y << ") channel " << c << " is " << int(got[c])
                                  << ", expected " << want << " (" << int(base[c]) << " plus the glow " << sampled
                                  << ")";
            }
        }
    EXPECT_EQ(0, mismatches);
    EXPECT_GT(lit, 5000) << "pixels of the lit bunny";
    EXPECT_GT(glowing, 20000) << "pixels with a visible glow";
}

}  // namespace

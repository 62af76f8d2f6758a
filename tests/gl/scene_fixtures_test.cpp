// The scene fixtures on the real driver: light and camera at fixed tick counts, the state drawBunny and
// drawFloor leave, and where the inset and the help overlay land in the window.

#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "tests/support/message_boxes.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

using testing_support::GlTestWindow;
using testing_support::readPixels;

namespace {

// Each test puts the shared globals into a known state, calls a fixture function and compares what
// it leaves in those globals, in GL state or in the window's pixels with values worked out
// independently. SceneFixturesTest lends the handles of a GlTestWindow to appWindow through
// open(), which must come before any test step that uses GL. Time comes from a held tick count, so
// animated results are repeatable. TearDown undoes the globals and hooks, because they would
// otherwise carry over into the next test.
int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

class SceneFixturesTest : public ::testing::Test {
protected:
    void open(int width, int height) {
        window = std::make_unique<GlTestWindow>(width, height);
        ASSERT_TRUE(window->ok());
        appWindow.width = width;
        appWindow.height = height;
        appWindow.deviceContext = window->deviceContext;
        appWindow.renderContext = window->context;
        discoverExtensions();
    }
    void SetUp() override {
        REQUIRE_DISPLAY();
        platform::answerMessageBoxes(answerOk);
    }
    void TearDown() override {
        platform::releaseTickCount();
        platform::answerMessageBoxes(testing_support::refuseMessageBox);
        platform::clearRecordedMessageBoxes();
        window.reset();
        appWindow = AppWindow{};
        appWindow.active = TRUE;
    }

    // The bounding box of the pixels that are not black, and how many there are.
    struct Box {
        int left = 1 << 30, right = -1, bottom = 1 << 30, top = -1;
        int lit = 0;
    };
    static Box litBox(int width, int height) {
        const auto pixels = readPixels(0, 0, width, height);
        Box box;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const uint8_t* p = &pixels[(static_cast<size_t>(y) * width + x) * 4];
                if (p[0] == 0 && p[1] == 0 && p[2] == 0) continue;
                ++box.lit;
                box.left = std::min(box.left, x);
                box.right = std::max(box.right, x);
                box.bottom = std::min(box.bottom, y);
                box.top = std::max(box.top, y);
            }
        return box;
    }

    std::unique_ptr<GlTestWindow> window;
};

TEST_F(SceneFixturesTest, LightFollowsTheTickCount) {
    // 4000000000 does not fit a signed 32-bit integer, so a signed conversion of the tick count
    // would show up as a wrong angle.
    struct Case {
        DWORD ticks;
    } cases[] = {{0}, {1000}, {18000}, {4000000000u}};
    for (const Case& c : cases) {
        platform::holdTickCount(c.ticks);
        animateLight();
        const double a = c.ticks * 0.001;
        EXPECT_EQ(lightPosition[0], static_cast<float>(2.0 * std::cos(a))) << c.ticks;
        EXPECT_EQ(lightPosition[1], static_cast<float>(3.0 + std::sin(0.123 * a))) << c.ticks;
        EXPECT_EQ(lightPosition[2], static_cast<float>(2.0 * std::sin(a))) << c.ticks;
        EXPECT_EQ(lightPosition[3], 1.0f);
        // The negated position makes the spot point from the light to the origin.
        for (int i = 0; i < 3; ++i) EXPECT_EQ(spotDirection[i], -lightPosition[i]);
        EXPECT_EQ(spotDirection[3], 1.0f);
    }
    // Plain numbers as a check that does not depend on the formula above: cos 0 = 1 gives x = 2,
    // sin 0 = 0 gives y = 3 and z = 0.
    platform::holdTickCount(0);
    animateLight();
    EXPECT_FLOAT_EQ(lightPosition[0], 2.0f);
    EXPECT_FLOAT_EQ(lightPosition[1], 3.0f);
    EXPECT_FLOAT_EQ(lightPosition[2], 0.0f);
}

TEST_F(SceneFixturesTest, CameraTurnsAtTheWindowsAspectRatio) {
    open(64, 64);
    appWindow.width = 640;  // a square buffer still gets the window's 4 : 3
    appWindow.height = 480;
    // The turn is 20 degrees per 1000 ticks, so 18000 ticks complete a circle and must give the
    // matrix of tick 0 again.
    const struct {
        DWORD ticks;
        double turn;  // degrees about y
    } cases[] = {{0, 0.0}, {1000, 20.0}, {18000, 360.0}};
    for (const auto& c : cases) {
        platform::holdTickCount(c.ticks);
        setupCamera();
        const testing_support::MatrixState matrices = testing_support::readMatrices();
        EXPECT_EQ(matrices.mode, GL_MODELVIEW);
        const GLfloat* modelview = matrices.modelview;
        const GLfloat* projection = matrices.projection;
        // translate(0, 0, -4) . rotate(30 about x) . rotate(turn about y), column-major.
        const double x = 30.0 * M_PI / 180.0, y = c.turn * M_PI / 180.0;
        const double expected[16] = {
            std::cos(y), std::sin(x) * std::sin(y),  -std::cos(x) * std::sin(y), 0, 0, std::cos(x), std::sin(x), 0,
            std::sin(y), -std::sin(x) * std::cos(y), std::cos(x) * std::cos(y),  0, 0, 0,           -4,          1};
        for (int i = 0; i < 16; ++i)
            EXPECT_NEAR(modelview[i], expected[i], 1e-5) << "ticks " << c.ticks << " [" << i << "]";
        // Cotangent of half the 45 degree field of view, about 2.4142. At 4 : 3 the x scale is
        // 2.4142 / 1.3333, about 1.8107.
        const double f = 1.0 / std::tan(22.5 * M_PI / 180.0);
        EXPECT_NEAR(projection[0], f / (640.0 / 480.0), 1e-5);
        EXPECT_NEAR(projection[5], f, 1e-5);
    }
    // A height below 1 counts as 1.
    appWindow.height = 0;
    setupCamera();
    GLfloat projection[16];
    glGetFloatv(GL_PROJECTION_MATRIX, projection);
    // Aspect 640 / 1 gives about 0.00377, hence the tighter tolerance.
    EXPECT_NEAR(projection[0], 1.0 / std::tan(22.5 * M_PI / 180.0) / 640.0, 1e-7);
}

TEST_F(SceneFixturesTest, FloorLeavesTexturingOnAndTheBunnySwitchesItOff) {
    open(64, 64);
    Texture floor;
    floor.create();
    floorTexture = &floor;
    setupCamera();
    drawFloor();
    EXPECT_TRUE(glIsEnabled(GL_TEXTURE_2D));
    GLint bound = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    // storedName is one higher than the GL name, so the binding is compared with storedName - 1.
    EXPECT_EQ(static_cast<GLuint>(bound), floor.storedName - 1);
    GLfloat before[16], after[16];
    glGetFloatv(GL_MODELVIEW_MATRIX, before);
    drawBunny();
    glGetFloatv(GL_MODELVIEW_MATRIX, after);
    EXPECT_FALSE(glIsEnabled(GL_TEXTURE_2D));
    EXPECT_TRUE(glIsEnabled(GL_NORMALIZE));
    // Exact equality: drawBunny must restore the modelview matrix, not merely undo its transforms
    // with rounding.
    for (int i = 0; i < 16; ++i) EXPECT_EQ(before[i], after[i]);
    // The global points at a local Texture, so it is cleared before that object goes out of scope.
    floorTexture = nullptr;
    floor.destroy();
}

struct Placement {
    int width, height;
    int overlayLeft;              // the overlay covers [overlayLeft, width - 1] x [0, 255]
    int insetWidth, insetHeight;  // the inset covers the top-left insetWidth x insetHeight
};

class PlacementTest : public SceneFixturesTest, public ::testing::WithParamInterface<Placement> {};

TEST_P(PlacementTest, OverlayAtTheBottomRightAndInsetAtTheTopLeft) {
    const Placement p = GetParam();
    open(p.width, p.height);
    ASSERT_EQ(glExtensions.hasPbuffer, true);

    // A help texture without an image draws as untextured white: exactly the overlay's square.
    platform::answerMessageBoxes(answerOk);
    loadHelpTexture();  // ./data/keys.bmp does not exist in the test's directory
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::recordedMessageBoxes()[0].text, "Failed to open DIB file ./data/keys.bmp.\n");
    EXPECT_EQ(platform::recordedMessageBoxes()[0].caption, "Error");
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_TEXTURE_2D);
    drawHelpOverlay();
    Box box = litBox(p.width, p.height);
    EXPECT_EQ(box.left, p.overlayLeft);
    EXPECT_EQ(box.right, p.width - 1);
    EXPECT_EQ(box.bottom, 0);
    EXPECT_EQ(box.top, 255);
    EXPECT_EQ(box.lit, 256 * 256);  // the whole square, no corner short
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    EXPECT_TRUE(glIsEnabled(GL_LIGHTING));

    // The inset: a P-buffer cleared to one colour lands in the top-left corner.
    PBuffer buffer(64, 64, window->deviceContext);
    ASSERT_EQ(buffer.valid, 1);
    ASSERT_TRUE(buffer.makeCurrent());
    glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    window->makeCurrent();
    glDisable(GL_LIGHTING);
    glColor4ub(255, 255, 255, 255);
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    ASSERT_TRUE(drawInset(buffer));
    box = litBox(p.width, p.height);
    EXPECT_EQ(box.left, 0);
    EXPECT_EQ(box.right, p.insetWidth - 1);
    EXPECT_EQ(box.top, p.height - 1);
    EXPECT_EQ(box.bottom, p.height - p.insetHeight);
    EXPECT_FALSE(glIsEnabled(GL_BLEND));
    releaseHelpTexture();
}

// The help picture lands texel for texel: drawn over black, each pixel of the overlay's square shows its
// texel and every other pixel stays black, so a square one pixel off, a corner one pixel short or a picture
// sampled one texel over shows in the lit pixels even where their box stays.
TEST_P(PlacementTest, OverlayShowsTheHelpPictureTexelForTexel) {
    const Placement p = GetParam();
    open(p.width, p.height);
    // Cells of 8 x 8 texels, every other one black; the lit ones with a colour of each texel's own.
    std::vector<uint8_t> picture(256 * 256 * 3);
    int litTexels = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            if ((x / 8 + y / 8) % 2 == 0) continue;
            uint8_t* texel = &picture[(static_cast<size_t>(y) * 256 + x) * 3];
            texel[0] = static_cast<uint8_t>(x);
            texel[1] = static_cast<uint8_t>(y);
            texel[2] = static_cast<uint8_t>(255 - x);
            ++litTexels;
        }
    helpTexture = new Texture;
    ASSERT_TRUE(helpTexture->create());
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, 3, 256, 256, GL_RGB, GL_UNSIGNED_BYTE, picture.data()), 0);

    // As the frame leaves it after the inset: texturing on, modulated by white.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    glEnable(GL_TEXTURE_2D);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    drawHelpOverlay();
    EXPECT_EQ(litBox(p.width, p.height).lit, litTexels);
    const auto pixels = readPixels(0, 0, p.width, p.height);
    int wrong = 0;
    std::string first;
    for (int y = 0; y < p.height; ++y)
        for (int x = 0; x < p.width; ++x) {
            const uint8_t* shown = &pixels[(static_cast<size_t>(y) * p.width + x) * 4];
            const uint8_t black[3] = {0, 0, 0};
            const bool inside = x >= p.overlayLeft && y < 256;
            const uint8_t* texel = inside ? &picture[(static_cast<size_t>(y) * 256 + (x - p.overlayLeft)) * 3] : black;
            if (shown[0] == texel[0] && shown[1] == texel[1] && shown[2] == texel[2]) continue;
            if (wrong++ == 0)
                first = "pixel (" + std::to_string(x) + ", " + std::to_string(y) + ") shows " +
                        std::to_string(shown[0]) + " " + std::to_string(shown[1]) + " " + std::to_string(shown[2]) +
                        ", its texel is " + std::to_string(texel[0]) + " " + std::to_string(texel[1]) + " " +
                        std::to_string(texel[2]);
        }
    EXPECT_EQ(wrong, 0) << "first: " << first;
    releaseHelpTexture();
}

// The overlay stays 256 pixels wide at both sizes (640 - 256 = 384, 800 - 256 = 544), while the
// inset scales to a quarter of each side (640 / 4 = 160, 600 / 4 = 150). Two sizes tell the fixed
// measure from the scaled one.
INSTANTIATE_TEST_SUITE_P(WindowSizes, PlacementTest,
                         ::testing::Values(Placement{640, 480, 384, 160, 120}, Placement{800, 600, 544, 200, 150}));

}  // namespace

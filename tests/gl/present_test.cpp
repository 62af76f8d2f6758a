// SwapBuffers hands the window's frame to a presenting thread and returns: every frame must still reach the
// screen once and in order, whole, and the next frame's drawing into the window must not overwrite the one
// still being presented. What the X server shows is read back from it.

#include "platform/test_hooks.h"
#include "platform/wgl.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>
// After GoogleTest: Xlib's macros (None, Bool) would clash with its names.
#include <SDL.h>
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdint>
#include <vector>

using testing_support::GlTestWindow;

namespace {

struct Shade {
    uint8_t red, green, blue;
};

void clearTo(const Shade& shade) {
    glClearColor(shade.red / 255.0f, shade.green / 255.0f, shade.blue / 255.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

// The share of the window's pixels that the X server shows in `shade` now, read with XGetImage.
double shownShare(const GlTestWindow& window, const Shade& shade) {
    platform::waitUntilPresented();
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    SDL_Window* shown = SDL_GL_GetCurrentWindow();
    if (shown == nullptr || !SDL_GetWindowWMInfo(shown, &info) || info.subsystem != SDL_SYSWM_X11) return -1;
    XImage* image = XGetImage(info.info.x11.display, info.info.x11.window, 0, 0, static_cast<unsigned>(window.width),
                              static_cast<unsigned>(window.height), AllPlanes, ZPixmap);
    if (image == nullptr) return -1;
    size_t matching = 0;
    for (int y = 0; y < window.height; ++y) {
        for (int x = 0; x < window.width; ++x) {
            const unsigned long pixel = XGetPixel(image, x, y);
            matching += ((pixel >> 16) & 0xff) == shade.red && ((pixel >> 8) & 0xff) == shade.green &&
                                (pixel & 0xff) == shade.blue
                            ? 1
                            : 0;
        }
    }
    XDestroyImage(image);
    return static_cast<double>(matching) / (window.width * window.height);
}

class PresentTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!testing_support::haveDisplay()) GTEST_SKIP() << "no X display";
        ASSERT_TRUE(window.ok());
        ShowWindow(window.window, SW_SHOWNORMAL);
        other = wglCreateContext(window.deviceContext);
        ASSERT_NE(other, nullptr);
    }
    void TearDown() override {
        if (other != nullptr) wglDeleteContext(other);
    }
    // A frame as the effect host draws it: another context first, then the window's, cleared to `shade`.
    void drawFrame(const Shade& shade) {
        ASSERT_TRUE(wglMakeCurrent(window.deviceContext, other));
        glFlush();
        ASSERT_TRUE(wglMakeCurrent(window.deviceContext, window.context));
        clearTo(shade);
    }
    GlTestWindow window{64, 48};
    HGLRC other = nullptr;
};

TEST_F(PresentTest, EveryFrameIsShownWholeAndInOrder) {
    const Shade shades[] = {{250, 0, 0}, {0, 250, 0}, {0, 0, 250}, {200, 200, 0}, {0, 200, 200}, {30, 60, 90}};
    for (int round = 0; round < 3; ++round) {
        for (const Shade& shade : shades) {
            drawFrame(shade);
            ASSERT_TRUE(SwapBuffers(window.deviceContext));
            EXPECT_EQ(shownShare(window, shade), 1.0) << "frame " << int(shade.red) << "," << int(shade.green) << ","
                                                      << int(shade.blue) << " round " << round;
        }
    }
}

TEST_F(PresentTest, DrawingTheNextFrameWaitsForThePresentedOne) {
    // Frames follow each other without waiting, as in a program's loop; each next frame is drawn into the
    // back buffer while the one before may still be on its way. The last one swapped is what is shown.
    const Shade first{10, 20, 250};
    const Shade next{250, 20, 10};
    for (int frame = 0; frame < 20; ++frame) {
        drawFrame(frame % 2 == 0 ? first : next);
        ASSERT_TRUE(SwapBuffers(window.deviceContext));
    }
    // After the frame with `next` is handed over, the next frame's drawing (not swapped) must not show,
    // however soon the driver rasterises it.
    drawFrame(first);
    glFinish();
    EXPECT_EQ(shownShare(window, next), 1.0);
}

TEST_F(PresentTest, FramesInOneContextAndSwapsFromAnotherContextAreShown) {
    // Frames drawn in the window's context alone, the next one drawn straight after the swap.
    const Shade single[] = {{90, 10, 10}, {10, 90, 10}};
    for (const Shade& shade : single) {
        clearTo(shade);
        ASSERT_TRUE(SwapBuffers(window.deviceContext));
        clearTo(Shade{1, 2, 3});
        glFinish();
        EXPECT_EQ(shownShare(window, shade), 1.0);
    }
    // A swap while another context of the window is current presents the window's last drawing too.
    const Shade drawn{120, 130, 140};
    drawFrame(drawn);
    glFlush();
    ASSERT_TRUE(wglMakeCurrent(window.deviceContext, other));
    ASSERT_TRUE(SwapBuffers(window.deviceContext));
    ASSERT_TRUE(wglMakeCurrent(window.deviceContext, window.context));
    EXPECT_EQ(shownShare(window, drawn), 1.0);
    // The presenting thread goes away with a context and comes back with the next swap.
    ASSERT_TRUE(wglDeleteContext(other));
    other = wglCreateContext(window.deviceContext);
    ASSERT_NE(other, nullptr);
    const Shade after{5, 250, 5};
    drawFrame(after);
    ASSERT_TRUE(SwapBuffers(window.deviceContext));
    EXPECT_EQ(shownShare(window, after), 1.0);
}

}  // namespace

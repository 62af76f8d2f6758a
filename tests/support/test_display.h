// Support for tests that need the real platform: a window of the platform layer on the X display with its
// OpenGL context current, and readback of pixels from the current context.
#pragma once

#include "platform/wgl.h"

#include <cstdint>
#include <vector>

namespace testing_support {

// True when SDL's video subsystem runs on a real display (tests that need one skip otherwise).
bool haveDisplay();

// True when the current context is Mesa's llvmpipe, whose arithmetic some CPU models copy step by step;
// other rasterisers (softpipe, zink over lavapipe) round differently and are held to the driver-independent
// references alone.
bool rendererIsLlvmpipe();

// A hidden-until-shown window of the platform layer with a current compatibility-profile context.
class GlTestWindow {
public:
    explicit GlTestWindow(int width = 64, int height = 64);
    ~GlTestWindow();
    GlTestWindow(const GlTestWindow&) = delete;
    GlTestWindow& operator=(const GlTestWindow&) = delete;

    bool ok() const { return context != nullptr; }
    // Makes this window's context current again.
    void makeCurrent();

    HWND window = nullptr;
    HDC deviceContext = nullptr;
    HGLRC context = nullptr;
    int width;
    int height;
};

// Reads width x height RGBA pixels of the current context's read buffer, bottom row first.
std::vector<uint8_t> readPixels(int x, int y, int width, int height);

// The current context's matrix mode and its modelview and projection matrices, column-major.
struct MatrixState {
    GLint mode = 0;
    GLfloat modelview[16] = {};
    GLfloat projection[16] = {};
};
MatrixState readMatrices();

}  // namespace testing_support

// Skips the current test when there is no display to draw on.
#define REQUIRE_DISPLAY()                                                                                              \
    do {                                                                                                               \
        if (!testing_support::haveDisplay()) GTEST_SKIP() << "no display";                                             \
    } while (0)

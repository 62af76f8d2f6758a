/*
 * Sets up and runs tests of effects that work through global state: a test window's contexts and
 * size go into appWindow, and two pixel buffers of the same size into sceneBuffer and workBuffer.
 * The window is opened first, because the buffers are made from its size and device context, and
 * closing it tears all of this down. In between, a known image is drawn into the scene buffer, a
 * composite function runs in the window, and the window's pixels are read back for comparison.
 */
#include "tests/support/effect_test_context.h"

#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/register_combiners.h"
#include "postfx/host/effect_host.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"

#include <cstddef>

namespace testing_support {

// Null means there is no display; a window that failed to open is still returned, with appWindow
// left untouched, and must be closed like a good one.
GlTestWindow* openEffectWindow(int side) {
    if (!haveDisplay()) return nullptr;
    GlTestWindow* window = new GlTestWindow(side, side);
    if (!window->ok()) return window;
    appWindow.deviceContext = window->deviceContext;
    appWindow.renderContext = window->context;
    appWindow.width = side;
    appWindow.height = side;
    discoverExtensions();
    return window;
}

void setShellBackgroundAndDepthFunction() {
    glClearColor(0.2f, 0.2f, 0.3f, 0.0f);
    glDepthFunc(GL_LEQUAL);
}

void createEffectBuffers(const GlTestWindow& window) {
    sceneBuffer = new PBuffer(window.width, window.height, window.deviceContext);
    workBuffer = new PBuffer(window.width, window.height, window.deviceContext);
}

void closeEffectWindow(GlTestWindow*& window) {
    if (window == nullptr) return;
    // drawIntoSceneBuffer leaves the scene buffer current, so the window takes over before the
    // buffers are deleted.
    window->makeCurrent();
    delete sceneBuffer;
    delete workBuffer;
    sceneBuffer = workBuffer = nullptr;
    delete window;
    window = nullptr;
    appWindow = AppWindow{};
}

void assertEffectBuffersReady(const GlTestWindow* window) {
    ASSERT_TRUE(window != nullptr && window->ok());
    ASSERT_TRUE(sceneBuffer->valid && workBuffer->valid);
}

void assertCombinerCompositeReady(GlTestWindow* window, int textureUnits) {
    // A fatal assertion returns only from its own function, so the wrapper is what stops this one
    // too.
    ASSERT_NO_FATAL_FAILURE(assertEffectBuffersReady(window));
    window->makeCurrent();
    ASSERT_TRUE(registerCombinersAvailable()) << "neither the driver's nor the emulated register combiners";
    ASSERT_GE(glExtensions.maxTextureUnits, textureUnits);
}

::testing::AssertionResult drawIntoSceneBuffer(const std::vector<uint8_t>& image) {
    const size_t bufferBytes = static_cast<size_t>(sceneBuffer->width) * sceneBuffer->height * 4;
    if (image.size() != bufferBytes)
        return ::testing::AssertionFailure()
               << "an image of " << image.size() << " bytes for a scene buffer of " << bufferBytes;
    if (!sceneBuffer->makeCurrent()) return ::testing::AssertionFailure() << "the scene buffer cannot be made current";
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_LIGHTING);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // With both matrices identity, (-1, -1) is the viewport's lower left corner, so the image's
    // first row lands at the bottom.
    glRasterPos2i(-1, -1);
    glDrawPixels(sceneBuffer->width, sceneBuffer->height, GL_RGBA, GL_UNSIGNED_BYTE, image.data());
    const std::vector<uint8_t> stored = readPixels(0, 0, sceneBuffer->width, sceneBuffer->height);
    if (stored == image) return ::testing::AssertionSuccess();
    size_t differing = 0;
    for (size_t i = 0; i < image.size(); ++i) differing += stored[i] != image[i];
    return ::testing::AssertionFailure() << "the image did not reach the scene buffer: " << differing << " of "
                                         << image.size() << " bytes differ";
}

// Returns an empty vector, with a non-fatal failure recorded, when the scene cannot be stored
// exactly.
std::vector<uint8_t> compositeScene(GlTestWindow& window, const std::vector<uint8_t>& scene, void (*composite)()) {
    const ::testing::AssertionResult drawn = drawIntoSceneBuffer(scene);
    EXPECT_TRUE(drawn);
    if (!drawn) return {};

    window.makeCurrent();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setupCamera();
    composite();
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    return readPixels(0, 0, window.width, window.height);
}

}  // namespace testing_support

// The contexts of an effect's tests on the real driver: a square test window standing in for the program's
// window, the effect host's two P-buffers beside it, synthetic images copied into the scene buffer, and the
// frame's window steps around an effect's composite.
//
// Nothing here names a program's effect: the steps a test runs are handed in, so that every test executable
// can link this, whichever effect it defines.
#pragma once

#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace testing_support {

// A side x side test window as the program's window: appWindow names it, its context and its size, and the
// extensions are discovered in its context, which stays current. Null without a display; a window whose
// context failed (not ok()) is returned as it is, with appWindow untouched.
GlTestWindow* openEffectWindow(int side);

// The state the shell gives the window's context that a composite relies on: its background (0.2, 0.2, 0.3)
// and the depth function GL_LEQUAL.
void setShellBackgroundAndDepthFunction();

// The host's sceneBuffer and workBuffer, each as large as the window, on the window's pixel formats. The
// current context stays current.
void createEffectBuffers(const GlTestWindow& window);

// Destroys both P-buffers with the window's context current, then the window, and clears appWindow. Does
// nothing for a null window.
void closeEffectWindow(GlTestWindow*& window);

// Fatal failures unless the window has its context and both P-buffers are valid. Call it through
// ASSERT_NO_FATAL_FAILURE.
void assertEffectBuffersReady(const GlTestWindow* window);

// assertEffectBuffersReady, then the window's context made current, where register combiners (the driver's or
// the emulated ones) and at least `textureUnits` texture units must be there. Call it through
// ASSERT_NO_FATAL_FAILURE.
void assertCombinerCompositeReady(GlTestWindow* window, int textureUnits);

// Puts `image` (RGBA, as large as the scene buffer, bottom row first) into the scene buffer with a plain copy
// that neither texturing, blending, the depth test nor lighting left on in its context can change, and reads
// it back. Fails, without drawing, for an image of another size or when the scene buffer's context cannot be
// made current, and fails when the read-back image differs.
::testing::AssertionResult drawIntoSceneBuffer(const std::vector<uint8_t>& image);

// Puts `scene` into the scene buffer, then runs the frame's window steps: clear, camera and `composite`, the
// effect's step in the window's context, which must raise no GL error. Returns the window's pixels, or nothing
// (with a failure added) when the scene did not reach the scene buffer.
std::vector<uint8_t> compositeScene(GlTestWindow& window, const std::vector<uint8_t>& scene, void (*composite)());

}  // namespace testing_support

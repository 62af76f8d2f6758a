// Many frames as the effect host draws them, as fast as the driver goes: a P-buffer's context first, then the
// window's, then SwapBuffers, which hands the frame to the presenting thread while the next frame's P-buffer
// drawing begins. The presenting thread's swap and the next frame's switch run at the same time thousands
// of times; the process must come through them with every call succeeding.

#include "platform/test_hooks.h"
#include "platform/wgl.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdlib>

using testing_support::GlTestWindow;

namespace {

int framesToDraw() {
    const char* text = std::getenv("VANTRY_PRESENT_SOAK_FRAMES");
    const int frames = text != nullptr ? std::atoi(text) : 0;
    return frames > 0 ? frames : 20000;
}

TEST(PresentSoakTest, SwitchesWhileFramesArePresentedLeaveEveryCallSucceeding) {
    if (!testing_support::haveDisplay()) GTEST_SKIP() << "no X display";
    GlTestWindow window{640, 480};
    ASSERT_TRUE(window.ok());
    ShowWindow(window.window, SW_SHOWNORMAL);
    auto choose = reinterpret_cast<PFNWGLCHOOSEPIXELFORMATARBPROC>(wglGetProcAddress("wglChoosePixelFormatARB"));
    auto create = reinterpret_cast<PFNWGLCREATEPBUFFERARBPROC>(wglGetProcAddress("wglCreatePbufferARB"));
    auto deviceContextOf = reinterpret_cast<PFNWGLGETPBUFFERDCARBPROC>(wglGetProcAddress("wglGetPbufferDCARB"));
    auto release = reinterpret_cast<PFNWGLRELEASEPBUFFERDCARBPROC>(wglGetProcAddress("wglReleasePbufferDCARB"));
    auto destroy = reinterpret_cast<PFNWGLDESTROYPBUFFERARBPROC>(wglGetProcAddress("wglDestroyPbufferARB"));
    ASSERT_TRUE(choose != nullptr && create != nullptr && deviceContextOf != nullptr && release != nullptr &&
                destroy != nullptr);
    const int formatAttributes[] = {WGL_DRAW_TO_PBUFFER_ARB, 1, 0};
    int format = 0;
    UINT count = 0;
    ASSERT_TRUE(choose(window.deviceContext, formatAttributes, nullptr, 1, &format, &count));
    ASSERT_EQ(count, 1u);
    // Two P-buffers with a context each, as the glow effect's scene and blur buffers.
    HPBUFFERARB pbuffers[2] = {};
    HDC pbufferDeviceContexts[2] = {};
    HGLRC pbufferContexts[2] = {};
    for (int i = 0; i < 2; ++i) {
        pbuffers[i] = create(window.deviceContext, format, i == 0 ? 256 : 64, i == 0 ? 256 : 64, nullptr);
        ASSERT_NE(pbuffers[i], nullptr);
        pbufferDeviceContexts[i] = deviceContextOf(pbuffers[i]);
        pbufferContexts[i] = wglCreateContext(pbufferDeviceContexts[i]);
        ASSERT_NE(pbufferContexts[i], nullptr);
    }

    const int frames = framesToDraw();
    for (int frame = 0; frame < frames; ++frame) {
        for (int i = 0; i < 2; ++i) {
            ASSERT_TRUE(wglMakeCurrent(pbufferDeviceContexts[i], pbufferContexts[i])) << "frame " << frame;
            glClearColor(0.2f, 0.4f, 0.6f, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
            glBegin(GL_TRIANGLES);
            for (int t = 0; t < 64; ++t) {
                const float x = (t % 8) / 4.0f - 1.0f;
                const float y = (t / 8) / 4.0f - 1.0f;
                glVertex2f(x, y);
                glVertex2f(x + 0.25f, y);
                glVertex2f(x, y + 0.25f);
            }
            glEnd();
            glFlush();
        }
        ASSERT_TRUE(wglMakeCurrent(window.deviceContext, window.context)) << "frame " << frame;
        const float shade = (frame % 2) != 0 ? 1.0f : 0.0f;
        glClearColor(shade, 0.5f, 1.0f - shade, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        ASSERT_TRUE(SwapBuffers(window.deviceContext)) << "frame " << frame;
    }
    platform::waitUntilPresented();

    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(wglDeleteContext(pbufferContexts[i]));
        release(pbuffers[i], pbufferDeviceContexts[i]);
        ASSERT_TRUE(destroy(pbuffers[i]));
    }
}

}  // namespace

/*
 * Draws a frame at each held tick count and saves the window and the two P-buffers as PNG files.
 * captureFrames reaches the drawing through a FrameDrawing, so one loop serves different ways of
 * drawing. The picture writer reads whichever context is current, so the loop must switch contexts
 * before each read and return to the window's before the next frame.
 */
#include "bench/frame_capture.h"

#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/program_window.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>

// The current context's read buffer as an opaque picture: the alpha channel of the buffers is not part of
// what is seen.
bool writeReadBufferPng(const std::string& path, int width, int height) {
    std::vector<unsigned char> pixels(static_cast<size_t>(width) * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    for (size_t i = 3; i < pixels.size(); i += 4) pixels[i] = 255;
    // OpenGL returns the bottom row first, PNG stores the top row first.
    stbi_flip_vertically_on_write(1);
    if (stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4)) return true;
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return false;
}

const FrameDrawing programFrameDrawing = {
    renderFrame,
    [] { wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext); },
};

int captureFrames(const std::string& directory, const std::string& programName, const std::vector<unsigned long>& ticks,
                  const FrameDrawing& drawing) {
    if (ticks.empty()) return 1;
    // Held before the window opens, so start-up code reading the tick count already sees the first
    // tick.
    platform::holdTickCount(static_cast<DWORD>(ticks.front()));
    appWindow.fullscreen = FALSE;
    if (!openProgramWindow()) return 1;
    bool written = true;
    for (const unsigned long tick : ticks) {
        platform::holdTickCount(static_cast<DWORD>(tick));
        drawing.drawFrame();
        const std::string stem = directory + "/" + programName + "-" + std::to_string(tick);
        // Read before the swap, which leaves the back buffer's contents undefined.
        glReadBuffer(GL_BACK);
        // The write stands left of &&, so an earlier failure does not skip later pictures.
        written = writeReadBufferPng(stem + "-window.png", appWindow.width, appWindow.height) && written;
        SwapBuffers(appWindow.deviceContext);
        const struct {
            PBuffer* buffer;
            const char* name;
        } buffers[] = {{sceneBuffer, "-scene.png"}, {workBuffer, "-work.png"}};
        for (const auto& entry : buffers) {
            if (!entry.buffer->makeCurrent()) return 1;
            written = writeReadBufferPng(stem + entry.name, entry.buffer->width, entry.buffer->height) && written;
        }
        drawing.makeWindowCurrent();
    }
    closeAppWindow();
    return written ? 0 : 1;
}

// "bin/harness_glow.exe" becomes "harness_glow.exe", "harness_glow", then "glow"; a name without
// the prefix or suffix passes unchanged.
std::string programNameOfHarness(const char* commandPath) {
    std::string name = commandPath;
    const size_t folder = name.find_last_of("/\\");
    if (folder != std::string::npos) name.erase(0, folder + 1);
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".exe") == 0) name.erase(name.size() - 4);
    if (name.rfind("harness_", 0) == 0) name.erase(0, 8);
    return name;
}

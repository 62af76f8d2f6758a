#include "postfx/host/effect_host.h"

#include "postfx/gl/emulated_register_combiners.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/scene/mesh.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"

#include <chrono>
#include <cstdlib>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

PBuffer* sceneBuffer = nullptr;
PBuffer* workBuffer = nullptr;

namespace {

// Gives the pages that the C allocator holds free back to the system. glibc keeps freed memory for reuse,
// and keeps the top of its heap as long as that is smaller than a trim threshold, which it raises (up to
// 64 MiB) whenever a large block is freed. Three kinds of freed memory matter here:
// - a start-up follows the end of the previous window (F8), whose contexts freed their textures,
//   framebuffers and compiled shaders;
// - a start-up frees what it needed only once: the data files as read, the pictures before their upload and
//   the shader compiler's working memory of the first frame;
// - every frame the driver allocates and frees copies of the mesh's arrays (about 1.2 MB per draw), which
//   now and then extend the heap, whose top then stays.
// Kept, that memory makes the resident size creep up, with each F8 and over minutes of drawing, though the
// bytes in use stay the same. So free pages go back at the start-up, after its first frame, and every ten
// seconds of drawing (a release then takes 1 to 1.5 ms, the one after a start-up 5 to 7 ms).
void releaseFreedMemory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

using Clock = std::chrono::steady_clock;
constexpr auto releaseInterval = std::chrono::seconds(10);
// Set by a start-up, cleared by the first frame after it.
bool startUpMemoryPending = false;
Clock::time_point lastRelease;

void releaseFreedMemoryWhenDue() {
    const Clock::time_point now = Clock::now();
    if (!startUpMemoryPending && now - lastRelease < releaseInterval) return;
    startUpMemoryPending = false;
    lastRelease = now;
    releaseFreedMemory();
}

}  // namespace

void endWithFailure() { std::exit(1); }

void endSceneBufferUnavailable() {
    MessageBoxA(nullptr, "P-Buffer Kontext konnte nicht aktiviert werden !", "Vantry", MB_OK);
    std::exit(1);
}

void drawLitBunny() {
    glEnable(GL_LIGHTING);
    drawBunny();
}

void initEffect() {
    releaseFreedMemory();
    glShadeModel(GL_SMOOTH);
    glHint(GL_PERSPECTIVE_CORRECTION_HINT, GL_NICEST);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    setupLight();
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    loadHelpTexture();
    discoverExtensions();
    if (effectProgram.buildResources != nullptr) effectProgram.buildResources();

    // Both are always attempted, so that each failure shows its own message.
    sceneBuffer = new PBuffer(effectProgram.bufferSide, effectProgram.bufferSide, appWindow.deviceContext);
    workBuffer = new PBuffer(effectProgram.bufferSide, effectProgram.bufferSide, appWindow.deviceContext);
    if (!sceneBuffer->valid || !workBuffer->valid) endWithFailure();

    if (!workBuffer->makeCurrent()) endWithFailure();
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);

    if (!sceneBuffer->makeCurrent()) endSceneBufferUnavailable();
    setupLight();
    glClearColor(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_POLYGON_SMOOTH);
    glEnable(GL_DEPTH_TEST);
    glFrontFace(GL_CCW);
    glEnable(GL_CULL_FACE);
    glDisable(GL_LIGHTING);
    glDisable(GL_BLEND);
    glDisable(GL_TEXTURE_2D);
    glColor3ub(0, 0, 0);

    // The wrapper of an earlier window context is released; its GL texture ended with that context.
    delete floorTexture;
    floorTexture = new Texture;
    floorTexture->loadBmp("./data/floor2.bmp");
    if (!loadMesh("./data/bunny")) endWithFailure();
    startUpMemoryPending = true;
}

void renderFrame() {
    animateLight();
    if (!sceneBuffer->makeCurrent()) endSceneBufferUnavailable();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor4ub(255, 255, 255, 255);
    setupCamera();
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
    effectProgram.drawScene();
    if (effectProgram.runPasses != nullptr) effectProgram.runPasses();

    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    setupCamera();
    effectProgram.composite();
    if (!drawInset(*sceneBuffer)) endWithFailure();
    drawHelpOverlay();
    glFlush();
    releaseFreedMemoryWhenDue();
}

void shutdownEffect() {
    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
    delete sceneBuffer;
    sceneBuffer = nullptr;
    delete workBuffer;
    workBuffer = nullptr;
    // The window context goes next; the combiner programs made for it go with it.
    if (appWindow.renderContext != nullptr) forgetEmulatedRegisterCombiners(appWindow.renderContext);
}

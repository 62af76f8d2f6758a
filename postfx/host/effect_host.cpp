#include "postfx/host/effect_host.h"

#include "platform/freed_memory.h"
#include "postfx/gl/emulated_register_combiners.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/scene/mesh.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"

#include <cstdlib>

PBuffer* sceneBuffer = nullptr;
PBuffer* workBuffer = nullptr;

namespace {

const EffectProgram* effectInUse = nullptr;
const EffectHooks effectHostHooks = {
    /*initEffect=*/initEffect,
    /*renderFrame=*/renderFrame,
    /*shutdownEffect=*/shutdownEffect,
};

}  // namespace

void useEffectProgram(const EffectProgram& effect) {
    effectInUse = &effect;
    useEffectHooks(effectHostHooks);
}

const EffectProgram& currentEffectProgram() {
    if (effectInUse == nullptr) endWithFailure();
    return *effectInUse;
}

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
    const EffectProgram& effectProgram = currentEffectProgram();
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
    // A start-up follows the end of the previous window (F8), whose contexts freed their textures,
    // framebuffers and compiled shaders, and frees what it needed only once: the data files as read and the
    // pictures before their upload. Kept by the allocator, that memory would make the resident size grow with
    // each F8, though the bytes in use stay the same; so it goes back here. Frames never release: what a
    // frame frees it allocates again in the next.
    platform::releaseFreedMemory();
}

const char* frameStepName(FrameStep step) {
    switch (step) {
    case FrameStep::animateLight: return "animate light";
    case FrameStep::sceneSetup: return "scene buffer: switch, clear, camera";
    case FrameStep::sceneContent: return "scene content";
    case FrameStep::passes: return "passes";
    case FrameStep::toWindow: return "switch to window";
    case FrameStep::windowSetup: return "window clear and camera";
    case FrameStep::composite: return "composite";
    case FrameStep::inset: return "inset";
    case FrameStep::helpOverlay: return "help overlay";
    case FrameStep::flush: return "flush";
    }
    return "?";
}

void runFrameStep(FrameStep step) {
    const EffectProgram& effectProgram = currentEffectProgram();
    switch (step) {
    case FrameStep::animateLight: animateLight(); break;
    case FrameStep::sceneSetup:
        if (!sceneBuffer->makeCurrent()) endSceneBufferUnavailable();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glEnable(GL_DEPTH_TEST);
        glColor4ub(255, 255, 255, 255);
        setupCamera();
        glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
        glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
        break;
    case FrameStep::sceneContent: effectProgram.drawScene(); break;
    case FrameStep::passes:
        if (effectProgram.runPasses != nullptr) effectProgram.runPasses();
        break;
    case FrameStep::toWindow: wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext); break;
    case FrameStep::windowSetup:
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        setupCamera();
        break;
    case FrameStep::composite: effectProgram.composite(); break;
    case FrameStep::inset:
        if (!drawInset(*sceneBuffer)) endWithFailure();
        break;
    case FrameStep::helpOverlay: drawHelpOverlay(); break;
    case FrameStep::flush: glFlush(); break;
    }
}

void renderFrame() {
    for (int step = 0; step < frameStepCount; ++step) runFrameStep(static_cast<FrameStep>(step));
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

#define GL_GLEXT_PROTOTYPES 1
#include "bench/floor_frame.h"

#include "bench/frame_capture.h"
#include "bench/frame_check.h"
#include "bench/one_context_buffers.h"
#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/scene/mesh.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"
#include "postfx/shell/program_window.h"
#include "programs/effect_catalogue.h"

#include <chrono>
#include <cstdio>
#include <utility>

namespace {

// The fragments and primitives of a frame's scene content, as the driver counts them.
struct SceneDraws {
    GLuint64 samples = 0;
    GLuint64 primitives = 0;
};

// One floor frame: the host's steps in their order, in one context. The switch to the window's context is
// the one context's; there is no flush (the caller's swap flushes the frame). With `counted`, the scene
// content runs inside the driver's fragment and primitive queries, which are waited for.
void floorFrame(SceneDraws* counted = nullptr) {
    for (int index = 0; index < frameStepCount; ++index) {
        const FrameStep step = static_cast<FrameStep>(index);
        if (step == FrameStep::flush) continue;
        if (step == FrameStep::toWindow) {
            makeWindowCurrentInOneContext();
            continue;
        }
        if (step != FrameStep::sceneContent || counted == nullptr) {
            runFrameStep(step);
            continue;
        }
        GLuint queries[2] = {0, 0};
        glGenQueries(2, queries);
        glBeginQuery(GL_SAMPLES_PASSED, queries[0]);
        glBeginQuery(GL_PRIMITIVES_GENERATED, queries[1]);
        runFrameStep(step);
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glEndQuery(GL_SAMPLES_PASSED);
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &counted->samples);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &counted->primitives);
        glDeleteQueries(2, queries);
    }
}

// The host's start-up, with the P-buffers inside the window's context.
void initFloor() {
    if (!beginOneContextBuffers()) endWithFailure();
    initEffect();
}

void renderFloorFrame() { floorFrame(); }

void shutdownFloor() {
    shutdownEffect();
    endOneContextBuffers();
}

const EffectHooks floorHooks = {initFloor, renderFloorFrame, shutdownFloor};

// The program's effect, run by the host's steps in one context: every program of the catalogue has its floor.
bool useFloor(const std::string& programName) {
    const EffectProgram* effect = findEffectProgram(programName.c_str());
    if (effect == nullptr) {
        std::fprintf(stderr, "no floor frame for program %s: it is not a program of programs/programs.txt\n",
                     programName.c_str());
        return false;
    }
    useEffectProgram(*effect);
    useEffectHooks(floorHooks);
    setMeshDrawFlush(false);
    return true;
}

// One whole frame with its scene content counted by the driver: false (after a message) when it did not
// draw the whole mesh over a good part of the scene buffer.
bool floorFrameDrawsTheBunny(const char* when) {
    SceneDraws draws;
    floorFrame(&draws);
    SwapBuffers(appWindow.deviceContext);
    const unsigned long long triangles = meshTrianglesPerDraw();
    if (triangles > 0 && draws.primitives >= triangles && draws.samples >= 500) return true;
    std::fprintf(
        stderr, "floor frame %s measuring drew no bunny: %llu primitives (the mesh has %llu), %llu fragments\n", when,
        static_cast<unsigned long long>(draws.primitives), triangles, static_cast<unsigned long long>(draws.samples));
    return false;
}

}  // namespace

int runFloorFrames(const std::string& programName, double seconds) {
    if (!useFloor(programName)) return 1;
    appWindow.fullscreen = FALSE;
    if (!openProgramWindow()) return 1;
    if (!floorFrameDrawsTheBunny("before")) return 3;
    const auto start = std::chrono::steady_clock::now();
    bool quit = false;
    while (!quit && std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count() < seconds) {
        MSG msg;
        while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) quit = true;
            TranslateMessage(&msg);
            DispatchMessageA(&msg);
        }
        if (quit) break;
        floorFrame();
        SwapBuffers(appWindow.deviceContext);
    }
    const bool drawn = floorFrameDrawsTheBunny("after");
    closeAppWindow();
    return drawn ? 0 : 3;
}

int captureFloorFrames(const std::string& directory, const std::string& programName,
                       const std::vector<unsigned long>& ticks) {
    if (ticks.empty()) {
        std::fprintf(stderr, "floor-capture needs at least one tick count\n");
        return 1;
    }
    if (!useFloor(programName)) return 1;
    return captureFrames(directory, programName, ticks, FrameDrawing{renderFloorFrame, makeWindowCurrentInOneContext});
}

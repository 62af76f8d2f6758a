#define GL_GLEXT_PROTOTYPES 1
#include "bench/floor_frame.h"

#include "bench/frame_capture.h"
#include "bench/frame_check.h"
#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/register_combiners.h"
#include "postfx/host/effect_host.h"
#include "postfx/scene/mesh.h"
#include "postfx/scene/scene_fixtures.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"
#include "postfx/shell/program_window.h"
#include "programs/dither/dither_combiners.h"
#include "programs/dither/noise_texture.h"
#include "programs/edges/edge_combiners.h"
#include "programs/glow/blur_weights.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace {

enum class Effect { dither, glow, edges };
Effect effect = Effect::dither;
int side = 512;

// A P-buffer's stand-in: a framebuffer object with the P-buffer's colour texture (RGBA8, immutable storage
// for every mip level, linear filtering) and a 16-bit depth buffer.
struct Target {
    GLuint framebuffer = 0;
    GLuint colour = 0;
    GLuint depth = 0;
};
Target scene;
Target work;

int mipLevels(int size) {
    int levels = 1;
    while (size > 1) {
        size /= 2;
        ++levels;
    }
    return levels;
}

Target makeTarget() {
    Target target;
    glGenTextures(1, &target.colour);
    glBindTexture(GL_TEXTURE_2D, target.colour);
    glTexStorage2D(GL_TEXTURE_2D, mipLevels(side), GL_RGBA8, side, side);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glGenRenderbuffers(1, &target.depth);
    glBindRenderbuffer(GL_RENDERBUFFER, target.depth);
    glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, side, side);
    glGenFramebuffers(1, &target.framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, target.framebuffer);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, target.colour, 0);
    glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, target.depth);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
        std::fprintf(stderr, "floor frame: the driver refused a %d x %d framebuffer object\n", side, side);
        std::exit(1);
    }
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    return target;
}

void deleteTarget(Target& target) {
    glDeleteFramebuffers(1, &target.framebuffer);
    glDeleteRenderbuffers(1, &target.depth);
    glDeleteTextures(1, &target.colour);
    target = Target{};
}

// What the programs' separate contexts hold and the one context must give back at each change of target:
// the state one context's steps leave that the next target's steps read. The rest is the same in every
// context of a program at those points, or set by the steps themselves.
struct SceneState {
    GLfloat clear[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    bool blend = false;  // glow's passes leave additive blending on for the next frame's scene
} sceneState;
bool windowLit = false;  // the help overlay leaves lighting on for the next frame's composite and inset

void useScene() {
    glBindFramebuffer(GL_FRAMEBUFFER, scene.framebuffer);
    glViewport(0, 0, side, side);
    glClearColor(sceneState.clear[0], sceneState.clear[1], sceneState.clear[2], sceneState.clear[3]);
    glDepthFunc(GL_LESS);
    glEnable(GL_CULL_FACE);
    if (sceneState.blend)
        glEnable(GL_BLEND);
    else
        glDisable(GL_BLEND);
}

void useWork() {
    glBindFramebuffer(GL_FRAMEBUFFER, work.framebuffer);
    glViewport(0, 0, side, side);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_CULL_FACE);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
}

// The window's state as its own context holds it: its clear colour and depth function, its light at the
// default place (glow sets its own), the default normal and a white colour.
void useWindow() {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, appWindow.width, appWindow.height);
    glClearColor(0.2f, 0.2f, 0.3f, 0.0f);
    glDepthFunc(GL_LEQUAL);
    if (windowLit)
        glEnable(GL_LIGHTING);
    else
        glDisable(GL_LIGHTING);
    if (effect != Effect::glow) {
        const GLfloat position[4] = {0.0f, 0.0f, 1.0f, 0.0f};
        const GLfloat direction[3] = {0.0f, 0.0f, -1.0f};
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glLightfv(GL_LIGHT0, GL_POSITION, position);
        glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, direction);
    }
    glNormal3f(0.0f, 0.0f, 1.0f);
    glColor4ub(255, 255, 255, 255);
}

// The bunny as the host's drawBunny draws it, without the flush that ends its mesh draw there: in one
// context nothing waits for it, and the swap flushes the frame.
void drawFloorBunny() {
    glPushMatrix();
    glEnable(GL_NORMALIZE);
    glDisable(GL_TEXTURE_2D);
    glRotatef(static_cast<float>(static_cast<double>(GetTickCount()) * -0.01), 0.0f, 1.0f, 0.0f);
    glScalef(4.0f, 4.0f, 4.0f);
    drawMeshUnflushed();
    glPopMatrix();
}

// glow's blur taps, as its passes draw them.
void blurPass(bool horizontal) {
    for (int i = 0; i <= 3; ++i) {
        const float w = blurWeight(i);
        glColor4f(w, w, w, w);
        drawOffsetQuad(side, horizontal ? i : 0, horizontal ? 0 : i);
        if (i == 0) continue;
        drawOffsetQuad(side, horizontal ? -i : 0, horizontal ? 0 : -i);
    }
}

// The passes clear colour only: their buffers' depth is not tested here, and the scene buffer's is cleared
// again before the next scene.
void glowPasses() {
    useWork();
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, scene.colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blurPass(true);

    sceneState = SceneState{{0.0f, 0.0f, 0.0f, 0.0f}, true};
    useScene();
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_LIGHTING);
    glBindTexture(GL_TEXTURE_2D, work.colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    blurPass(false);
}

// dither's and edges' window holds quads only, each over what was drawn before: no depth test, no depth.
void ditherComposite() {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    if (registerCombinersAvailable() && glExtensions.glActiveTextureARB != nullptr &&
        glExtensions.maxTextureUnits >= 2) {
        const RegisterCombiners& rc = registerCombiners();
        setupDitherCombiners(rc);
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        glEnable(GL_TEXTURE_2D);
        noiseTexture->bind();
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, scene.colour);
        glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
        rc.enable();
        drawOffsetQuad(noiseSide, 0, 0);
        rc.disable();
    }
    glDisable(GL_BLEND);
    glDisable(GL_ALPHA_TEST);
}

void edgesComposite() {
    glDisable(GL_BLEND);
    glDisable(GL_DEPTH_TEST);
    const GlExtensions& gl = glExtensions;
    if (!registerCombinersAvailable() || gl.glActiveTextureARB == nullptr || gl.glMultiTexCoord2fARB == nullptr ||
        gl.maxTextureUnits < 4)
        return;
    const RegisterCombiners& rc = registerCombiners();
    setupEdgeCombiners(rc);
    const GLenum units[] = {GL_TEXTURE0_ARB, GL_TEXTURE1_ARB, GL_TEXTURE2_ARB, GL_TEXTURE3_ARB};
    for (GLenum unit : units) {
        gl.glActiveTextureARB(unit);
        glEnable(GL_TEXTURE_2D);
        glBindTexture(GL_TEXTURE_2D, scene.colour);
    }
    rc.enable();
    // The four neighbours of each texel on units 0 to 3: left, right, below, above.
    const float d = 1.0f / static_cast<float>(side);
    beginViewportQuad();
    const struct {
        float s, t;
        GLint x, y;
    } corners[] = {{0.0f, 1.0f, -1, 1}, {0.0f, 0.0f, -1, -1}, {1.0f, 1.0f, 1, 1}, {1.0f, 0.0f, 1, -1}};
    glBegin(GL_TRIANGLE_STRIP);
    for (const auto& corner : corners) {
        gl.glMultiTexCoord2fARB(GL_TEXTURE0_ARB, corner.s - d, corner.t);
        gl.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, corner.s + d, corner.t);
        gl.glMultiTexCoord2fARB(GL_TEXTURE2_ARB, corner.s, corner.t - d);
        gl.glMultiTexCoord2fARB(GL_TEXTURE3_ARB, corner.s, corner.t + d);
        glVertex2i(corner.x, corner.y);
    }
    glEnd();
    endViewportQuad();
    rc.disable();
    glDisable(GL_BLEND);
    for (GLenum unit : {GL_TEXTURE2_ARB, GL_TEXTURE3_ARB}) {
        gl.glActiveTextureARB(unit);
        glDisable(GL_TEXTURE_2D);
    }
}

void glowComposite() {
    glDisable(GL_BLEND);
    glEnable(GL_DEPTH_TEST);
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_LIGHTING);
    drawFloorBunny();
    if (glExtensions.glActiveTextureARB != nullptr) glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    glEnable(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, scene.colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDisable(GL_LIGHTING);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE);
    drawOffsetQuad(side, 0, 0);
}

// The scene image in the window's top-left corner, as the inset draws it; without the depth test, which
// every fragment of it passes there.
void drawFloorInset() {
    glDisable(GL_DEPTH_TEST);
    if (glExtensions.glActiveTextureARB != nullptr) {
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        glDisable(GL_TEXTURE_2D);
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    }
    glEnable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glBindTexture(GL_TEXTURE_2D, scene.colour);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(-1.0f, 1.0f);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(-1.0f, 0.5f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(-0.5f, 1.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(-0.5f, 0.5f);
    glEnd();
}

// The scene buffer's steps: cleared, colour, camera and light, then the scene content.
void sceneSetup() {
    useScene();
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glEnable(GL_DEPTH_TEST);
    glColor4ub(255, 255, 255, 255);
    setupCamera();
    glLightfv(GL_LIGHT0, GL_POSITION, lightPosition);
    glLightfv(GL_LIGHT0, GL_SPOT_DIRECTION, spotDirection);
}

void sceneContent() {
    if (effect == Effect::glow) {
        glDisable(GL_LIGHTING);
        glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE);
        drawFloorBunny();
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glColor4ub(55, 55, 55, 55);
        drawFloor();
    } else {
        glEnable(GL_LIGHTING);
        drawFloorBunny();
    }
}

// The fragments and primitives of a frame's scene content, as the driver counts them.
struct SceneDraws {
    GLuint64 samples = 0;
    GLuint64 primitives = 0;
};

// One floor frame, in the order of the program's frame; the caller presents. With `counted`, the scene
// content runs inside the driver's fragment and primitive queries, which are waited for.
void floorFrame(SceneDraws* counted = nullptr) {
    animateLight();
    sceneSetup();
    GLuint queries[2] = {0, 0};
    if (counted != nullptr) {
        glGenQueries(2, queries);
        glBeginQuery(GL_SAMPLES_PASSED, queries[0]);
        glBeginQuery(GL_PRIMITIVES_GENERATED, queries[1]);
    }
    sceneContent();
    if (counted != nullptr) {
        glEndQuery(GL_PRIMITIVES_GENERATED);
        glEndQuery(GL_SAMPLES_PASSED);
        glGetQueryObjectui64v(queries[0], GL_QUERY_RESULT, &counted->samples);
        glGetQueryObjectui64v(queries[1], GL_QUERY_RESULT, &counted->primitives);
        glDeleteQueries(2, queries);
    }
    if (effect == Effect::glow) glowPasses();
    useWindow();
    // Only glow's composite draws the bunny into the window, with the depth test.
    glClear(effect == Effect::glow ? GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT : GL_COLOR_BUFFER_BIT);
    setupCamera();
    switch (effect) {
    case Effect::dither: ditherComposite(); break;
    case Effect::glow: glowComposite(); break;
    case Effect::edges: edgesComposite(); break;
    }
    drawFloorInset();
    drawHelpOverlay();
    windowLit = true;
    // No flush: the caller's swap flushes the frame.
}

// The program's start-up in the window's context, with framebuffer objects in place of the P-buffers.
void initFloor() {
    const EffectProgram& program = currentEffectProgram();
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
    if (program.buildResources != nullptr) program.buildResources();
    side = program.bufferSide;
    scene = makeTarget();
    work = makeTarget();
    sceneState = SceneState{};
    windowLit = false;
    delete floorTexture;
    floorTexture = new Texture;
    floorTexture->loadBmp("./data/floor2.bmp");
    if (!loadMesh("./data/bunny")) std::exit(1);
}

void renderFloorFrame() { floorFrame(); }

void shutdownFloor() {
    if (appWindow.renderContext == nullptr) return;
    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
    deleteTarget(scene);
    deleteTarget(work);
}

const EffectHooks floorHooks = {initFloor, renderFloorFrame, shutdownFloor};

// The floor's own copy of each program's frame, by the program's name. A program it has no copy of has no
// floor: it is refused, not drawn as another program's (whose resources it never made).
bool openFloor(const std::string& programName) {
    if (programName == "dither")
        effect = Effect::dither;
    else if (programName == "glow")
        effect = Effect::glow;
    else if (programName == "edges")
        effect = Effect::edges;
    else {
        std::fprintf(stderr, "no floor frame for program %s: add it in bench/floor_frame.cpp\n", programName.c_str());
        return false;
    }
    useEffectHooks(floorHooks);
    appWindow.fullscreen = FALSE;
    return static_cast<bool>(openProgramWindow());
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
    if (!openFloor(programName)) return 1;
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
    platform::holdTickCount(static_cast<DWORD>(ticks.front()));
    if (!openFloor(programName)) return 1;
    bool written = true;
    for (const unsigned long tick : ticks) {
        platform::holdTickCount(static_cast<DWORD>(tick));
        floorFrame();
        const std::string stem = directory + "/" + programName + "-" + std::to_string(tick);
        glReadBuffer(GL_BACK);
        written = writeReadBufferPng(stem + "-window.png", appWindow.width, appWindow.height) && written;
        SwapBuffers(appWindow.deviceContext);
        for (const auto& [target, name] : {std::pair{&scene, "-scene.png"}, std::pair{&work, "-work.png"}}) {
            glBindFramebuffer(GL_FRAMEBUFFER, target->framebuffer);
            written = writeReadBufferPng(stem + name, side, side) && written;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
    }
    closeAppWindow();
    return written ? 0 : 1;
}

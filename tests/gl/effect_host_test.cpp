// The effect host through the real shell and platform, with glow's effect plugged in (bufferSide 64): the
// texel-shifted quad, start-up into three contexts with their state, a first frame, shutdown when there is
// nothing or nothing more to destroy, and the fatal end when both P-buffers fail.
//
// Start-up reads ./data: each test works in a folder of its own holding a copy of the built data, so that the
// extension report it writes never meets another process's.

#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/host/effect_host.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/shell/app_window.h"
#include "programs/glow/glow_effect.h"
#include "tests/support/shell_state.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <system_error>
#include <vector>

using testing_support::GlTestWindow;
using testing_support::readPixels;

namespace {

constexpr int glowSide = 64;  // glow's bufferSide

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

// For the death test: every box goes to the error stream, where the parent process reads it.
int printAndAnswerOk(const platform::MessageBoxRecord& box) {
    std::fprintf(stderr, "message box [%s] [%s] type %u %s\n", box.caption.c_str(), box.text.c_str(), box.type,
                 box.hasOwner ? "owned" : "no owner");
    std::fflush(stderr);
    return IDOK;
}

std::filesystem::path runFolder;
void removeRunFolder() {
    std::error_code ignored;
    std::filesystem::current_path(std::filesystem::temp_directory_path(), ignored);
    std::filesystem::remove_all(runFolder, ignored);
}

long countOf(const std::vector<std::string>& lines, const std::string& line) {
    return std::count(lines.begin(), lines.end(), line);
}

class EffectHostTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        useEffectProgram(glowEffect);
        previousFolder = std::filesystem::current_path();
        runFolder =
            std::filesystem::temp_directory_path() / ("vantry_effect_host_" + std::to_string(std::random_device()()));
        std::error_code error;
        std::filesystem::create_directories(runFolder / "data", error);
        ASSERT_FALSE(error) << error.message();
        std::filesystem::copy(VANTRY_TEST_DATA_DIR, runFolder / "data", std::filesystem::copy_options::recursive,
                              error);
        ASSERT_FALSE(error) << "copying the built data: " << error.message();
        std::filesystem::current_path(runFolder);
        testing_support::startShellTest(answerOk);
    }

    void TearDown() override {
        testing_support::endShellTest();
        if (!previousFolder.empty()) std::filesystem::current_path(previousFolder);
        removeRunFolder();
    }

    static bool openProgramWindow() {
        return static_cast<bool>(openAppWindow("Vantry Post-Processing Effects", 640, 480, 32, false));
    }

    std::filesystem::path previousFolder;
};

// What the state table of the three contexts names, read from the current context.
struct ContextState {
    GLfloat clearColour[4];
    bool depthTest;
    bool blending;
    bool texturing;  // 2D texturing on unit 0
    bool lighting;
    bool light0;              // light 0 on
    GLfloat spotExponent;     // 18 once light 0 is set up, 0 by default
    GLfloat materialDiffuse;  // red of the front diffuse colour: 0.7 once set up, 0.8 by default
    bool culling;
    GLint frontFace;
    GLfloat colour[4];
};

ContextState readContextState() {
    ContextState state{};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, state.clearColour);
    state.depthTest = glIsEnabled(GL_DEPTH_TEST);
    state.blending = glIsEnabled(GL_BLEND);
    GLint activeUnit = 0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    EXPECT_EQ(activeUnit, GL_TEXTURE0) << "unit 0 is the active unit";
    state.texturing = glIsEnabled(GL_TEXTURE_2D);
    state.lighting = glIsEnabled(GL_LIGHTING);
    state.light0 = glIsEnabled(GL_LIGHT0);
    glGetLightfv(GL_LIGHT0, GL_SPOT_EXPONENT, &state.spotExponent);
    GLfloat diffuse[4] = {};
    glGetMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    state.materialDiffuse = diffuse[0];
    state.culling = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_FRONT_FACE, &state.frontFace);
    glGetFloatv(GL_CURRENT_COLOR, state.colour);
    return state;
}

void expectState(const ContextState& actual, const ContextState& expected, const char* context) {
    SCOPED_TRACE(context);
    for (int i = 0; i < 4; ++i) {
        EXPECT_FLOAT_EQ(actual.clearColour[i], expected.clearColour[i]) << "clear colour " << i;
        EXPECT_FLOAT_EQ(actual.colour[i], expected.colour[i]) << "current colour " << i;
    }
    EXPECT_EQ(actual.depthTest, expected.depthTest) << "depth test";
    EXPECT_EQ(actual.blending, expected.blending) << "blending";
    EXPECT_EQ(actual.texturing, expected.texturing) << "2D texturing";
    EXPECT_EQ(actual.lighting, expected.lighting) << "lighting";
    EXPECT_EQ(actual.light0, expected.light0) << "light 0";
    EXPECT_FLOAT_EQ(actual.spotExponent, expected.spotExponent) << "light 0's spot exponent";
    EXPECT_NEAR(actual.materialDiffuse, expected.materialDiffuse, 1e-6) << "material";
    EXPECT_EQ(actual.culling, expected.culling) << "face culling";
    EXPECT_EQ(actual.frontFace, expected.frontFace) << "front face";
}

TEST_F(EffectHostTest, StartUpLeavesTheSceneBufferCurrentAndEachContextInItsState) {
    ASSERT_TRUE(openProgramWindow());
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    ASSERT_NE(sceneBuffer, nullptr);
    ASSERT_NE(workBuffer, nullptr);
    EXPECT_EQ(wglGetCurrentContext(), sceneBuffer->renderContext);
    EXPECT_EQ(sceneBuffer->width, glowSide);
    EXPECT_EQ(workBuffer->height, glowSide);

    const ContextState scene = readContextState();
    ASSERT_TRUE(workBuffer->makeCurrent());
    const ContextState work = readContextState();
    GLint blendSource = 0, blendDestination = 0;
    glGetIntegerv(GL_BLEND_SRC, &blendSource);
    glGetIntegerv(GL_BLEND_DST, &blendDestination);
    ASSERT_TRUE(wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext));
    const ContextState window = readContextState();

    //                  clear colour           depth  blend  tex    light  light0 spot  diffuse cull  front    colour
    expectState(window,
                {{0.2f, 0.2f, 0.3f, 0}, true, false, true, false, true, 18.0f, 0.7f, true, GL_CCW, {1, 1, 1, 1}},
                "window");
    expectState(scene, {{1, 1, 1, 1}, true, false, false, false, true, 18.0f, 0.7f, true, GL_CCW, {0, 0, 0, 1}},
                "scene buffer");
    expectState(work, {{0, 0, 0, 0}, false, true, true, false, false, 0.0f, 0.8f, false, GL_CCW, {1, 1, 1, 1}},
                "work buffer");
    EXPECT_EQ(blendSource, GL_ONE);
    EXPECT_EQ(blendDestination, GL_ONE);
}

// The first frame starts from the scene buffer's context that start-up left current and ends in the window's.
TEST_F(EffectHostTest, AFrameAfterStartUpEndsInTheWindowContext) {
    ASSERT_TRUE(openProgramWindow());
    renderFrame();
    EXPECT_EQ(wglGetCurrentContext(), appWindow.renderContext);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    renderFrame();
    EXPECT_EQ(wglGetCurrentContext(), appWindow.renderContext);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
}

// The main loop's F8 step, repeated: every reopening holds one window with its context and the two
// P-buffers with theirs, and closing leaves nothing behind.
TEST_F(EffectHostTest, ReopeningTheWindowHoldsOnlyTheNewWindowsObjects) {
    for (int opening = 0; opening < 3; ++opening) {
        ASSERT_TRUE(openProgramWindow());
        renderFrame();
        const platform::LiveObjects open = platform::liveObjects();
        EXPECT_EQ(open.windows, 1);
        EXPECT_EQ(open.contexts, 3);
        EXPECT_EQ(open.pbuffers, 2);
        closeAppWindow();
        const platform::LiveObjects closed = platform::liveObjects();
        EXPECT_EQ(closed.windows + closed.contexts + closed.pbuffers, 0) << "after opening " << opening + 1;
    }
}

// Shut down twice without a start-up in between (the second is closeAppWindow's after an explicit one):
// the first destroys both P-buffers, the second only makes the window's context current.
TEST_F(EffectHostTest, ASecondShutdownDestroysNothing) {
    ASSERT_TRUE(openProgramWindow());
    platform::startTrace();
    shutdownEffect();
    const std::vector<std::string> first = platform::trace();
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first.front(), "wglMakeCurrent window");
    EXPECT_EQ(countOf(first, "wglDestroyPbufferARB"), 2);
    EXPECT_EQ(countOf(first, "wglDeleteContext"), 2);
    EXPECT_EQ(sceneBuffer, nullptr);
    EXPECT_EQ(workBuffer, nullptr);

    wglMakeCurrent(nullptr, nullptr);
    platform::startTrace();
    shutdownEffect();
    EXPECT_EQ(platform::trace(), std::vector<std::string>{"wglMakeCurrent window"});
    EXPECT_EQ(wglGetCurrentContext(), appWindow.renderContext);
}

// Before any start-up: a window context that never had the host.
TEST_F(EffectHostTest, AShutdownBeforeStartUpOnlyMakesTheWindowContextCurrent) {
    ASSERT_EQ(sceneBuffer, nullptr);
    ASSERT_EQ(workBuffer, nullptr);
    GlTestWindow window(glowSide, glowSide);
    ASSERT_TRUE(window.ok());
    appWindow.deviceContext = window.deviceContext;
    appWindow.renderContext = window.context;
    wglMakeCurrent(nullptr, nullptr);
    platform::startTrace();
    shutdownEffect();
    platform::stopTrace();
    EXPECT_EQ(platform::trace(), std::vector<std::string>{"wglMakeCurrent window"});
    EXPECT_EQ(wglGetCurrentContext(), window.context);
    appWindow.deviceContext = nullptr;
    appWindow.renderContext = nullptr;
}

// Window creation failing before start-up: the shell's close runs the shutdown, which destroys nothing.
TEST_F(EffectHostTest, AShutdownAfterAFailedOpenDestroysNothing) {
    platform::failStep(platform::Step::CreateContext, 0, 1);
    platform::startTrace();
    EXPECT_FALSE(openProgramWindow());
    platform::stopTrace();
    const std::vector<std::string>& calls = platform::trace();
    EXPECT_EQ(countOf(calls, "wglDestroyPbufferARB"), 0);
    EXPECT_EQ(countOf(calls, "wglDeleteContext"), 0);
    EXPECT_EQ(countOf(calls, "initEffect"), 0);
    EXPECT_EQ(sceneBuffer, nullptr);
    EXPECT_EQ(workBuffer, nullptr);
}

// What a death test's standard error must hold: exactly these boxes (caption "Vantry", OK button, no owner)
// in this order, as printAndAnswerOk prints them.
std::string printedBoxesPattern(const std::vector<const char*>& messages) {
    std::string pattern = "^";
    for (const char* text : messages)
        pattern += std::string("message box \\[Vantry\\] \\[") + text + "\\] type 0 no owner\n";
    return pattern + "$";
}

// A fatal failure of the platform, at start-up or in the frame after `framesBefore` frames: the step fails on
// its (skip + 1)-th call from then on, `times` times (0: all).
constexpr int atStartUp = -1;
struct FatalFailure {
    const char* name;
    int framesBefore;
    platform::Step step;
    unsigned skip;
    unsigned times;
    std::vector<const char*> messages;
};
std::ostream& operator<<(std::ostream& out, const FatalFailure& f) { return out << f.name; }

class EffectHostFatalFailureTest : public EffectHostTest, public ::testing::WithParamInterface<FatalFailure> {};

// A fatal failure shows only its own messages, if any (caption "Vantry", OK button, no owner), and ends the
// process with status 1 at once, without the shell's close. When both P-buffers fail, start-up still tries the
// second after the first, so both messages appear.
TEST_P(EffectHostFatalFailureTest, ShowsItsMessagesAndEndsWithStatusOne) {
    const FatalFailure failure = GetParam();
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const std::string expected = printedBoxesPattern(failure.messages);
    EXPECT_EXIT(
        {
            std::atexit(removeRunFolder);
            platform::answerMessageBoxes(printAndAnswerOk);
            if (failure.framesBefore == atStartUp) platform::failStep(failure.step, failure.skip, failure.times);
            if (!openProgramWindow()) std::_Exit(3);
            for (int frame = 0; frame < failure.framesBefore; ++frame) renderFrame();
            platform::failStep(failure.step, failure.skip, failure.times);
            renderFrame();
            std::fprintf(stderr, "the start-up and the frame returned\n");
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), expected);
}

const auto failureName = [](const ::testing::TestParamInfo<FatalFailure>& info) {
    return std::string(info.param.name);
};

// The window's own activation is the first wglMakeCurrent; the work buffer's is the second, the scene
// buffer's the third.
INSTANTIATE_TEST_SUITE_P(
    StartUp, EffectHostFatalFailureTest,
    ::testing::Values(
        FatalFailure{"BothPbuffers",
                     atStartUp,
                     platform::Step::CreatePbuffer,
                     0,
                     0,
                     {"P-Buffer konnte nicht angelegt werden !", "P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{"ScenePbuffer",
                     atStartUp,
                     platform::Step::CreatePbuffer,
                     0,
                     1,
                     {"P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{
            "WorkPbuffer", atStartUp, platform::Step::CreatePbuffer, 1, 1, {"P-Buffer konnte nicht angelegt werden !"}},
        // The window's context is the first wglCreateContext, the scene buffer's the second, the work
        // buffer's the third. A buffer without its device context or context is not valid.
        FatalFailure{"ScenePbufferDeviceContext",
                     atStartUp,
                     platform::Step::GetPbufferDC,
                     0,
                     1,
                     {"P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{"WorkPbufferDeviceContext",
                     atStartUp,
                     platform::Step::GetPbufferDC,
                     1,
                     1,
                     {"P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{"ScenePbufferContext",
                     atStartUp,
                     platform::Step::CreateContext,
                     1,
                     1,
                     {"P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{"WorkPbufferContext",
                     atStartUp,
                     platform::Step::CreateContext,
                     2,
                     1,
                     {"P-Buffer konnte nicht angelegt werden !"}},
        FatalFailure{"WorkContext", atStartUp, platform::Step::MakeCurrent, 1, 1, {}},
        FatalFailure{"SceneContext",
                     atStartUp,
                     platform::Step::MakeCurrent,
                     2,
                     1,
                     {"P-Buffer Kontext konnte nicht aktiviert werden !"}}),
    failureName);

// In glow's frame the calls come in this order: wglMakeCurrent scene buffer (host), work buffer, scene buffer
// (blur), window (host, result ignored); wglBindTexImageARB and wglReleaseTexImageARB scene buffer (horizontal
// pass), work buffer (vertical pass), scene buffer (composite), scene buffer (inset).
INSTANTIATE_TEST_SUITE_P(
    Frame, EffectHostFatalFailureTest,
    ::testing::Values(FatalFailure{"SceneContextAtFrameStart",
                                   2,
                                   platform::Step::MakeCurrent,
                                   0,
                                   1,
                                   {"P-Buffer Kontext konnte nicht aktiviert werden !"}},
                      FatalFailure{"WorkContextForTheHorizontalPass", 2, platform::Step::MakeCurrent, 1, 1, {}},
                      FatalFailure{"SceneContextForTheVerticalPass", 2, platform::Step::MakeCurrent, 2, 1, {}},
                      FatalFailure{"BindSceneImageInTheWorkBuffer", 2, platform::Step::BindTexImage, 0, 1, {}},
                      FatalFailure{"BindWorkImageInTheSceneBuffer", 2, platform::Step::BindTexImage, 1, 1, {}},
                      FatalFailure{"BindSceneImageForTheComposite", 2, platform::Step::BindTexImage, 2, 1, {}},
                      FatalFailure{"BindSceneImageForTheInset", 2, platform::Step::BindTexImage, 3, 1, {}},
                      FatalFailure{"ReleaseSceneImageInTheWorkBuffer", 2, platform::Step::ReleaseTexImage, 0, 1, {}},
                      FatalFailure{"ReleaseWorkImageInTheSceneBuffer", 2, platform::Step::ReleaseTexImage, 1, 1, {}},
                      FatalFailure{"ReleaseSceneImageAfterTheComposite", 2, platform::Step::ReleaseTexImage, 2, 1, {}},
                      FatalFailure{"ReleaseSceneImageAfterTheInset", 2, platform::Step::ReleaseTexImage, 3, 1, {}}),
    failureName);

struct Shift {
    int dx, dy;
};
std::ostream& operator<<(std::ostream& out, const Shift& s) { return out << "(" << s.dx << ", " << s.dy << ")"; }

// The texel-shifted quad on a 64 x 64 viewport over two 64 x 64 repeating textures, one per unit, each texel
// naming its own column and row: pixel (x, y) shows texel (x + dx, y + dy) modulo 64 on both units.
class OffsetQuadTest : public ::testing::TestWithParam<Shift> {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        useEffectProgram(glowEffect);
        window = std::make_unique<GlTestWindow>(glowSide, glowSide);
        ASSERT_TRUE(window->ok());
        discoverExtensions();
        ASSERT_NE(glExtensions.glActiveTextureARB, nullptr);
        ASSERT_NE(glExtensions.glMultiTexCoord2fARB, nullptr);
    }
    void TearDown() override { window.reset(); }

    // A texture of the current unit with repeat wrapping and linear filtering, as the host's are.
    static GLuint makeTexture(const std::vector<uint8_t>& texels) {
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, glowSide, glowSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
        glEnable(GL_TEXTURE_2D);
        return name;
    }

    static int unit0Red(int x) { return 4 * x + 2; }
    static int unit0Green(int y) { return 4 * y + 2; }
    static int unit1Blue(int x, int y) { return 4 * ((x + 3 * y) % glowSide) + 1; }

    std::unique_ptr<GlTestWindow> window;
};

TEST_P(OffsetQuadTest, ShowsTheTexelShiftedByWholeTexelsOnBothUnits) {
    const Shift shift = GetParam();
    std::vector<uint8_t> columnsAndRows(glowSide * glowSide * 4, 0), diagonals(glowSide * glowSide * 4, 0);
    for (int y = 0; y < glowSide; ++y)
        for (int x = 0; x < glowSide; ++x) {
            uint8_t* a = &columnsAndRows[(y * glowSide + x) * 4];
            a[0] = static_cast<uint8_t>(unit0Red(x));
            a[1] = static_cast<uint8_t>(unit0Green(y));
            a[3] = 255;
            uint8_t* b = &diagonals[(y * glowSide + x) * 4];
            b[2] = static_cast<uint8_t>(unit1Blue(x, y));
            b[3] = 255;
        }
    glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
    makeTexture(diagonals);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_ADD);  // unit 1 adds its blue to unit 0's red and green
    glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    makeTexture(columnsAndRows);
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glColor4f(1, 1, 1, 1);

    // Matrices that the quad must put back, with the projection selected.
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glTranslatef(0.25f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glScalef(0.5f, 0.5f, 1.0f);

    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
    drawOffsetQuad(glowSide, shift.dx, shift.dy);
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    const std::vector<uint8_t> pixels = readPixels(0, 0, glowSide, glowSide);

    int mismatches = 0;
    for (int y = 0; y < glowSide; ++y)
        for (int x = 0; x < glowSide; ++x) {
            const int sx = ((x + shift.dx) % glowSide + glowSide) % glowSide;
            const int sy = ((y + shift.dy) % glowSide + glowSide) % glowSide;
            const uint8_t* p = &pixels[(y * glowSide + x) * 4];
            const bool ok = std::abs(p[0] - unit0Red(sx)) <= 1 && std::abs(p[1] - unit0Green(sy)) <= 1 &&
                            std::abs(p[2] - unit1Blue(sx, sy)) <= 1;
            if (!ok && ++mismatches <= 5)
                ADD_FAILURE() << "pixel (" << x << ", " << y << ") shows " << int(p[0]) << " " << int(p[1]) << " "
                              << int(p[2]) << ", expected texel (" << sx << ", " << sy << ")";
        }
    EXPECT_EQ(mismatches, 0);

    const testing_support::MatrixState matrices = testing_support::readMatrices();
    EXPECT_EQ(matrices.mode, GL_MODELVIEW);
    EXPECT_FLOAT_EQ(matrices.modelview[12], 0.25f);
    EXPECT_FLOAT_EQ(matrices.projection[0], 0.5f);
}

// (1, 0) is the host's example: column x shows column x + 1, and column 63 shows column 0.
INSTANTIATE_TEST_SUITE_P(Shifts, OffsetQuadTest,
                         ::testing::Values(Shift{0, 0}, Shift{1, 0}, Shift{-1, 0}, Shift{0, 1}, Shift{0, -1},
                                           Shift{3, -3}, Shift{-2, 2}));

}  // namespace

// The shell through the real platform layer: opening and closing orders, every failure message, the window
// procedure's state and the main loop's handling of Esc, F8 and window close.

#include "platform/test_hooks.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer.h"
#include "postfx/shell/app_window.h"
#include "postfx/shell/effect_hooks.h"
#include "postfx/shell/main_loop.h"
#include "tests/support/shell_state.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <SDL.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

// The view's GL calls, counted where they find no current context, then passed on to the GL library: this
// test program's definitions come before the library's.
namespace {
int viewCallsWithoutContext = 0;

template <typename Function>
Function nextDefinition(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}
void countWithoutContext() {
    if (wglGetCurrentContext() == nullptr) ++viewCallsWithoutContext;
}
}  // namespace

extern "C" {
void APIENTRY glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    countWithoutContext();
    static const auto next = nextDefinition<void(APIENTRY*)(GLint, GLint, GLsizei, GLsizei)>("glViewport");
    next(x, y, width, height);
}
void APIENTRY glMatrixMode(GLenum mode) {
    countWithoutContext();
    static const auto next = nextDefinition<void(APIENTRY*)(GLenum)>("glMatrixMode");
    next(mode);
}
void APIENTRY glLoadIdentity() {
    countWithoutContext();
    static const auto next = nextDefinition<void(APIENTRY*)()>("glLoadIdentity");
    next();
}
}

// The effect hooks of this test: they record their calls and let a test act from inside the start-up.
namespace {
int initCalls = 0;
int frameCalls = 0;
int shutdownCalls = 0;
std::function<void()> onInit;
std::function<void()> onFrame;

void initEffect() {
    ++initCalls;
    platform::traceNote("initEffect");
    if (onInit) onInit();
}
void renderFrame() {
    ++frameCalls;
    if (onFrame) onFrame();
}
void shutdownEffect() {
    ++shutdownCalls;
    platform::traceNote("shutdownEffect");
}
const EffectHooks recordingHooks = {
    /*initEffect=*/initEffect,
    /*renderFrame=*/renderFrame,
    /*shutdownEffect=*/shutdownEffect,
};

int answerYes(const platform::MessageBoxRecord&) { return IDYES; }
int answerNo(const platform::MessageBoxRecord&) { return IDNO; }

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        testing_support::startShellTest(answerYes);
        useEffectHooks(recordingHooks);
        initCalls = frameCalls = shutdownCalls = 0;
        onInit = nullptr;
        onFrame = nullptr;
        std::memset(appWindow.keys, 0, sizeof(appWindow.keys));
    }
    void TearDown() override { testing_support::endShellTest(); }

    static bool open(bool fullscreen = false, INT32 width = 640, INT32 height = 480, INT32 bits = 32) {
        return static_cast<bool>(openAppWindow("Vantry Post-Processing Effects", width, height, bits, fullscreen));
    }
    static std::vector<std::string> boxTexts() {
        std::vector<std::string> texts;
        for (const auto& box : platform::recordedMessageBoxes()) texts.push_back(box.caption + ": " + box.text);
        return texts;
    }
};

TEST_F(ShellTest, OpensAndClosesInTheFixedOrder) {
    platform::startTrace();
    viewCallsWithoutContext = 0;
    ASSERT_TRUE(open());
    // The size message from inside CreateWindowExA, before the context exists, makes no GL call.
    EXPECT_EQ(viewCallsWithoutContext, 0);
    const std::vector<std::string> opened = platform::trace();
    EXPECT_EQ(opened, (std::vector<std::string>{"RegisterClassA VantryWindowClass",
                                                "CreateWindowExA Vantry Post-Processing Effects", "GetDC",
                                                "ChoosePixelFormat 32", "SetPixelFormat", "wglCreateContext",
                                                "wglMakeCurrent window", "ShowWindow", "initEffect"}));
    EXPECT_EQ(appWindow.width, 640);
    EXPECT_EQ(appWindow.height, 480);
    EXPECT_EQ(wglGetCurrentContext(), appWindow.renderContext);

    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 640);
    EXPECT_EQ(viewport[3], 480);
    GLfloat clear[4] = {};
    glGetFloatv(GL_COLOR_CLEAR_VALUE, clear);
    EXPECT_FLOAT_EQ(clear[0], 0.2f);
    EXPECT_FLOAT_EQ(clear[2], 0.3f);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST));
    GLint depthFunc = 0;
    glGetIntegerv(GL_DEPTH_FUNC, &depthFunc);
    EXPECT_EQ(depthFunc, GL_LEQUAL);

    platform::startTrace();
    closeAppWindow();
    EXPECT_EQ(platform::trace(),
              (std::vector<std::string>{"shutdownEffect", "wglMakeCurrent none", "wglDeleteContext", "ReleaseDC",
                                        "DestroyWindow", "UnregisterClassA VantryWindowClass"}));
    EXPECT_EQ(appWindow.window, nullptr);
    EXPECT_EQ(appWindow.deviceContext, nullptr);
    EXPECT_EQ(appWindow.renderContext, nullptr);
    EXPECT_TRUE(boxTexts().empty());
}

struct OpenFailure {
    platform::Step step;
    const char* message;
    const char* caption;
    bool windowExisted;
};
void PrintTo(const OpenFailure& failure, std::ostream* out) { *out << failure.message; }

class ShellOpenFailureTest : public ShellTest, public ::testing::WithParamInterface<OpenFailure> {};

TEST_P(ShellOpenFailureTest, ReleasesWhatExistsThenReportsOnce) {
    const OpenFailure failure = GetParam();
    platform::failStep(failure.step, 0, 1);
    platform::startTrace();
    EXPECT_FALSE(open());
    const auto& calls = platform::trace();

    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    const auto& box = platform::recordedMessageBoxes().front();
    EXPECT_EQ(box.text, failure.message);
    EXPECT_EQ(box.caption, failure.caption);
    EXPECT_EQ(box.type, static_cast<UINT>(MB_OK | MB_ICONERROR));
    EXPECT_FALSE(box.hasOwner);
    if (failure.step == platform::Step::RegisterClass) {
        EXPECT_EQ(calls.size(), 2u);  // the registration and its message, nothing else
        return;
    }
    // The close runs before the message: effect host first, the class last, only what exists in between.
    const auto position = [&](const std::string& line) {
        for (size_t i = 0; i < calls.size(); ++i)
            if (calls[i] == line) return static_cast<int>(i);
        return -1;
    };
    EXPECT_GE(position("shutdownEffect"), 0);
    EXPECT_GT(position("UnregisterClassA VantryWindowClass"), position("shutdownEffect"));
    EXPECT_EQ(position("DestroyWindow") >= 0, failure.windowExisted);
    EXPECT_GT(position(std::string("MessageBoxA ") + failure.message), position("UnregisterClassA VantryWindowClass"));
    EXPECT_EQ(position("initEffect"), -1);
    EXPECT_EQ(appWindow.window, nullptr);
    EXPECT_EQ(appWindow.renderContext, nullptr);
    // The class was unregistered, so it can be registered again.
    EXPECT_TRUE(open());
}

TEST_P(ShellOpenFailureTest, ProgramEndsWithStatusOne) {
    platform::failStep(GetParam().step, 0, 1);
    EXPECT_EQ(runMainLoop(), 1);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(frameCalls, 0);
    EXPECT_EQ(appWindow.window, nullptr);
}

// The same failures when the window is opened again by F8: the program ends at once with status 1.
TEST_P(ShellOpenFailureTest, FailedReopenAfterF8EndsWithStatusOne) {
    const platform::Step step = GetParam().step;
    onFrame = [step] {
        if (frameCalls != 1) return;
        platform::failStep(step, 0, 1);
        platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_F8, 1);
    };
    EXPECT_EQ(runMainLoop(), 1);
    EXPECT_EQ(frameCalls, 2);  // the key is dispatched in the next pass, which draws before it switches
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(appWindow.window, nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    EveryStep, ShellOpenFailureTest,
    ::testing::Values(
        OpenFailure{platform::Step::RegisterClass, "Fensterklasse konnte nicht registriert werden", "Vantry: Win Error",
                    false},
        OpenFailure{platform::Step::CreateWindow, "Fenster konnte nicht erzeugt werden", "Vantry: Win Error", false},
        OpenFailure{platform::Step::GetDC, "OpenGL Device Context konnte nicht erzeugt werden", "Vantry: Error", true},
        OpenFailure{platform::Step::ChoosePixelFormat, "Es wurde kein passendes Pixelformat gefunden", "Vantry: Error",
                    true},
        OpenFailure{platform::Step::SetPixelFormat, "Pixelformat konnnte nicht gesetzt werden", "Vantry: Error", true},
        OpenFailure{platform::Step::CreateContext, "Es konnte kein OpenGL Rendering Context erzeugt werden",
                    "Vantry: Error", true},
        OpenFailure{platform::Step::MakeCurrent, "OpenGl Rendering Context konnte nicht aktiviert werden",
                    "Vantry: Error", true}));

struct CloseFailure {
    platform::Step step;
    const char* message;
};

class ShellCloseFailureTest : public ShellTest, public ::testing::WithParamInterface<CloseFailure> {};

TEST_P(ShellCloseFailureTest, ReportsAndGoesOn) {
    ASSERT_TRUE(open());
    const HWND window = appWindow.window;
    platform::failStep(GetParam().step, 0, 1);
    platform::startTrace();
    closeAppWindow();
    ASSERT_GE(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::recordedMessageBoxes()[0].text, GetParam().message);
    EXPECT_EQ(platform::recordedMessageBoxes()[0].caption, "Vantry: OGL Error");
    if (GetParam().step == platform::Step::DestroyWindow) {
        // A class whose window still exists cannot be unregistered either: that failure is reported too.
        ASSERT_EQ(platform::recordedMessageBoxes().size(), 2u);
        EXPECT_EQ(platform::recordedMessageBoxes()[1].text,
                  "Regsitrierung der Fensterklasse konnte nicht rückgängig gemacht werden");
    } else {
        EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
    }
    // Every later release was still attempted and every handle is cleared.
    EXPECT_NE(std::find(platform::trace().begin(), platform::trace().end(), "UnregisterClassA VantryWindowClass"),
              platform::trace().end());
    EXPECT_EQ(appWindow.window, nullptr);
    EXPECT_EQ(appWindow.deviceContext, nullptr);
    EXPECT_EQ(appWindow.renderContext, nullptr);
    DestroyWindow(window);  // what the injected failure left behind
}

INSTANTIATE_TEST_SUITE_P(
    EveryRelease, ShellCloseFailureTest,
    ::testing::Values(CloseFailure{platform::Step::MakeCurrentNone, "DC/RC konnte nicht freigegeben werden"},
                      CloseFailure{platform::Step::DeleteContext, "Rendering Context konnte nicht freigegeben werden"},
                      CloseFailure{platform::Step::ReleaseDC, "Device Context konnte nicht freigegeben werden"},
                      CloseFailure{platform::Step::DestroyWindow, "HWND konnte nicht freigegeben werden"},
                      CloseFailure{platform::Step::UnregisterClass,
                                   "Regsitrierung der Fensterklasse konnte nicht rückgängig gemacht werden"}));

TEST_F(ShellTest, RefusedFullScreenAnsweredYesGoesOnInAFramedWindow) {
    // No display offers a mode of 321 x 123, so the display refuses it.
    const int cursorBefore = platform::cursorDisplayCount();
    ASSERT_TRUE(open(true, 321, 123));
    ASSERT_EQ(platform::recordedMessageBoxes().size(), 1u);
    const auto& box = platform::recordedMessageBoxes()[0];
    EXPECT_EQ(box.text, "Vollbild Modus wird nicht unterstützt. Weiter im Fenster ?");
    EXPECT_EQ(box.caption, "Vantry: OpenGL");
    EXPECT_EQ(box.type, static_cast<UINT>(MB_YESNO | MB_ICONEXCLAMATION));
    EXPECT_FALSE(appWindow.fullscreen);
    EXPECT_EQ(platform::cursorDisplayCount(), cursorBefore);
    EXPECT_FALSE(platform::fullscreenModeActive());
    closeAppWindow();
    EXPECT_EQ(platform::cursorDisplayCount(), cursorBefore);
}

// Full screen changes the mode of the whole display, which other tests running at the same time would see,
// and their windows' events would wake a minimised loop: these run on a display of their own (the ctest entry
// shell_own_display starts one for them).
class ShellOwnDisplayTest : public ShellTest {
protected:
    void SetUp() override {
        if (std::getenv("VANTRY_PRIVATE_DISPLAY") == nullptr)
            GTEST_SKIP() << "needs a display of its own: run through the ctest entry shell_own_display";
        ShellTest::SetUp();
    }
};

// A full-screen open changes the mode first, hides the cursor, then makes the window; the close shows the
// cursor and gives the mode back before the rendering context is released. Cursor count and screen size
// end where they started.
TEST_F(ShellOwnDisplayTest, FullScreenOpensAndClosesInTheFixedOrder) {
    const int cursorBefore = platform::cursorDisplayCount();
    int widthBefore = 0, heightBefore = 0;
    ASSERT_TRUE(platform::screenSize(&widthBefore, &heightBefore));
    if (widthBefore == 640 && heightBefore == 480) GTEST_SKIP() << "the screen is 640 x 480 already";
    platform::startTrace();
    ASSERT_TRUE(open(true));
    if (!platform::recordedMessageBoxes().empty()) GTEST_SKIP() << "this display offers no 640 x 480 mode";
    EXPECT_EQ(platform::trace(),
              (std::vector<std::string>{"RegisterClassA VantryWindowClass", "ChangeDisplaySettingsA mode",
                                        "ShowCursor FALSE", "CreateWindowExA Vantry Post-Processing Effects", "GetDC",
                                        "ChoosePixelFormat 32", "SetPixelFormat", "wglCreateContext",
                                        "wglMakeCurrent window", "ShowWindow", "initEffect"}));
    EXPECT_TRUE(appWindow.fullscreen);
    EXPECT_TRUE(platform::fullscreenModeActive());
    EXPECT_EQ(platform::cursorDisplayCount(), cursorBefore - 1);
    int width = 0, height = 0;
    platform::screenSize(&width, &height);
    EXPECT_EQ(width, 640);
    EXPECT_EQ(height, 480);

    platform::startTrace();
    closeAppWindow();
    EXPECT_EQ(platform::trace(),
              (std::vector<std::string>{"shutdownEffect", "ChangeDisplaySettingsA restore", "ShowCursor TRUE",
                                        "wglMakeCurrent none", "wglDeleteContext", "ReleaseDC", "DestroyWindow",
                                        "UnregisterClassA VantryWindowClass"}));
    EXPECT_EQ(platform::cursorDisplayCount(), cursorBefore);
    EXPECT_FALSE(platform::fullscreenModeActive());
    platform::screenSize(&width, &height);
    EXPECT_EQ(width, widthBefore);
    EXPECT_EQ(height, heightBefore);
}

// The screen size once it has settled: a process that ended without running any code of its own (a crash,
// SIGKILL) leaves the restore to the guardian process, which acts as soon as the process is gone.
std::pair<int, int> screenSizeOnceBack(int widthBefore, int heightBefore) {
    int width = 0, height = 0;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        platform::screenSize(&width, &height);
        if (width == widthBefore && height == heightBefore) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    } while (std::chrono::steady_clock::now() < deadline);
    return {width, height};
}

// A process that ends while in full screen gives the screen back however it ends, as Win32 undoes a
// CDS_FULLSCREEN change at the end of its process: through exit() (the effect host's fatal failures), a
// fatal signal and SIGKILL alike.
TEST_F(ShellOwnDisplayTest, EndingInFullScreenGivesTheScreenBack) {
    int widthBefore = 0, heightBefore = 0;
    ASSERT_TRUE(platform::screenSize(&widthBefore, &heightBefore));
    if (widthBefore == 640 && heightBefore == 480) GTEST_SKIP() << "the screen is 640 x 480 already";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto inFullScreen = [] {
        if (!open(true) || !platform::recordedMessageBoxes().empty()) std::_Exit(3);
        int width = 0, height = 0;
        platform::screenSize(&width, &height);
        if (width != 640 || height != 480) std::_Exit(4);
    };
    const std::pair<int, int> before{widthBefore, heightBefore};
    EXPECT_EXIT(
        {
            inFullScreen();
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    EXPECT_EQ(screenSizeOnceBack(widthBefore, heightBefore), before) << "after exit(1)";
    EXPECT_EXIT(
        {
            inFullScreen();
            std::raise(SIGSEGV);
        },
        ::testing::KilledBySignal(SIGSEGV), "");
    EXPECT_EQ(screenSizeOnceBack(widthBefore, heightBefore), before) << "after a crash";
    EXPECT_EXIT(
        {
            inFullScreen();
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(screenSizeOnceBack(widthBefore, heightBefore), before) << "after SIGKILL";
}

// The program's own restore at exit() (the effect host's fatal failures end it that way), seen without the
// guardian process, which would otherwise give the mode back in its place: the screen is back before the
// process has ended.
TEST_F(ShellOwnDisplayTest, ExitGivesTheScreenBackWithoutTheGuardian) {
    int widthBefore = 0, heightBefore = 0;
    ASSERT_TRUE(platform::screenSize(&widthBefore, &heightBefore));
    if (widthBefore == 640 && heightBefore == 480) GTEST_SKIP() << "the screen is 640 x 480 already";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto inFullScreenAlone = [] {
        platform::keepScreenGuardianAway(true);
        if (!open(true) || !platform::recordedMessageBoxes().empty()) std::_Exit(3);
        int width = 0, height = 0;
        platform::screenSize(&width, &height);
        if (width != 640 || height != 480) std::_Exit(4);
    };
    EXPECT_EXIT(
        {
            inFullScreenAlone();
            std::exit(1);
        },
        ::testing::ExitedWithCode(1), "");
    int width = 0, height = 0;
    platform::screenSize(&width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(widthBefore, heightBefore))
        << "the screen stays changed after exit(1)";
}

}  // namespace

namespace platform {
bool operator==(const ScreenArea& a, const ScreenArea& b) {
    return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::ostream& operator<<(std::ostream& stream, const ScreenArea& area) {
    return stream << area.width << "x" << area.height << "+" << area.x << "+" << area.y;
}
}  // namespace platform

namespace {

// The resolution the screen reports stays in 640 x 480: its physical size shrinks with it.
TEST_F(ShellOwnDisplayTest, FullScreenKeepsTheScreensResolution) {
    int width = 0, height = 0, widthMm = 0, heightMm = 0;
    ASSERT_TRUE(platform::screenSize(&width, &height));
    ASSERT_TRUE(platform::screenPhysicalSize(&widthMm, &heightMm));
    if (width == 640 || widthMm == 0 || heightMm == 0) GTEST_SKIP() << "no resolution to keep";
    ASSERT_TRUE(open(true));
    if (!platform::recordedMessageBoxes().empty()) GTEST_SKIP() << "this display offers no 640 x 480 mode";
    int fullWidth = 0, fullHeight = 0, fullWidthMm = 0, fullHeightMm = 0;
    platform::screenSize(&fullWidth, &fullHeight);
    platform::screenPhysicalSize(&fullWidthMm, &fullHeightMm);
    closeAppWindow();
    ASSERT_EQ(std::make_pair(fullWidth, fullHeight), std::make_pair(640, 480));
    // Millimetres are whole numbers: within one of the same resolution.
    EXPECT_NEAR(fullWidthMm, widthMm * 640.0 / width, 1.0);
    EXPECT_NEAR(fullHeightMm, heightMm * 480.0 / height, 1.0);
    int backWidthMm = 0, backHeightMm = 0;
    platform::screenPhysicalSize(&backWidthMm, &backHeightMm);
    EXPECT_EQ(std::make_pair(backWidthMm, backHeightMm), std::make_pair(widthMm, heightMm));
}

// The server takes the CRTC's new mode but refuses the screen's size that goes with it (an X error on the
// second request): the change is reported as failed, so the question appears, and what the server took is
// undone; Yes goes on in a window.
TEST_F(ShellOwnDisplayTest, PartlyRefusedChangeIsReportedAndUndone) {
    const std::vector<platform::ScreenArea> before = platform::screenAreas();
    ASSERT_FALSE(before.empty());
    platform::failStep(platform::Step::ScreenSizeRefused, 0, 1);
    ASSERT_TRUE(open(true));
    EXPECT_EQ(boxTexts(),
              (std::vector<std::string>{"Vantry: OpenGL: Vollbild Modus wird nicht unterstützt. Weiter im Fenster ?"}));
    EXPECT_FALSE(appWindow.fullscreen);
    EXPECT_FALSE(platform::fullscreenModeActive());
    EXPECT_EQ(platform::screenAreas(), before);
    closeAppWindow();
}

// The guardians end in the moment between their start and the arm before the change: new ones are started
// and F8 goes to full screen all the same, guarded (a crash then still gives the mode back).
TEST_F(ShellOwnDisplayTest, GuardiansGoneBeforeTheirArmAreStartedAgain) {
    int widthBefore = 0, heightBefore = 0;
    ASSERT_TRUE(platform::screenSize(&widthBefore, &heightBefore));
    if (widthBefore == 640 && heightBefore == 480) GTEST_SKIP() << "the screen is 640 x 480 already";
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    const auto inFullScreen = [] {
        platform::failStep(platform::Step::GuardianGoneBeforeArm, 0, 1);
        if (!open(true)) std::_Exit(2);
        if (!platform::recordedMessageBoxes().empty()) std::_Exit(3);
        int width = 0, height = 0;
        platform::screenSize(&width, &height);
        if (width != 640 || height != 480) std::_Exit(4);
    };
    EXPECT_EXIT(
        {
            inFullScreen();
            std::raise(SIGKILL);
        },
        ::testing::KilledBySignal(SIGKILL), "");
    EXPECT_EQ(screenSizeOnceBack(widthBefore, heightBefore), std::make_pair(widthBefore, heightBefore))
        << "after SIGKILL";
}

// Two outputs side by side (Xorg's dummy driver, DUMMY0 and DUMMY1 at 1024 x 768): the ctest entry
// shell_two_outputs starts that server for these.
class ShellTwoOutputsTest : public ShellTest {
protected:
    void SetUp() override {
        if (std::getenv("VANTRY_TWO_OUTPUTS") == nullptr)
            GTEST_SKIP() << "needs two outputs: run through the ctest entry shell_two_outputs";
        ShellTest::SetUp();
    }
    static std::vector<platform::ScreenArea> desktop() { return {{0, 0, 1024, 768}, {1024, 0, 1024, 768}}; }
};

// With no window shown before, full screen changes the primary output, here the second one, and only it.
// (The first test of its ctest entry: no earlier window has chosen an output.)
TEST_F(ShellTwoOutputsTest, FirstFullScreenChangesThePrimaryOutputOnly) {
    ASSERT_EQ(std::system("xrandr --output DUMMY1 --primary"), 0);
    ASSERT_EQ(platform::screenAreas(), desktop());
    ASSERT_TRUE(open(true));
    ASSERT_TRUE(platform::recordedMessageBoxes().empty()) << boxTexts().front();
    EXPECT_EQ(platform::screenAreas(), (std::vector<platform::ScreenArea>{{0, 0, 1024, 768}, {1024, 0, 640, 480}}));
    int width = 0, height = 0;
    platform::screenSize(&width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(1664, 768));
    closeAppWindow();
    EXPECT_EQ(platform::screenAreas(), desktop());
    platform::screenSize(&width, &height);
    EXPECT_EQ(std::make_pair(width, height), std::make_pair(2048, 768));
}

// After a window on the first output (at the screen's corner), full screen changes that output, though the
// other one is the primary.
TEST_F(ShellTwoOutputsTest, FullScreenChangesTheOutputTheWindowWasOn) {
    ASSERT_EQ(std::system("xrandr --output DUMMY1 --primary"), 0);
    ASSERT_TRUE(open(false));
    closeAppWindow();
    ASSERT_TRUE(open(true));
    ASSERT_TRUE(platform::recordedMessageBoxes().empty()) << boxTexts().front();
    EXPECT_EQ(platform::screenAreas(), (std::vector<platform::ScreenArea>{{0, 0, 640, 480}, {1024, 0, 1024, 768}}));
    closeAppWindow();
    EXPECT_EQ(platform::screenAreas(), desktop());
}

// A mode that the display lists but cannot switch to is refused by ChangeDisplaySettingsA itself, so the
// question appears; Yes goes on in a window, with the screen untouched.
TEST_F(ShellOwnDisplayTest, ListedModeThatCannotBeAppliedBringsTheQuestion) {
    int widthBefore = 0, heightBefore = 0;
    platform::screenSize(&widthBefore, &heightBefore);
    platform::failStep(platform::Step::ApplyDisplayMode);
    const int cursorBefore = platform::cursorDisplayCount();
    ASSERT_TRUE(open(true));
    ASSERT_EQ(boxTexts(),
              (std::vector<std::string>{"Vantry: OpenGL: Vollbild Modus wird nicht unterstützt. Weiter im Fenster ?"}));
    EXPECT_FALSE(appWindow.fullscreen);
    EXPECT_FALSE(platform::fullscreenModeActive());
    EXPECT_EQ(platform::cursorDisplayCount(), cursorBefore);
    int width = 0, height = 0;
    platform::screenSize(&width, &height);
    EXPECT_EQ(width, widthBefore);
    EXPECT_EQ(height, heightBefore);
}

TEST_F(ShellTest, RefusedFullScreenAnsweredNoFailsSilentlyAndKeepsTheClass) {
    platform::answerMessageBoxes(answerNo);
    platform::startTrace();
    EXPECT_FALSE(open(true, 321, 123));
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
    EXPECT_EQ(platform::trace().back(), "MessageBoxA Vollbild Modus wird nicht unterstützt. Weiter im Fenster ?");
    EXPECT_EQ(initCalls, 0);
    EXPECT_EQ(shutdownCalls, 0);
    // Still registered: unregistering succeeds exactly once.
    EXPECT_TRUE(UnregisterClassA("VantryWindowClass", GetModuleHandleA(nullptr)));
}

TEST_F(ShellTest, SecondOpenReusesTheFirstPixelFormatRequest) {
    // An earlier test in this process may have built the request already; this one opens twice with
    // different depths and the second must ask with the same depth as the first.
    platform::startTrace();
    ASSERT_TRUE(open(false, 640, 480, 32));
    closeAppWindow();
    ASSERT_TRUE(open(false, 640, 480, 16));
    int requests = 0;
    for (const auto& line : platform::trace())
        if (line.rfind("ChoosePixelFormat", 0) == 0) {
            EXPECT_EQ(line, "ChoosePixelFormat 32");
            ++requests;
        }
    EXPECT_EQ(requests, 2);
}

TEST_F(ShellTest, WindowProcedureState) {
    ASSERT_TRUE(open());
    const HWND window = appWindow.window;

    // Minimising sends a size of 0 x 0: height becomes 1, the viewport 0 x 1.
    appWindowProc(window, WM_SIZE, SIZE_MINIMIZED, MAKELPARAM(0, 0));
    EXPECT_EQ(appWindow.width, 0);
    EXPECT_EQ(appWindow.height, 1);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 0);
    EXPECT_EQ(viewport[3], 1);

    // Only the minimised flag clears active; losing the focus does not.
    appWindowProc(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 0), 0);
    EXPECT_TRUE(appWindow.active);
    appWindowProc(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
    EXPECT_FALSE(appWindow.active);
    appWindowProc(window, WM_ACTIVATE, MAKEWPARAM(WA_ACTIVE, 0), 0);
    EXPECT_TRUE(appWindow.active);

    // Key states: a pair leaves 0, auto-repeated key-downs keep 1, codes of 256 or more touch nothing.
    appWindowProc(window, WM_KEYDOWN, 'A', 0);
    appWindowProc(window, WM_KEYUP, 'A', 0);
    EXPECT_EQ(appWindow.keys[int('A')], 0);
    appWindowProc(window, WM_KEYDOWN, 'B', 1);
    appWindowProc(window, WM_KEYDOWN, 'B', 1 | (1 << 30));
    EXPECT_EQ(appWindow.keys[int('B')], 1);
    BYTE before[256];
    std::memcpy(before, appWindow.keys, sizeof(before));
    appWindowProc(window, WM_KEYDOWN, 256 + VK_ESCAPE, 0);
    appWindowProc(window, WM_KEYUP, 256 + 'B', 0);
    EXPECT_EQ(std::memcmp(before, appWindow.keys, sizeof(before)), 0);
    appWindowProc(window, WM_SYSKEYDOWN, VK_F10, 0);
    EXPECT_EQ(appWindow.keys[VK_F10], 0);

    // Close only posts the quit message; the window stays.
    appWindowProc(window, WM_CLOSE, 0, 0);
    MSG msg{};
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE))
        if (msg.message == WM_QUIT) quit = true;
    EXPECT_TRUE(quit);
    EXPECT_EQ(msg.wParam, 0u);
    EXPECT_NE(appWindow.window, nullptr);
}

TEST_F(ShellTest, SizeMessageResetsTheWindowsViewNotAnotherContexts) {
    ASSERT_TRUE(open());
    discoverExtensions();
    PBuffer buffer(64, 64, appWindow.deviceContext);
    ASSERT_EQ(buffer.valid, 1);
    ASSERT_TRUE(buffer.makeCurrent());  // as after the effect host's start-up, before the first frame

    appWindowProc(appWindow.window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(320, 200));
    EXPECT_EQ(wglGetCurrentContext(), appWindow.renderContext);
    GLint viewport[4] = {};
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 320);
    EXPECT_EQ(viewport[3], 200);
    ASSERT_TRUE(buffer.makeCurrent());
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[2], 64);
    EXPECT_EQ(viewport[3], 64);
    wglMakeCurrent(appWindow.deviceContext, appWindow.renderContext);
}

TEST_F(ShellTest, MainLoopEndsWithStatusZeroWhenTheWindowIsClosed) {
    onFrame = [] {
        if (frameCalls == 3) PostMessageA(appWindow.window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(runMainLoop(), 0);
    EXPECT_EQ(frameCalls, 3);
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(shutdownCalls, 1);
    EXPECT_EQ(appWindow.window, nullptr);
}

TEST_F(ShellTest, MainLoopEndsOnEscapeWithStatusZero) {
    onFrame = [] {
        if (frameCalls == 2) platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_ESCAPE, 1);
    };
    // The last message retrieved is Esc's key-down, whose parameter 27 would read as a failure.
    EXPECT_EQ(runMainLoop(), 0);
    EXPECT_EQ(frameCalls, 2);
    EXPECT_EQ(shutdownCalls, 1);
}

TEST_F(ShellTest, EscapeIsIgnoredWhileMinimised) {
    onFrame = [] {
        if (frameCalls != 1) return;
        const HWND window = appWindow.window;
        platform::deliverMessage(window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
        platform::deliverMessage(window, WM_KEYDOWN, VK_ESCAPE, 1);
        platform::deliverMessage(window, WM_CLOSE, 0, 0);
    };
    EXPECT_EQ(runMainLoop(), 0);  // ended by the close, not Esc
    EXPECT_EQ(frameCalls, 1);
}

// Minimised, the loop sleeps in WaitMessage until the display delivers something, here a restore pushed
// from another thread after a while; then it draws again at once. Spinning instead would spend about as
// much processor time as the wait lasted.
TEST_F(ShellOwnDisplayTest, MinimisedLoopSleepsUntilTheRestoreThenDrawsAgain) {
    constexpr auto pause = std::chrono::milliseconds(400);
    std::thread restorer;
    std::chrono::steady_clock::time_point minimisedAt, resumedAt;
    std::clock_t processorAtMinimise = 0, processorAtResume = 0;
    // A window manager sends its focus and map events just after the window appears: the minimise comes
    // once they are through, so that none of them can end it early.
    const auto started = std::chrono::steady_clock::now();
    int minimisedFrame = 0;
    onFrame = [&] {
        if (minimisedFrame == 0 && std::chrono::steady_clock::now() - started > std::chrono::milliseconds(300)) {
            minimisedFrame = frameCalls;
            platform::deliverMessage(appWindow.window, WM_ACTIVATE, MAKEWPARAM(WA_INACTIVE, 1), 0);
            const Uint32 windowId = SDL_GetWindowID(SDL_GL_GetCurrentWindow());
            restorer = std::thread([windowId, pause] {
                std::this_thread::sleep_for(pause);
                SDL_Event restored{};
                restored.type = SDL_WINDOWEVENT;
                restored.window.windowID = windowId;
                restored.window.event = SDL_WINDOWEVENT_RESTORED;
                SDL_PushEvent(&restored);
            });
            minimisedAt = std::chrono::steady_clock::now();
            processorAtMinimise = std::clock();
        } else if (minimisedFrame != 0 && frameCalls == minimisedFrame + 1) {
            resumedAt = std::chrono::steady_clock::now();
            processorAtResume = std::clock();
            PostMessageA(appWindow.window, WM_CLOSE, 0, 0);
        }
    };
    EXPECT_EQ(runMainLoop(), 0);
    restorer.join();
    ASSERT_EQ(frameCalls, minimisedFrame + 1);
    const auto waited = resumedAt - minimisedAt;
    EXPECT_GE(waited, pause - std::chrono::milliseconds(20));
    EXPECT_LT(waited, pause + std::chrono::milliseconds(300)) << "drawing resumed late";
    const double processorSeconds = double(processorAtResume - processorAtMinimise) / CLOCKS_PER_SEC;
    EXPECT_LT(processorSeconds, 0.1) << "the loop kept the processor busy while minimised";
}

TEST_F(ShellTest, EscapeAndF8InOnePassSwitchOnceThenEnd) {
    onFrame = [] {
        if (frameCalls != 1) return;
        platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_F8, 1);
        platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_ESCAPE, 1);
    };
    platform::startTrace();
    EXPECT_EQ(runMainLoop(), 0);
    EXPECT_EQ(frameCalls, 1);
    EXPECT_EQ(initCalls, 2);      // the start and the switch
    EXPECT_EQ(shutdownCalls, 2);  // the switch and the end
    // The switch asked for full screen; where the display refused it, the answer Yes kept a window.
    int fullscreenRequests = 0;
    for (const auto& line : platform::trace())
        if (line == "ChangeDisplaySettingsA mode") ++fullscreenRequests;
    EXPECT_EQ(fullscreenRequests, 1);
}

// A key pressed and released between two passes (a frame that outlasts the press, on a slow driver) puts
// both messages into one drain of the queue. Each such press is acted on, once; a close ends a loop that
// missed it.
TEST_F(ShellTest, KeyPressedAndReleasedWithinOneDrainIsActedOnOnce) {
    struct Case {
        UINT key;
        int expectedFrames;
        int expectedOpens;
    };
    for (const Case& keyCase : {Case{VK_ESCAPE, 2, 1}, Case{VK_F8, 6, 2}}) {
        SCOPED_TRACE(keyCase.key == VK_ESCAPE ? "Esc" : "F8");
        frameCalls = initCalls = shutdownCalls = 0;
        static UINT key;
        key = keyCase.key;
        onFrame = [] {
            if (frameCalls == 2) {
                platform::deliverMessage(appWindow.window, WM_KEYDOWN, key, 1);
                platform::deliverMessage(appWindow.window, WM_KEYUP, key, 1 | (3u << 30));
            }
            if (frameCalls == 6) PostMessageA(appWindow.window, WM_CLOSE, 0, 0);
        };
        EXPECT_EQ(runMainLoop(), 0);
        EXPECT_EQ(frameCalls, keyCase.expectedFrames);
        EXPECT_EQ(initCalls, keyCase.expectedOpens);
        EXPECT_EQ(appWindow.keys[keyCase.key], 0);
        appWindow.fullscreen = FALSE;
    }
}

TEST_F(ShellTest, RefusedSwitchAnsweredNoEndsWithStatusZero) {
    platform::answerMessageBoxes(answerNo);
    platform::failStep(platform::Step::ChangeDisplaySettings);
    onFrame = [] {
        if (frameCalls == 1) platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_F8, 1);
    };
    EXPECT_EQ(runMainLoop(), 0);
    EXPECT_EQ(initCalls, 1);
    EXPECT_EQ(shutdownCalls, 1);
    EXPECT_EQ(platform::recordedMessageBoxes().size(), 1u);
}

TEST_F(ShellTest, NoFrameWhileMessagesKeepArriving) {
    onFrame = [] {
        if (frameCalls != 1) return;
        // A burst of messages with Esc in the middle: the Esc is acted on only once the queue is empty,
        // so no frame is drawn in between.
        for (int i = 0; i < 50; ++i) platform::deliverMessage(appWindow.window, WM_KEYUP, 'X', 0);
        platform::deliverMessage(appWindow.window, WM_KEYDOWN, VK_ESCAPE, 1);
        for (int i = 0; i < 50; ++i) platform::deliverMessage(appWindow.window, WM_KEYUP, 'Y', 0);
    };
    runMainLoop();
    EXPECT_EQ(frameCalls, 1);
}

}  // namespace

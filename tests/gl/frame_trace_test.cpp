// The order of a whole frame's calls, for each program: the platform's life-cycle calls (context switches)
// and the core GL calls on their way to the driver, recorded over the first two frames after start-up at a
// held tick count, and compared line by line with the recorded order in programs/<program>/frame_trace.txt.
// A change of the host or an effect that moves, adds or drops a call shows here; a deliberate change of the
// order regenerates the file (VANTRY_WRITE_FRAME_TRACES=1 writes it instead of comparing).

#include "platform/test_hooks.h"
#include "postfx/host/effect_host.h"
#include "postfx/shell/app_window.h"
#include "programs/effect_catalogue.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace {

// Defines core GL functions with C linkage, so that calls from the programs' code arrive here
// first; each wrapper notes its name and arguments in the platform's trace and passes the call on.
// The forwarding looks the name up with RTLD_NEXT, which searches after the object holding the
// wrapper; an ordinary lookup could find the wrapper again and recurse without end. The test runs
// once per program name: it opens the window, traces two frames and compares the lines with the
// recorded file, or writes that file. The trace is shared state, started after start-up and
// stopped before it is read.
template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The attribute makes the compiler check the arguments against the format string, as it does for
// printf. It stands on a separate declaration because GCC does not accept it in this place on a
// definition.
void note(const char* format, ...) __attribute__((format(printf, 1, 2)));
void note(const char* format, ...) {
    // vsnprintf cuts a longer line at 159 characters and still terminates it.
    char line[160];
    va_list arguments;
    va_start(arguments, format);
    std::vsnprintf(line, sizeof(line), format, arguments);
    va_end(arguments);
    platform::traceNote(line);
}

}  // namespace

// The core calls of the frame, recorded and passed on to the driver.
extern "C" {
void glClear(GLbitfield mask) {
    // Noted before the call is forwarded, so lines stand in the order the calls were made.
    // Clearing colour and depth, 0x4000 | 0x100, gives "glClear 0x4100".
    note("glClear 0x%x", mask);
    // Nothing checks the type or the name against the wrapper: both are written by hand and must
    // match its signature and its own name.
    next<void (*)(GLbitfield)>("glClear")(mask);
}
void glClearColor(GLclampf r, GLclampf g, GLclampf b, GLclampf a) {
    // %g keeps six significant digits and drops trailing zeros, so 1.0f is noted as "1"; a smaller
    // difference does not show in the trace.
    note("glClearColor %g %g %g %g", r, g, b, a);
    next<void (*)(GLclampf, GLclampf, GLclampf, GLclampf)>("glClearColor")(r, g, b, a);
}
void glEnable(GLenum cap) {
    note("glEnable 0x%x", cap);
    next<void (*)(GLenum)>("glEnable")(cap);
}
void glDisable(GLenum cap) {
    note("glDisable 0x%x", cap);
    next<void (*)(GLenum)>("glDisable")(cap);
}
void glBindTexture(GLenum target, GLuint texture) {
    note("glBindTexture 0x%x %u", target, texture);
    next<void (*)(GLenum, GLuint)>("glBindTexture")(target, texture);
}
void glBegin(GLenum mode) {
    note("glBegin 0x%x", mode);
    next<void (*)(GLenum)>("glBegin")(mode);
}
void glEnd() {
    note("glEnd");
    next<void (*)()>("glEnd")();
}
void glDrawElements(GLenum mode, GLsizei count, GLenum type, const void* indices) {
    // The index address is passed on but not noted, since it can differ from run to run and would
    // break the comparison.
    note("glDrawElements 0x%x %d 0x%x", mode, count, type);
    next<void (*)(GLenum, GLsizei, GLenum, const void*)>("glDrawElements")(mode, count, type, indices);
}
void glVertexPointer(GLint size, GLenum type, GLsizei stride, const void* pointer) {
    // For the same reason the pointer is reduced to whether there is one.
    note("glVertexPointer %d 0x%x %d %s", size, type, stride, pointer != nullptr ? "array" : "null");
    next<void (*)(GLint, GLenum, GLsizei, const void*)>("glVertexPointer")(size, type, stride, pointer);
}
void glFlush() {
    note("glFlush");
    next<void (*)()>("glFlush")();
}
void glColorMask(GLboolean r, GLboolean g, GLboolean b, GLboolean a) {
    note("glColorMask %d %d %d %d", r, g, b, a);
    next<void (*)(GLboolean, GLboolean, GLboolean, GLboolean)>("glColorMask")(r, g, b, a);
}
void glBlendFunc(GLenum source, GLenum destination) {
    note("glBlendFunc 0x%x 0x%x", source, destination);
    next<void (*)(GLenum, GLenum)>("glBlendFunc")(source, destination);
}
void glAlphaFunc(GLenum function, GLclampf reference) {
    note("glAlphaFunc 0x%x %g", function, reference);
    next<void (*)(GLenum, GLclampf)>("glAlphaFunc")(function, reference);
}
void glTexEnvi(GLenum target, GLenum name, GLint value) {
    note("glTexEnvi 0x%x 0x%x 0x%x", target, name, value);
    next<void (*)(GLenum, GLenum, GLint)>("glTexEnvi")(target, name, value);
}
void glLightfv(GLenum light, GLenum name, const GLfloat* values) {
    // The values are not noted: a moved light with the same calls leaves the trace unchanged.
    note("glLightfv 0x%x 0x%x", light, name);
    next<void (*)(GLenum, GLenum, const GLfloat*)>("glLightfv")(light, name, values);
}
void glColor4ub(GLubyte r, GLubyte g, GLubyte b, GLubyte a) {
    note("glColor4ub %u %u %u %u", r, g, b, a);
    next<void (*)(GLubyte, GLubyte, GLubyte, GLubyte)>("glColor4ub")(r, g, b, a);
}
void glColor4f(GLfloat r, GLfloat g, GLfloat b, GLfloat a) {
    note("glColor4f %g %g %g %g", r, g, b, a);
    next<void (*)(GLfloat, GLfloat, GLfloat, GLfloat)>("glColor4f")(r, g, b, a);
}
void glMatrixMode(GLenum mode) {
    note("glMatrixMode 0x%x", mode);
    next<void (*)(GLenum)>("glMatrixMode")(mode);
}
void glPushMatrix() {
    note("glPushMatrix");
    next<void (*)()>("glPushMatrix")();
}
void glPopMatrix() {
    note("glPopMatrix");
    next<void (*)()>("glPopMatrix")();
}
void glViewport(GLint x, GLint y, GLsizei width, GLsizei height) {
    note("glViewport %d %d %d %d", x, y, width, height);
    next<void (*)(GLint, GLint, GLsizei, GLsizei)>("glViewport")(x, y, width, height);
}
}  // extern "C"

namespace {

class FrameTraceTest : public ::testing::TestWithParam<std::string> {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        // Saved before the steps that can fail, because TearDown also runs after a failed SetUp
        // and needs it to go back.
        previousFolder = std::filesystem::current_path();
        // The random suffix keeps tests that run at the same time out of each other's folders.
        runFolder =
            std::filesystem::temp_directory_path() / ("vantry_frame_trace_" + std::to_string(std::random_device()()));
        std::error_code error;
        std::filesystem::create_directories(runFolder, error);
        ASSERT_FALSE(error) << error.message();
        // A link, so the data is not copied for each program; remove_all in TearDown deletes the
        // link and not what it points to.
        std::filesystem::create_directory_symlink(VANTRY_TEST_DATA_DIR, runFolder / "data", error);
        ASSERT_FALSE(error) << error.message();
        std::filesystem::current_path(runFolder);
        appWindow.active = TRUE;
        appWindow.fullscreen = FALSE;
    }
    void TearDown() override {
        // Stopped before the window closes, so closing adds nothing to the trace. This also covers
        // a test that left early through an ASSERT while tracing or holding the tick count.
        platform::stopTrace();
        platform::releaseTickCount();
        if (appWindow.window != nullptr || appWindow.renderContext != nullptr) closeAppWindow();
        std::error_code ignored;
        // The run folder is left before it is removed.
        if (!previousFolder.empty()) std::filesystem::current_path(previousFolder, ignored);
        std::filesystem::remove_all(runFolder, ignored);
    }
    std::filesystem::path previousFolder;
    std::filesystem::path runFolder;
};

// A file that cannot be opened gives an empty list, which the test reports as a missing record.
std::vector<std::string> readLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

TEST_P(FrameTraceTest, FirstTwoFramesKeepTheirOrderOfCalls) {
    const std::string program = GetParam();
    const EffectProgram* effect = findEffectProgram(program.c_str());
    ASSERT_NE(effect, nullptr);
    useEffectProgram(*effect);
    // Held before the window opens, so start-up and both frames read the same time and arguments
    // derived from it repeat between runs.
    platform::holdTickCount(4000);
    ASSERT_TRUE(openAppWindow("Vantry Post-Processing Effects", 640, 480, 32, false));

    platform::startTrace();
    for (int frame = 1; frame <= 2; ++frame) {
        // The markers are lines of the trace too, so they are written to the file, compared and
        // counted.
        platform::traceNote("frame " + std::to_string(frame));
        renderFrame();
        SwapBuffers(appWindow.deviceContext);
    }
    platform::stopTrace();
    const std::vector<std::string> calls = platform::trace();

    const std::string recorded = std::string(VANTRY_PROGRAMS_DIR) + "/" + program + "/frame_trace.txt";
    const char* write = std::getenv("VANTRY_WRITE_FRAME_TRACES");
    // Just the value "1" writes; with "0" or an empty value the test still compares. GTEST_SKIP
    // leaves the test, so a writing run shows as skipped, not passed.
    if (write != nullptr && std::string(write) == "1") {
        std::ofstream out(recorded);
        for (const std::string& line : calls) out << line << "\n";
        GTEST_SKIP() << "written: " << recorded;
    }
    const std::vector<std::string> expected = readLines(recorded);
    ASSERT_FALSE(expected.empty()) << "no recorded order for program " << program << " in " << recorded
                                   << ": record it with VANTRY_WRITE_FRAME_TRACES=1 ctest -R FrameTraceTest";
    // The shared length is compared first, so the failure names the first call that differs: one
    // inserted as call 10 stops the test there instead of reporting each shifted line after it.
    // The size check then catches a missing or extra tail, such as 50 calls against 48 recorded.
    const size_t common = std::min(calls.size(), expected.size());
    for (size_t i = 0; i < common; ++i)
        ASSERT_EQ(calls[i], expected[i]) << "call " << i + 1 << " of " << program << "'s first two frames";
    EXPECT_EQ(calls.size(), expected.size());
}

// Every program the build lists (programs.txt), so that a new one has its order recorded and compared too.
std::vector<std::string> listedPrograms() {
    std::vector<std::string> names;
    // Names are split at white space, so a program name cannot contain a space.
    std::istringstream list(VANTRY_PROGRAM_NAMES);
    for (std::string name; list >> name;) names.push_back(name);
    return names;
}

// The program's name becomes part of the test's name, where GoogleTest accepts letters, digits and
// underscores; names must also be unique.
INSTANTIATE_TEST_SUITE_P(Programs, FrameTraceTest, ::testing::ValuesIn(listedPrograms()),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

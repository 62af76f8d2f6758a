// Extension discovery against the real Mesa context of a platform window and of a P-buffer: the report's
// bytes, the WGL groups the platform layer provides, the register combiners that Mesa does not export, the
// multitexture group, and a second run in the P-buffer's context as the programs make it.

#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

using testing_support::GlTestWindow;

namespace {

// Runs discoverExtensions against a live context and checks the two things it leaves behind: the
// global glExtensions table and extension.txt in the working directory. The fixture clears the
// table, opens a window and enters a scratch folder before each test, so what a test reads comes
// from its own run. Expected strings and the unit count are asked of the driver rather than stored
// here. Those queries need a current context, and the WGL string can be fetched only once
// discovery has filled in its pointer.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string glText(GLenum name) {
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    // glGetString gives null when the query fails, and a std::string must not be built from null.
    return text != nullptr ? text : "";
}

// What the report must hold for the current context: its four strings and the WGL string, back to back.
std::string expectedReport() {
    // Both the GL strings and wglGetCurrentDC follow the context that is current at the call, so
    // the same function serves the window and the P-buffer. Call it after discovery: with a null
    // WGL pointer the last part is left out.
    std::string report = glText(GL_VENDOR) + glText(GL_VERSION) + glText(GL_RENDERER) + glText(GL_EXTENSIONS);
    if (glExtensions.wglGetExtensionsStringARB != nullptr) {
        const char* wgl = glExtensions.wglGetExtensionsStringARB(wglGetCurrentDC());
        if (wgl != nullptr) report += wgl;
    }
    return report;
}

// The flags and the unit count, for comparing two runs.
std::string flagsOf(const GlExtensions& e) {
    // Thirteen flags in a fixed order, then the count: with all of them set and 8 units the text
    // is "1111111111111 units 8". A flag missing from this list is not compared between the runs.
    const bool flags[] = {e.hasVertexArrayRange, e.hasTextureCompression, e.hasCompiledVertexArray,
                          e.hasMultiDrawArrays,  e.hasPointParameters,    e.hasOcclusionQuery,
                          e.hasVertexProgram,    e.hasVertexArrayObject,  e.hasElementArray,
                          e.hasPbuffer,          e.hasPixelFormat,        e.hasRenderTexture,
                          e.hasGenerateMipmap};
    std::string text;
    for (bool flag : flags) text += flag ? '1' : '0';
    return text + " units " + std::to_string(e.maxTextureUnits);
}

class ExtensionDiscoveryGlTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        // The table is global to the process, so pointers and flags from an earlier test could
        // otherwise satisfy this one.
        glExtensions = GlExtensions{};
        window = std::make_unique<GlTestWindow>();
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(scratch.create("vantry-discovery-gl"));
        // Discovery is given no path, and the tests look for extension.txt in this folder, so the
        // folder must be entered before a test calls it.
        ASSERT_TRUE(scratch.enter());
        directory = scratch.path();
    }
    void TearDown() override {
        window.reset();
        // Cleared after the window has gone, so that pointers obtained in its context do not reach
        // the next test.
        glExtensions = GlExtensions{};
    }

    std::unique_ptr<GlTestWindow> window;
    testing_support::ScratchFolder scratch;
    std::filesystem::path directory;
};

TEST_F(ExtensionDiscoveryGlTest, ReportHoldsTheContextsStringsBackToBack) {
    discoverExtensions();
    // An ASSERT, because the next line calls through this pointer.
    ASSERT_NE(glExtensions.wglGetExtensionsStringARB, nullptr);
    const char* wgl = glExtensions.wglGetExtensionsStringARB(wglGetCurrentDC());
    ASSERT_NE(wgl, nullptr);
    EXPECT_EQ(readFile(directory / "extension.txt"),
              glText(GL_VENDOR) + glText(GL_VERSION) + glText(GL_RENDERER) + glText(GL_EXTENSIONS) + wgl);
}

TEST_F(ExtensionDiscoveryGlTest, PlatformProvidesTheWglGroups) {
    discoverExtensions();
    EXPECT_TRUE(glExtensions.hasPbuffer);
    EXPECT_TRUE(glExtensions.hasPixelFormat);
    EXPECT_TRUE(glExtensions.hasRenderTexture);
    // The entry points have different types; cast to plain pointers, they can be checked in one
    // loop. The number in a failure counts from 0, so "WGL entry point 7" is
    // wglChoosePixelFormatARB.
    const void* entryPoints[] = {
        reinterpret_cast<const void*>(glExtensions.wglCreatePbufferARB),
        reinterpret_cast<const void*>(glExtensions.wglGetPbufferDCARB),
        reinterpret_cast<const void*>(glExtensions.wglReleasePbufferDCARB),
        reinterpret_cast<const void*>(glExtensions.wglDestroyPbufferARB),
        reinterpret_cast<const void*>(glExtensions.wglQueryPbufferARB),
        reinterpret_cast<const void*>(glExtensions.wglGetPixelFormatAttribivARB),
        reinterpret_cast<const void*>(glExtensions.wglGetPixelFormatAttribfvARB),
        reinterpret_cast<const void*>(glExtensions.wglChoosePixelFormatARB),
        reinterpret_cast<const void*>(glExtensions.wglBindTexImageARB),
        reinterpret_cast<const void*>(glExtensions.wglReleaseTexImageARB),
        reinterpret_cast<const void*>(glExtensions.wglSetPbufferAttribARB),
    };
    for (size_t i = 0; i < sizeof(entryPoints) / sizeof(entryPoints[0]); ++i)
        EXPECT_NE(entryPoints[i], nullptr) << "WGL entry point " << i;
}

TEST_F(ExtensionDiscoveryGlTest, CombinersAreNullWhereMesaDoesNotExportThem) {
    // Checked first, so that a driver which does list the extension stops the test with this
    // message instead of thirteen misleading failures below.
    ASSERT_FALSE(extensionListed(glText(GL_EXTENSIONS).c_str(), "GL_NV_register_combiners"))
        << "this driver lists the register combiners; the case needs one that does not";
    discoverExtensions();
    const void* combiners[] = {
        reinterpret_cast<const void*>(glExtensions.glCombinerParameterfvNV),
        reinterpret_cast<const void*>(glExtensions.glCombinerParameterfNV),
        reinterpret_cast<const void*>(glExtensions.glCombinerParameterivNV),
        reinterpret_cast<const void*>(glExtensions.glCombinerParameteriNV),
        reinterpret_cast<const void*>(glExtensions.glCombinerInputNV),
        reinterpret_cast<const void*>(glExtensions.glCombinerOutputNV),
        reinterpret_cast<const void*>(glExtensions.glFinalCombinerInputNV),
        reinterpret_cast<const void*>(glExtensions.glGetCombinerInputParameterfvNV),
        reinterpret_cast<const void*>(glExtensions.glGetCombinerInputParameterivNV),
        reinterpret_cast<const void*>(glExtensions.glGetCombinerOutputParameterfvNV),
        reinterpret_cast<const void*>(glExtensions.glGetCombinerOutputParameterivNV),
        reinterpret_cast<const void*>(glExtensions.glGetFinalCombinerInputParameterfvNV),
        reinterpret_cast<const void*>(glExtensions.glGetFinalCombinerInputParameterivNV),
    };
    for (size_t i = 0; i < sizeof(combiners) / sizeof(combiners[0]); ++i)
        EXPECT_EQ(combiners[i], nullptr) << "combiner entry point " << i;
}

TEST_F(ExtensionDiscoveryGlTest, MultitextureIsLoadedWithItsUnitCount) {
    discoverExtensions();
    ASSERT_NE(glExtensions.glActiveTextureARB, nullptr);
    ASSERT_NE(glExtensions.glMultiTexCoord2fARB, nullptr);
    // The lower bound also guards the equality below: if both queries failed and left 0, the two
    // counts would still agree.
    EXPECT_GE(glExtensions.maxTextureUnits, 4);
    GLint units = 0;
    glGetIntegerv(GL_MAX_TEXTURE_UNITS_ARB, &units);
    EXPECT_EQ(glExtensions.maxTextureUnits, units);
}

// The programs run discovery in the window's context and again in the first P-buffer's; the driver reports
// the same strings in both, so both runs agree, and the pointers of the second run work in both contexts.
TEST_F(ExtensionDiscoveryGlTest, SecondRunInAPbufferContextAgreesAndItsPointersWork) {
    discoverExtensions();
    const std::string firstFlags = flagsOf(glExtensions);
    // A copy, not a reference: the second run writes into the same global table.
    const GlExtensions first = glExtensions;
    const std::string firstReport = readFile(directory / "extension.txt");
    ASSERT_EQ(firstReport, expectedReport());

    // A local, so it is destroyed when the test body ends, before TearDown destroys the window
    // whose device context it was given.
    PBuffer buffer(32, 32, window->deviceContext);
    ASSERT_EQ(buffer.valid, 1);
    ASSERT_TRUE(buffer.makeCurrent());
    // A longer file left behind is emptied by the second run, not overwritten in part.
    {
        // The inner block closes the stream, and so flushes it, before discovery opens the file.
        // The content is the report twice: for a report of 5000 bytes, a run that did not truncate
        // would leave 10000.
        std::ofstream stale(directory / "extension.txt", std::ios::binary);
        stale << firstReport << firstReport;
    }
    discoverExtensions();
    EXPECT_EQ(flagsOf(glExtensions), firstFlags);
    EXPECT_EQ(readFile(directory / "extension.txt"), firstReport);
    EXPECT_EQ(expectedReport(), firstReport);
    EXPECT_EQ(glExtensions.glActiveTextureARB, first.glActiveTextureARB);
    EXPECT_EQ(glExtensions.wglBindTexImageARB, first.wglBindTexImageARB);

    ASSERT_NE(glExtensions.glActiveTextureARB, nullptr);
    ASSERT_NE(glExtensions.glMultiTexCoord2fARB, nullptr);
    // GL_CURRENT_TEXTURE_COORDS answers for the active unit, so the coordinates are read back
    // before unit 0 is selected again. Unit 0 is restored ahead of the checks, leaving the context
    // as the next user expects it.
    const auto useUnitOne = [](float s) {
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        glExtensions.glMultiTexCoord2fARB(GL_TEXTURE1_ARB, s, 0.25f);
        GLint active = 0;
        glGetIntegerv(GL_ACTIVE_TEXTURE_ARB, &active);
        GLfloat coords[4] = {};
        glGetFloatv(GL_CURRENT_TEXTURE_COORDS, coords);
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
        EXPECT_EQ(active, GL_TEXTURE1_ARB);
        EXPECT_FLOAT_EQ(coords[0], s);
        EXPECT_FLOAT_EQ(coords[1], 0.25f);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
    };
    useUnitOne(0.5f);  // in the P-buffer's context
    int width = 0;
    ASSERT_NE(glExtensions.wglQueryPbufferARB, nullptr);
    EXPECT_TRUE(glExtensions.wglQueryPbufferARB(buffer.handle, WGL_PBUFFER_WIDTH_ARB, &width));
    EXPECT_EQ(width, 32);

    window->makeCurrent();
    // A different value from the first call, so a leftover 0.5 cannot pass for this write.
    useUnitOne(0.75f);  // and in the window's
}

}  // namespace

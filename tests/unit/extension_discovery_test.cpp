// Extension discovery on tables of extension strings, without a display: a fake source hands out the strings,
// the texture-unit count and a distinct fake pointer for every function name it exports (the pointers are
// compared, never called). Each case states which groups pass; the checks then cover every flag, every
// pointer, the order of the look-ups and the report's exact bytes.

#include "postfx/gl/gl_extensions.h"
#include "tests/support/scratch_folder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <ostream>
#include <set>
#include <string>
#include <vector>

namespace {

// ---- What discovery should do with each group ----

struct Entry {
    const char* name;
    uintptr_t (*pointer)();  // reads the field of glExtensions that holds this function
};
// A table laid out by hand: one group per row, its entry points wrapped as they fit.
// clang-format off
#define ENTRY(field) \
    Entry { #field, [] { return reinterpret_cast<uintptr_t>(glExtensions.field); } }

struct Group {
    int number;
    bool (*flag)();  // null for the groups without a flag
    std::vector<Entry> entries;
};
#define FLAG(field) [] { return glExtensions.field; }

const std::vector<Group>& groups() {
    static const std::vector<Group> table = {
        {1, FLAG(hasVertexArrayRange),
         {ENTRY(glFlushVertexArrayRangeNV), ENTRY(glVertexArrayRangeNV), ENTRY(wglAllocateMemoryNV),
          ENTRY(wglFreeMemoryNV)}},
        {2, FLAG(hasTextureCompression), {ENTRY(glCompressedTexImage2DARB)}},
        {3, FLAG(hasCompiledVertexArray), {ENTRY(glLockArraysEXT), ENTRY(glUnlockArraysEXT)}},
        {4, FLAG(hasMultiDrawArrays), {ENTRY(glMultiDrawArraysEXT), ENTRY(glMultiDrawElementsEXT)}},
        {5, FLAG(hasPointParameters), {ENTRY(glPointParameterfEXT), ENTRY(glPointParameterfvEXT)}},
        {6, FLAG(hasOcclusionQuery),
         {ENTRY(glBeginOcclusionQueryNV), ENTRY(glEndOcclusionQueryNV), ENTRY(glGetOcclusionQueryuivNV),
          ENTRY(glGenOcclusionQueriesNV)}},
        {7, nullptr,
         {ENTRY(glMultiTexCoord1fARB), ENTRY(glMultiTexCoord2fARB), ENTRY(glMultiTexCoord3fARB),
          ENTRY(glMultiTexCoord4fARB), ENTRY(glActiveTextureARB), ENTRY(glClientActiveTextureARB)}},
        {8, FLAG(hasVertexProgram),
         {ENTRY(glBindProgramNV), ENTRY(glDeleteProgramsNV), ENTRY(glExecuteProgramNV), ENTRY(glGenProgramsNV),
          ENTRY(glAreProgramsResidentNV), ENTRY(glRequestResidentProgramsNV), ENTRY(glGetProgramParameterfvNV),
          ENTRY(glGetProgramParameterdvNV), ENTRY(glGetProgramivNV), ENTRY(glGetProgramStringNV),
          ENTRY(glGetTrackMatrixivNV), ENTRY(glGetVertexAttribdvNV), ENTRY(glGetVertexAttribfvNV),
          ENTRY(glGetVertexAttribivNV), ENTRY(glGetVertexAttribPointervNV), ENTRY(glIsProgramNV),
          ENTRY(glLoadProgramNV), ENTRY(glProgramParameter4fNV), ENTRY(glProgramParameter4dNV),
          ENTRY(glProgramParameter4dvNV), ENTRY(glProgramParameter4fvNV), ENTRY(glProgramParameters4dvNV),
          ENTRY(glProgramParameters4fvNV), ENTRY(glTrackMatrixNV)}},
        {9, nullptr,
         {ENTRY(glCombinerParameterfvNV), ENTRY(glCombinerParameterfNV), ENTRY(glCombinerParameterivNV),
          ENTRY(glCombinerParameteriNV), ENTRY(glCombinerInputNV), ENTRY(glCombinerOutputNV),
          ENTRY(glFinalCombinerInputNV), ENTRY(glGetCombinerInputParameterfvNV),
          ENTRY(glGetCombinerInputParameterivNV), ENTRY(glGetCombinerOutputParameterfvNV),
          ENTRY(glGetCombinerOutputParameterivNV), ENTRY(glGetFinalCombinerInputParameterfvNV),
          ENTRY(glGetFinalCombinerInputParameterivNV)}},
        {10, FLAG(hasVertexArrayObject),
         {ENTRY(glNewObjectBufferATI), ENTRY(glIsObjectBufferATI), ENTRY(glUpdateObjectBufferATI),
          ENTRY(glGetObjectBufferfvATI), ENTRY(glGetObjectBufferivATI), ENTRY(glFreeObjectBufferATI),
          ENTRY(glArrayObjectATI), ENTRY(glGetArrayObjectfvATI), ENTRY(glGetArrayObjectivATI),
          ENTRY(glVariantArrayObjectATI), ENTRY(glGetVariantArrayObjectfvATI),
          ENTRY(glGetVariantArrayObjectivATI)}},
        {11, FLAG(hasElementArray),
         {ENTRY(glElementPointerATI), ENTRY(glDrawElementArrayATI), ENTRY(glDrawRangeElementArrayATI)}},
        {12, FLAG(hasPbuffer),
         {ENTRY(wglCreatePbufferARB), ENTRY(wglGetPbufferDCARB), ENTRY(wglReleasePbufferDCARB),
          ENTRY(wglDestroyPbufferARB), ENTRY(wglQueryPbufferARB)}},
        {13, FLAG(hasPixelFormat),
         {ENTRY(wglGetPixelFormatAttribivARB), ENTRY(wglGetPixelFormatAttribfvARB), ENTRY(wglChoosePixelFormatARB)}},
        {14, FLAG(hasRenderTexture),
         {ENTRY(wglBindTexImageARB), ENTRY(wglReleaseTexImageARB), ENTRY(wglSetPbufferAttribARB)}},
        {15, FLAG(hasGenerateMipmap), {}},
    };
    // clang-format on
    return table;
}

const Group& group(int number) { return groups().at(static_cast<size_t>(number - 1)); }

// ---- The fake driver ----

constexpr GLint defaultTextureUnits = 4;
const HDC fakeDC = reinterpret_cast<HDC>(static_cast<uintptr_t>(0x4dc0));

struct FakeDriver {
    const char* vendor = "Fake Vendor";
    const char* version = "1.5 Fake";
    const char* renderer = "Fake Renderer";
    const char* extensions = "";
    bool exportsWglExtensionsString = true;
    const char* wglExtensions = "";
    std::set<std::string> notExported;
    // Names answered with one of the placeholders some Windows drivers give for a function they lack.
    std::map<std::string, intptr_t> placeholders;
    GLint textureUnits = defaultTextureUnits;
    unsigned generation = 1;  // makes every run's pointers distinct from the last run's

    std::vector<std::string> calls;  // every request to the source, in order
};
FakeDriver driver;

// Where the fake "exports" a function: distinct and non-null per name and generation, never called.
uintptr_t fakeAddress(const std::string& name, unsigned generation) {
    uintptr_t index = 0;
    for (const Group& g : groups())
        for (const Entry& entry : g.entries) {
            ++index;
            if (name == entry.name) return (uintptr_t{generation} << 16) | (index << 4);
        }
    return (uintptr_t{generation} << 16) | 0xff00;
}

const char* fakeString(GLenum name) {
    driver.calls.push_back("glGetString " + std::to_string(name));
    switch (name) {
    case GL_VENDOR: return driver.vendor;
    case GL_VERSION: return driver.version;
    case GL_RENDERER: return driver.renderer;
    case GL_EXTENSIONS: return driver.extensions;
    default: return nullptr;
    }
}

void fakeInteger(GLenum name, GLint* value) {
    driver.calls.push_back("glGetIntegerv " + std::to_string(name));
    if (name == GL_MAX_TEXTURE_UNITS_ARB) *value = driver.textureUnits;
}

HDC WINAPI fakeCurrentDC() {
    driver.calls.push_back("wglGetCurrentDC");
    return fakeDC;
}

const char* WINAPI fakeWglExtensionsString(HDC deviceContext) {
    driver.calls.push_back(deviceContext == fakeDC ? "wglGetExtensionsStringARB(current DC)"
                                                   : "wglGetExtensionsStringARB(another DC)");
    return driver.wglExtensions;
}

PROC WINAPI fakeProcAddress(LPCSTR name) {
    const std::string wanted = name;
    driver.calls.push_back("wglGetProcAddress " + wanted);
    if (wanted == "wglGetExtensionsStringARB") {
        if (!driver.exportsWglExtensionsString) return nullptr;
        return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(&fakeWglExtensionsString));
    }
    if (driver.notExported.count(wanted) != 0) return nullptr;
    const auto placeholder = driver.placeholders.find(wanted);
    if (placeholder != driver.placeholders.end()) return reinterpret_cast<PROC>(placeholder->second);
    return reinterpret_cast<PROC>(fakeAddress(wanted, driver.generation));
}

const ExtensionSource fakeSource = {fakeString, fakeInteger, fakeProcAddress, fakeCurrentDC};

// ---- Cases ----

struct Case {
    const char* name;
    const char* vendor;
    const char* version;
    const char* renderer;
    const char* extensions;
    bool exportsWglExtensionsString;
    const char* wglExtensions;
    std::set<std::string> notExported;
    std::set<int> passing;  // the groups whose test passes (9 always loads)
    const char* report;     // the exact content of extension.txt
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

const char everyGlName[] =
    "GL_NV_vertex_array_range GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
    "GL_EXT_compiled_vertex_array GL_EXT_multi_draw_arrays GL_EXT_point_parameters GL_NV_occlusion_query "
    "GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_vertex_program GL_ATI_vertex_array_object "
    "GL_ATI_element_array GL_SGIS_generate_mipmap";
const char everyWglName[] = "WGL_ARB_extensions_string WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_ARB_render_texture";

const std::set<std::string> combinerNames = {"glCombinerParameterfvNV",
                                             "glCombinerParameterfNV",
                                             "glCombinerParameterivNV",
                                             "glCombinerParameteriNV",
                                             "glCombinerInputNV",
                                             "glCombinerOutputNV",
                                             "glFinalCombinerInputNV",
                                             "glGetCombinerInputParameterfvNV",
                                             "glGetCombinerInputParameterivNV",
                                             "glGetCombinerOutputParameterfvNV",
                                             "glGetCombinerOutputParameterivNV",
                                             "glGetFinalCombinerInputParameterfvNV",
                                             "glGetFinalCombinerInputParameterivNV"};

const std::vector<Case>& cases() {
    static const std::vector<Case> table = {
        {"EveryGroupListed",
         "V",
         "1.5",
         "R",
         everyGlName,
         true,
         everyWglName,
         {},
         {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
         "V1.5R"
         "GL_NV_vertex_array_range GL_ARB_texture_compression GL_EXT_texture_compression_s3tc "
         "GL_EXT_compiled_vertex_array GL_EXT_multi_draw_arrays GL_EXT_point_parameters GL_NV_occlusion_query "
         "GL_ARB_multitexture GL_EXT_texture_env_combine GL_NV_vertex_program GL_ATI_vertex_array_object "
         "GL_ATI_element_array GL_SGIS_generate_mipmap"
         "WGL_ARB_extensions_string WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_ARB_render_texture"},
        // Group 7 needs both names; the ARB spelling of env_combine is not the EXT one.
        {"MultitextureWithoutEnvCombine",
         "V",
         "1.5",
         "R",
         "GL_ARB_multitexture GL_ARB_texture_env_combine",
         true,
         "",
         {},
         {9},
         "V1.5RGL_ARB_multitexture GL_ARB_texture_env_combine"},
        {"S3tcWithoutTextureCompression",
         "V",
         "1.5",
         "R",
         "GL_EXT_texture_compression_s3tc",
         true,
         "",
         {},
         {9},
         "V1.5RGL_EXT_texture_compression_s3tc"},
        {"TextureCompressionWithoutS3tc",
         "V",
         "1.5",
         "R",
         "GL_ARB_texture_compression",
         true,
         "",
         {},
         {9},
         "V1.5RGL_ARB_texture_compression"},
        // Substring tests: a tested name at the start of a longer name counts as present.
        {"NamesOnlyAsPrefixOfLongerNames",
         "V",
         "1.5",
         "R",
         "GL_NV_vertex_program2 GL_NV_vertex_array_range2 GL_ARB_texture_compression_bptc "
         "GL_EXT_texture_compression_s3tc",
         true,
         "",
         {},
         {1, 2, 8, 9},
         "V1.5RGL_NV_vertex_program2 GL_NV_vertex_array_range2 GL_ARB_texture_compression_bptc "
         "GL_EXT_texture_compression_s3tc"},
        {"CombinersExportedWithoutBeingListed", "V", "1.5", "R", "", true, "", {}, {9}, "V1.5R"},
        {"CombinersListedButNotExported",
         "V",
         "1.5",
         "R",
         "GL_NV_register_combiners",
         true,
         "",
         combinerNames,
         {9},
         "V1.5RGL_NV_register_combiners"},
        {"PassingGroupsWithFunctionsNotExported",
         "V",
         "1.5",
         "R",
         "GL_EXT_compiled_vertex_array GL_ARB_multitexture GL_EXT_texture_env_combine",
         true,
         "WGL_ARB_render_texture",
         {"glUnlockArraysEXT", "glClientActiveTextureARB", "wglSetPbufferAttribARB"},
         {3, 7, 9, 14},
         "V1.5RGL_EXT_compiled_vertex_array GL_ARB_multitexture GL_EXT_texture_env_combineWGL_ARB_render_texture"},
        // WGL names in the GL string do not count for the WGL groups.
        {"NoWglExtensionsString",
         "V",
         "1.5",
         "R",
         "GL_ARB_multitexture GL_EXT_texture_env_combine WGL_ARB_pbuffer WGL_ARB_pixel_format WGL_ARB_render_texture",
         false,
         nullptr,
         {},
         {7, 9},
         "V1.5RGL_ARB_multitexture GL_EXT_texture_env_combine WGL_ARB_pbuffer WGL_ARB_pixel_format "
         "WGL_ARB_render_texture"},
        {"WglExtensionsStringDeliversNothing",
         "V",
         "1.5",
         "R",
         "GL_SGIS_generate_mipmap",
         true,
         nullptr,
         {},
         {9, 15},
         "V1.5RGL_SGIS_generate_mipmap"},
        // GL names in the WGL string do not count for the GL groups.
        {"GlNamesOnlyInTheWglString",
         "V",
         "1.5",
         "R",
         "",
         true,
         "WGL_ARB_pixel_format GL_ARB_multitexture GL_EXT_texture_env_combine GL_SGIS_generate_mipmap",
         {},
         {9, 13},
         "V1.5RWGL_ARB_pixel_format GL_ARB_multitexture GL_EXT_texture_env_combine GL_SGIS_generate_mipmap"},
        {"MissingStringsCountAsEmpty",
         nullptr,
         "2.1",
         nullptr,
         nullptr,
         true,
         "WGL_ARB_pbuffer",
         {},
         {9, 12},
         "2.1WGL_ARB_pbuffer"},
        {"EverythingMissing", nullptr, nullptr, nullptr, nullptr, false, nullptr, {}, {9}, ""},
    };
    return table;
}

void arrange(const Case& c, unsigned generation = 1) {
    driver = FakeDriver{};
    driver.vendor = c.vendor;
    driver.version = c.version;
    driver.renderer = c.renderer;
    driver.extensions = c.extensions;
    driver.exportsWglExtensionsString = c.exportsWglExtensionsString;
    driver.wglExtensions = c.wglExtensions;
    driver.notExported = c.notExported;
    driver.generation = generation;
}

// The requests one run makes: the WGL string's entry point, the four strings in order, the WGL string when
// its entry point exists, then the groups in table order, the unit count before group 7's functions.
std::vector<std::string> expectedCalls(const Case& c) {
    std::vector<std::string> calls = {
        "wglGetProcAddress wglGetExtensionsStringARB", "glGetString " + std::to_string(GL_VENDOR),
        "glGetString " + std::to_string(GL_VERSION), "glGetString " + std::to_string(GL_RENDERER),
        "glGetString " + std::to_string(GL_EXTENSIONS)};
    if (c.exportsWglExtensionsString) {
        calls.push_back("wglGetCurrentDC");
        calls.push_back("wglGetExtensionsStringARB(current DC)");
    }
    for (const Group& g : groups()) {
        if (c.passing.count(g.number) == 0) continue;
        if (g.number == 7) calls.push_back("glGetIntegerv " + std::to_string(GL_MAX_TEXTURE_UNITS_ARB));
        for (const Entry& entry : g.entries) calls.push_back(std::string("wglGetProcAddress ") + entry.name);
    }
    return calls;
}

// Every flag and pointer after one run from a zeroed table.
void expectTable(const Case& c, unsigned generation = 1) {
    for (const Group& g : groups()) {
        const bool passes = c.passing.count(g.number) != 0;
        if (g.flag != nullptr) {
            EXPECT_EQ(g.flag(), passes) << "flag of group " << g.number;
        }
        for (const Entry& entry : g.entries) {
            const uintptr_t expected =
                passes && c.notExported.count(entry.name) == 0 ? fakeAddress(entry.name, generation) : 0;
            EXPECT_EQ(entry.pointer(), expected) << entry.name << " (group " << g.number << ")";
        }
    }
    EXPECT_EQ(glExtensions.maxTextureUnits, c.passing.count(7) != 0 ? defaultTextureUnits : 0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(glExtensions.wglGetExtensionsStringARB),
              c.exportsWglExtensionsString ? reinterpret_cast<uintptr_t>(&fakeWglExtensionsString) : 0);
}

std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

constexpr auto readOnly = std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec |
                          std::filesystem::perms::group_read | std::filesystem::perms::group_exec |
                          std::filesystem::perms::others_read | std::filesystem::perms::others_exec;
constexpr auto writable = readOnly | std::filesystem::perms::owner_write;

// Each test runs discovery from a zeroed table in a fresh working directory of its own.
class ExtensionDiscoveryTest : public ::testing::Test {
protected:
    void SetUp() override {
        glExtensions = GlExtensions{};
        ASSERT_TRUE(scratch.create("vantry-discovery"));
        ASSERT_TRUE(scratch.enter());
        directory = scratch.path();
    }

    std::filesystem::path report() const { return directory / "extension.txt"; }

    testing_support::ScratchFolder scratch;
    std::filesystem::path directory;
};

class ExtensionTableTest : public ExtensionDiscoveryTest, public ::testing::WithParamInterface<Case> {};

TEST_P(ExtensionTableTest, FlagsPointersCallsAndReport) {
    const Case& c = GetParam();
    arrange(c);
    discoverExtensions(fakeSource);

    expectTable(c);
    EXPECT_EQ(driver.calls, expectedCalls(c));
    ASSERT_TRUE(std::filesystem::is_regular_file(report()));
    EXPECT_EQ(readFile(report()), std::string(c.report));
}

INSTANTIATE_TEST_SUITE_P(Strings, ExtensionTableTest, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST_F(ExtensionDiscoveryTest, SecondRunKeepsFlagsAndReplacesThePointersOfPassingGroups) {
    Case first{"First",
               "First vendor",
               "1.5 first",
               "First renderer",
               "GL_NV_vertex_program GL_ARB_multitexture GL_EXT_texture_env_combine GL_EXT_compiled_vertex_array",
               true,
               "WGL_ARB_pbuffer WGL_ARB_pixel_format",
               {},
               {3, 7, 8, 9, 12, 13},
               ""};
    arrange(first, 1);
    discoverExtensions(fakeSource);

    // The second context lists less, exports less, lacks the WGL string and would report more texture units.
    Case second{"Second",
                "V2",
                "2.0",
                "R2",
                "GL_EXT_compiled_vertex_array",
                false,
                nullptr,
                {"glUnlockArraysEXT"},
                {3, 9},
                "V22.0R2GL_EXT_compiled_vertex_array"};
    arrange(second, 2);
    driver.textureUnits = 8;
    discoverExtensions(fakeSource);
    EXPECT_EQ(driver.calls, expectedCalls(second));

    // Flags set by either run stay set.
    EXPECT_TRUE(glExtensions.hasVertexProgram);
    EXPECT_TRUE(glExtensions.hasCompiledVertexArray);
    EXPECT_TRUE(glExtensions.hasPbuffer);
    EXPECT_TRUE(glExtensions.hasPixelFormat);
    EXPECT_FALSE(glExtensions.hasRenderTexture);
    EXPECT_FALSE(glExtensions.hasVertexArrayRange);
    // Groups that pass again get the later context's answers, null included.
    EXPECT_EQ(reinterpret_cast<uintptr_t>(glExtensions.glLockArraysEXT), fakeAddress("glLockArraysEXT", 2));
    EXPECT_EQ(glExtensions.glUnlockArraysEXT, nullptr);
    for (const Entry& entry : group(9).entries) EXPECT_EQ(entry.pointer(), fakeAddress(entry.name, 2)) << entry.name;
    // Groups that fail now keep what the first run loaded, and the unit count keeps its last value.
    for (int number : {7, 8, 12, 13})
        for (const Entry& entry : group(number).entries)
            EXPECT_EQ(entry.pointer(), fakeAddress(entry.name, 1)) << entry.name;
    EXPECT_EQ(glExtensions.maxTextureUnits, defaultTextureUnits);
    // The WGL string's entry point is looked up again in every run.
    EXPECT_EQ(glExtensions.wglGetExtensionsStringARB, nullptr);
    // The report is rewritten completely with the second context's strings.
    EXPECT_EQ(readFile(report()), "V22.0R2GL_EXT_compiled_vertex_array");
}

TEST_F(ExtensionDiscoveryTest, PlaceholderAnswersOfWindowsDriversAreNoEntryPoints) {
    // Some Windows drivers answer wglGetProcAddress for a function they lack with 1, 2, 3 or -1 instead of
    // null; such an answer is no entry point, so that nothing calls it.
    Case everything = cases().front();
    arrange(everything);
    driver.placeholders = {
        {"glCombinerInputNV", -1}, {"glActiveTextureARB", 1}, {"wglCreatePbufferARB", 2}, {"glLockArraysEXT", 3}};
    discoverExtensions(fakeSource);

    for (const auto& placeholder : driver.placeholders) everything.notExported.insert(placeholder.first);
    expectTable(everything);
}

TEST_F(ExtensionDiscoveryTest, UnwritableReportStillSetsEveryFlagAndPointer) {
    // A read-only directory stops fopen for everyone but root, who ignores permissions; for root a directory
    // named like the report does the same.
    // (Windows lets everyone write into a read-only directory, so there the second way is taken too.)
    std::filesystem::permissions(directory, readOnly);
    if (FILE* probe = std::fopen("write-probe", "wb")) {
        std::fclose(probe);
        std::remove("write-probe");
        std::filesystem::permissions(directory, writable);
        ASSERT_TRUE(std::filesystem::create_directory(report()));
    }

    const Case& everything = cases().front();
    arrange(everything);
    discoverExtensions(fakeSource);

    expectTable(everything);
    EXPECT_EQ(driver.calls, expectedCalls(everything));
    EXPECT_FALSE(std::filesystem::is_regular_file(report()));
}

}  // namespace

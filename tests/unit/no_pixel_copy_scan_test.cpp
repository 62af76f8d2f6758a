// A P-buffer's image reaches other contexts only by binding: no source of the framework, the platform layer
// or the programs calls a function that copies or reads back pixels. Comments may name them; code, string
// literals included (a name handed to a loader), may not. Tests and benchmarks are free to read pixels.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char* const copyingFunctions[] = {
    "glCopyTexImage",       "glCopyTexSubImage", "glCopyTextureSubImage",  "glCopyImageSubData", "glCopyPixels",
    "glReadPixels",         "glReadnPixels",     "glGetTexImage",          "glGetnTexImage",     "glGetTextureImage",
    "glGetTextureSubImage", "glBlitFramebuffer", "glBlitNamedFramebuffer",
};

const char* const scannedFolders[] = {"postfx", "platform", "programs"};

// The text with every comment replaced by spaces (line ends kept), so that only code is searched.
std::string withoutComments(const std::string& text) {
    std::string code = text;
    enum { Code, LineComment, BlockComment, String, Character } state = Code;
    for (size_t i = 0; i < code.size(); ++i) {
        const char c = text[i];
        const char next = i + 1 < text.size() ? text[i + 1] : '\0';
        switch (state) {
        case Code:
            if (c == '/' && next == '/')
                state = LineComment;
            else if (c == '/' && next == '*')
                state = BlockComment;
            else if (c == '"')
                state = String;
            else if (c == '\'')
                state = Character;
            if (state == LineComment || state == BlockComment) code[i] = ' ';
            break;
        case LineComment:
            if (c == '\n')
                state = Code;
            else
                code[i] = ' ';
            break;
        case BlockComment:
            if (c == '*' && next == '/') {
                code[i] = code[i + 1] = ' ';
                ++i;
                state = Code;
            } else if (c != '\n') {
                code[i] = ' ';
            }
            break;
        case String:
        case Character:
            if (c == '\\')
                ++i;
            else if (c == (state == String ? '"' : '\''))
                state = Code;
            break;
        }
    }
    return code;
}

// A source of the product: a program's own tests (programs/<name>/*_test.cpp) are tests.
bool isSource(const std::filesystem::path& path) {
    const std::string extension = path.extension().string();
    const std::string stem = path.stem().string();
    if (stem.size() > 5 && stem.compare(stem.size() - 5, 5, "_test") == 0) return false;
    return extension == ".cpp" || extension == ".h" || extension == ".c" || extension == ".hpp" || extension == ".inl";
}

TEST(NoPixelCopyScanTest, CommentStrippingKeepsCodeStringsAndLines) {
    const std::string text = "a(); // glReadPixels\n/* glGetTexImage\n */ f(\"//glCopyPixels\"); '\"' /**/ g();";
    const std::string code = withoutComments(text);
    ASSERT_EQ(code.size(), text.size());
    EXPECT_EQ(std::count(code.begin(), code.end(), '\n'), 2);
    EXPECT_EQ(code.find("glReadPixels"), std::string::npos);
    EXPECT_EQ(code.find("glGetTexImage"), std::string::npos);
    EXPECT_NE(code.find("f(\"//glCopyPixels\");"), std::string::npos);  // a string literal is code
    EXPECT_NE(code.find("a();"), std::string::npos);
    EXPECT_NE(code.find("g();"), std::string::npos);
}

// "path:line: function" for every copying call in one file's code.
std::vector<std::string> copiesIn(const std::filesystem::path& file, const std::string& shownName) {
    std::ifstream in(file, std::ios::binary);
    const std::string code =
        withoutComments(std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()));
    std::vector<std::string> findings;
    for (const char* function : copyingFunctions) {
        for (size_t at = code.find(function); at != std::string::npos; at = code.find(function, at + 1)) {
            const auto line = 1 + std::count(code.begin(), code.begin() + static_cast<long>(at), '\n');
            findings.push_back(shownName + ":" + std::to_string(line) + ": " + function);
        }
    }
    return findings;
}

TEST(NoPixelCopyScanTest, ScanFindsTheReadbackOfTheTestSupport) {
    const std::filesystem::path root = VANTRY_SOURCE_DIR;
    const auto findings = copiesIn(root / "tests/support/test_display.cpp", "test_display.cpp");
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_NE(findings[0].find(": glReadPixels"), std::string::npos) << findings[0];
}

TEST(NoPixelCopyScanTest, NoSourceOnTheFramePathCopiesPixels) {
    const std::filesystem::path root = VANTRY_SOURCE_DIR;
    std::vector<std::string> scanned;
    std::vector<std::string> findings;
    for (const char* folder : scannedFolders) {
        ASSERT_TRUE(std::filesystem::is_directory(root / folder)) << (root / folder);
        for (const auto& item : std::filesystem::recursive_directory_iterator(root / folder)) {
            if (!item.is_regular_file() || !isSource(item.path())) continue;
            const std::string relative = std::filesystem::relative(item.path(), root).generic_string();
            scanned.push_back(relative);
            for (const std::string& finding : copiesIn(item.path(), relative)) findings.push_back(finding);
        }
    }
    // The scan must really have covered the render-to-texture path.
    for (const char* expected :
         {"postfx/pbuffer/pbuffer.cpp", "platform/sdl/wgl_pbuffer.cpp", "platform/sdl/gl_context.cpp"})
        EXPECT_NE(std::find(scanned.begin(), scanned.end(), expected), scanned.end()) << expected << " not scanned";
    std::string report;
    for (const std::string& finding : findings) report += finding + "\n";
    EXPECT_TRUE(findings.empty()) << report;
}

}  // namespace

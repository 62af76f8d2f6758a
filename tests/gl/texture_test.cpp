// Texture on a real Mesa context: the order of its GL calls, BMP pictures uploaded upright with every
// mipmap level, odd row lengths without skew, and a missing file reported once while the texture stays.

#include "platform/opengl.h"
#include "platform/test_hooks.h"
#include "postfx/scene/texture.h"
#include "tests/support/bmp_writer.h"
#include "tests/support/message_boxes.h"
#include "tests/support/scratch_folder.h"
#include "tests/support/test_display.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

// A recorder over the driver's texture-object calls. These definitions in the test executable come before
// the system library's, so the wrapper's calls arrive here; each is written to the log while recording is
// on and then handed to the driver's own function unchanged.
namespace {

// Tests raise this flag only around the calls under test, so GL calls made for setup and checks
// stay out of glCalls. Both variables outlive a single test, which is why SetUp empties the log
// and TearDown lowers the flag.
bool recording = false;
std::vector<std::string> glCalls;

// RTLD_NEXT starts the search after the object that asks, so it finds the library's function. An
// ordinary lookup could return the recorder in this executable, which would then call itself
// without end. A missing symbol aborts here instead of becoming a call through a null pointer.
void* driverFunction(const char* name) {
    void* function = dlsym(RTLD_NEXT, name);
    if (function == nullptr) {
        std::fprintf(stderr, "the system's OpenGL library lacks %s\n", name);
        std::abort();
    }
    return function;
}

// A value outside the list is written as its decimal number, so an unexpected enum still shows up
// readably when a log comparison fails.
std::string enumName(GLenum value) {
    switch (value) {
    case GL_TEXTURE_2D: return "GL_TEXTURE_2D";
    case GL_TEXTURE_WRAP_S: return "GL_TEXTURE_WRAP_S";
    case GL_TEXTURE_WRAP_T: return "GL_TEXTURE_WRAP_T";
    case GL_TEXTURE_MAG_FILTER: return "GL_TEXTURE_MAG_FILTER";
    case GL_TEXTURE_MIN_FILTER: return "GL_TEXTURE_MIN_FILTER";
    case GL_REPEAT: return "GL_REPEAT";
    case GL_LINEAR: return "GL_LINEAR";
    case GL_LINEAR_MIPMAP_NEAREST: return "GL_LINEAR_MIPMAP_NEAREST";
    default: return std::to_string(value);
    }
}

void record(const std::string& call) {
    if (recording) glCalls.push_back(call);
}

// These signatures have to match the driver's prototypes exactly, because the reinterpret_cast
// from dlsym's void pointer checks nothing.
typedef void(GLAPIENTRY* GenTexturesFunction)(GLsizei, GLuint*);
typedef void(GLAPIENTRY* DeleteTexturesFunction)(GLsizei, const GLuint*);
typedef void(GLAPIENTRY* BindTextureFunction)(GLenum, GLuint);
typedef void(GLAPIENTRY* TexParameterfFunction)(GLenum, GLenum, GLfloat);

}  // namespace

extern "C" {

// The driver pointer is looked up once, on the first call. Recording comes after the driver call
// because names holds no valid numbers until the driver has filled it. A request for several names
// gives one log entry per name.
void GLAPIENTRY glGenTextures(GLsizei count, GLuint* names) {
    static const GenTexturesFunction driver = reinterpret_cast<GenTexturesFunction>(driverFunction("glGenTextures"));
    driver(count, names);
    for (GLsizei i = 0; i < count; ++i) record("glGenTextures " + std::to_string(names[i]));
}

void GLAPIENTRY glDeleteTextures(GLsizei count, const GLuint* names) {
    static const DeleteTexturesFunction driver =
        reinterpret_cast<DeleteTexturesFunction>(driverFunction("glDeleteTextures"));
    for (GLsizei i = 0; i < count; ++i) record("glDeleteTextures " + std::to_string(names[i]));
    driver(count, names);
}

void GLAPIENTRY glBindTexture(GLenum target, GLuint name) {
    static const BindTextureFunction driver = reinterpret_cast<BindTextureFunction>(driverFunction("glBindTexture"));
    record("glBindTexture " + enumName(target) + " " + std::to_string(name));
    driver(target, name);
}

void GLAPIENTRY glTexParameterf(GLenum target, GLenum parameter, GLfloat value) {
    static const TexParameterfFunction driver =
        reinterpret_cast<TexParameterfFunction>(driverFunction("glTexParameterf"));
    // The float carries an enum value. These are small integers that a float holds exactly,
    // GL_REPEAT being 10497 for instance, so the cast back to GLenum gives the same constant.
    record("glTexParameterf " + enumName(target) + " " + enumName(parameter) + " " + enumName(GLenum(value)));
    driver(target, parameter, value);
}

}  // extern "C"

namespace {

typedef std::vector<unsigned char> Bytes;

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

// The order matters: the list is appended to the expected log and compared entry by entry.
std::vector<std::string> parameterCalls() {
    return {"glTexParameterf GL_TEXTURE_2D GL_TEXTURE_WRAP_S GL_REPEAT",
            "glTexParameterf GL_TEXTURE_2D GL_TEXTURE_WRAP_T GL_REPEAT",
            "glTexParameterf GL_TEXTURE_2D GL_TEXTURE_MAG_FILTER GL_LINEAR",
            "glTexParameterf GL_TEXTURE_2D GL_TEXTURE_MIN_FILTER GL_LINEAR_MIPMAP_NEAREST"};
}

// Reads from whichever texture is bound to GL_TEXTURE_2D. A level without an image reports 0,
// while -1 remains when the query fails and writes nothing.
GLint levelSize(int level, GLenum which) {
    GLint size = -1;
    glGetTexLevelParameteriv(GL_TEXTURE_2D, level, which, &size);
    return size;
}

// Clearing the lowest set bit leaves zero only for a power of two: 8 & 7 is 0, but 6 & 5 is 4. The
// sign test keeps out 0 and the -1 of a failed levelSize.
bool powerOfTwo(GLint value) { return value > 0 && (value & (value - 1)) == 0; }

// The bound texture's level as RGBA bytes, bottom row first.
Bytes levelPixels(int level) {
    const GLint width = levelSize(level, GL_TEXTURE_WIDTH);
    const GLint height = levelSize(level, GL_TEXTURE_HEIGHT);
    Bytes pixels(size_t(width) * size_t(height) * 4);
    // This setting is left in place afterwards, so a test that checks the pack alignment has to
    // read it before calling levelPixels.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, level, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    return pixels;
}

// Draws the bound texture over the whole viewport with t = 0 at the bottom edge.
void drawTexturedQuad() {
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_TEXTURE_2D);
    // GL_REPLACE shows the texel itself; the default mode would multiply it by the current colour.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBegin(GL_QUADS);
    glTexCoord2f(0, 0);
    glVertex2f(-1, -1);
    glTexCoord2f(1, 0);
    glVertex2f(1, -1);
    glTexCoord2f(1, 1);
    glVertex2f(1, 1);
    glTexCoord2f(0, 1);
    glVertex2f(-1, 1);
    glEnd();
    glDisable(GL_TEXTURE_2D);
}

// Gives each test its own window with a GL context, a scratch folder for pictures, and message
// boxes that are answered and recorded rather than shown.
class TextureTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        window.reset(new testing_support::GlTestWindow(256, 256));
        ASSERT_TRUE(window->ok());
        ASSERT_TRUE(scratch.create("vantry_texture"));
        folder = scratch.path();
        platform::answerMessageBoxes(answerOk);
        platform::clearRecordedMessageBoxes();
        glCalls.clear();
    }

    // The window goes last and after the test body, whose local Texture objects have been
    // destroyed by then, so their deletes still reach a live context. Recording is off first, so
    // teardown calls are not logged even if a test ended with it on.
    void TearDown() override {
        recording = false;
        platform::answerMessageBoxes(testing_support::refuseMessageBox);
        platform::clearRecordedMessageBoxes();
        window.reset();
    }

    // Takes three bytes per pixel without row padding. The first row of rgb ends up at t = 0, the
    // bottom of the picture. The check is an EXPECT because gtest's ASSERT macros cannot be used
    // in a function that returns a value.
    std::string bmpFile(const std::string& name, int32_t width, int32_t height, const Bytes& rgb) {
        const std::string path = (folder / name).string();
        EXPECT_TRUE(writeBinaryFile(path.c_str(), encodeBmp24(width, height, rgb.data())));
        return path;
    }

    std::unique_ptr<testing_support::GlTestWindow> window;
    testing_support::ScratchFolder scratch;
    std::filesystem::path folder;
};

TEST_F(TextureTest, ConstructionHoldsNothingAndMakesNoGlCall) {
    recording = true;
    Texture texture;
    recording = false;
    EXPECT_TRUE(glCalls.empty());
    EXPECT_EQ(texture.storedName, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_EQ(texture.height, 0);
}

TEST_F(TextureTest, CreateMakesBindsAndSetsParametersInOrder) {
    Texture texture;
    recording = true;
    EXPECT_TRUE(texture.create());
    recording = false;
    ASSERT_NE(texture.storedName, 0u);
    // storedName is the GL name plus one, which leaves 0 to mean that nothing is held: GL name 1
    // is stored as 2. The ASSERT above guards the subtraction, since 0 - 1 would wrap to the
    // largest unsigned value.
    const GLuint name = texture.storedName - 1;
    std::vector<std::string> expected{"glGenTextures " + std::to_string(name),
                                      "glBindTexture GL_TEXTURE_2D " + std::to_string(name)};
    for (const std::string& call : parameterCalls()) expected.push_back(call);
    // Comparing whole vectors also fails on an extra or repeated call among the four recorded
    // functions; the full sequence is 2 + 4 = 6 entries.
    EXPECT_EQ(glCalls, expected);

    // The log proves what was asked for; reading the state back proves that the driver accepted
    // it.
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), name);
    GLint value = 0;
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, &value);
    EXPECT_EQ(value, GL_REPEAT);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR);
    glGetTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, &value);
    EXPECT_EQ(value, GL_LINEAR_MIPMAP_NEAREST);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, CreateTwiceDeletesTheFirstBeforeGeneratingTheSecond) {
    Texture texture;
    texture.create();
    const GLuint first = texture.storedName - 1;
    recording = true;
    texture.create();
    recording = false;
    const GLuint second = texture.storedName - 1;
    ASSERT_GE(glCalls.size(), 2u);
    EXPECT_EQ(glCalls[0], "glDeleteTextures " + std::to_string(first));
    EXPECT_EQ(glCalls[1], "glGenTextures " + std::to_string(second));
    // One delete, one generate, one bind and four parameters.
    EXPECT_EQ(glCalls.size(), 7u);
    // The wrapper never holds a deleted texture; the old one is gone unless GL handed its number out again.
    EXPECT_TRUE(glIsTexture(second));
    if (second != first) {
        EXPECT_FALSE(glIsTexture(first));
    }
}

// Without a current context no texture name comes back: create and loadBmp say so and hold nothing, and no
// BMP is read for a texture that cannot take it.
TEST_F(TextureTest, WithoutACurrentContextCreateAndLoadFail) {
    // The file is a valid 2 x 2 picture of 12 bytes, so the failed load below comes from the
    // absent context and not from the file.
    const std::string path = bmpFile("red.bmp", 2, 2, Bytes(12, 0));
    wglMakeCurrent(nullptr, nullptr);
    Texture texture;
    EXPECT_FALSE(texture.create());
    EXPECT_EQ(texture.storedName, 0u);
    EXPECT_FALSE(texture.loadBmp(path.c_str()));
    EXPECT_EQ(texture.storedName, 0u);
    EXPECT_EQ(texture.width, 0);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());
    // The same wrapper is used again, which shows that the failed attempts left nothing behind
    // that blocks a later create.
    window->makeCurrent();
    EXPECT_TRUE(texture.create());
    EXPECT_NE(texture.storedName, 0u);
}

TEST_F(TextureTest, DestroyDeletesOnceAndAnEmptyWrapperMakesNoGlCall) {
    Texture texture;
    recording = true;
    texture.destroy();
    EXPECT_TRUE(glCalls.empty());
    recording = false;

    texture.create();
    const GLuint name = texture.storedName - 1;
    // Drops the empty log's later additions, so the comparison below sees the two destroy calls
    // alone. The second destroy must add no entry.
    glCalls.clear();
    recording = true;
    texture.destroy();
    texture.destroy();
    recording = false;
    EXPECT_EQ(glCalls, std::vector<std::string>{"glDeleteTextures " + std::to_string(name)});
    EXPECT_EQ(texture.storedName, 0u);
    EXPECT_FALSE(glIsTexture(name));
}

TEST_F(TextureTest, BindBindsTheHeldTextureOnTheActiveUnit) {
    Texture texture;
    texture.create();
    // create leaves its texture bound, so without this unbinding the check would pass even if bind
    // did nothing.
    glBindTexture(GL_TEXTURE_2D, 0);
    texture.bind();
    GLint bound = -1;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(GLuint(bound), texture.storedName - 1);

    // An empty wrapper binds the default texture rather than making a texture under an unused number.
    Texture empty;
    // With storedName at 0, a plain subtraction of one would wrap to a huge name, so the empty
    // case has to bind 0 explicitly.
    empty.bind();
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
    EXPECT_EQ(bound, 0);
}

TEST_F(TextureTest, PictureShowsUprightWithEveryLevelDownToOnePixel) {
    Bytes rgb;  // red grows to the right, green upwards: a flipped or mirrored upload cannot pass
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            rgb.push_back(static_cast<unsigned char>(x));
            rgb.push_back(static_cast<unsigned char>(y));
            // Blue forms a checkerboard of 32-pixel squares: at x = 32, y = 0 the sum is 1, giving
            // 200, and at x = 32, y = 32 it is 2, giving 40. Half the squares have each value, so
            // the mean is 120.
            rgb.push_back(static_cast<unsigned char>((x / 32 + y / 32) % 2 ? 200 : 40));
        }
    Texture texture;
    ASSERT_TRUE(texture.loadBmp(bmpFile("upright.bmp", 256, 256, rgb).c_str()));
    EXPECT_EQ(texture.width, 256);
    EXPECT_EQ(texture.height, 256);
    EXPECT_TRUE(platform::recordedMessageBoxes().empty());

    // 256 is 2 to the power 8, so halving reaches one pixel at level 8, nine levels in all.
    for (int level = 0; level <= 8; ++level) {
        EXPECT_EQ(levelSize(level, GL_TEXTURE_WIDTH), 256 >> level) << "level " << level;
        EXPECT_EQ(levelSize(level, GL_TEXTURE_HEIGHT), 256 >> level) << "level " << level;
    }
    // Red and green each run evenly from 0 to 255, a mean of 127.5. The tolerance of 2 leaves room
    // for rounding across eight successive halvings.
    const Bytes last = levelPixels(8);
    ASSERT_EQ(last.size(), 4u);
    EXPECT_NEAR(last[0], 128, 2);  // the average of the whole picture
    EXPECT_NEAR(last[1], 128, 2);
    EXPECT_NEAR(last[2], 120, 2);

    // Picture, window and quad are all 256 pixels across, so each screen pixel samples the centre
    // of one texel and linear filtering blends nothing in. That is what allows the tight limit of
    // 1 below.
    drawTexturedQuad();
    const std::vector<uint8_t> shown = testing_support::readPixels(0, 0, 256, 256);
    int worst = 0;
    // The screen has four bytes per pixel and the picture three, hence the two strides; alpha is
    // not compared.
    for (size_t pixel = 0; pixel < 256 * 256; ++pixel)
        for (int c = 0; c < 3; ++c)
            worst = std::max(worst, std::abs(int(shown[pixel * 4 + c]) - int(rgb[pixel * 3 + c])));
    EXPECT_LE(worst, 1);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_F(TextureTest, NonPowerOfTwoPictureKeepsItsSizeInTheWrapper) {
    Bytes rgb(200 * 100 * 3, 90);
    Texture texture;
    ASSERT_TRUE(texture.loadBmp(bmpFile("wide.bmp", 200, 100, rgb).c_str()));
    EXPECT_EQ(texture.width, 200);
    EXPECT_EQ(texture.height, 100);
    const GLint levelWidth = levelSize(0, GL_TEXTURE_WIDTH);
    const GLint levelHeight = levelSize(0, GL_TEXTURE_HEIGHT);
    EXPECT_TRUE(powerOfTwo(levelWidth)) << levelWidth;
    EXPECT_TRUE(powerOfTwo(levelHeight)) << levelHeight;
    int level = 0;
    // A level that does not exist reports 0 for both sides, which also ends this loop. The two
    // checks for 1 after it then fail, so a chain that stops early is still noticed.
    while (levelSize(level, GL_TEXTURE_WIDTH) > 1 || levelSize(level, GL_TEXTURE_HEIGHT) > 1) {
        ASSERT_GT(levelSize(level, GL_TEXTURE_WIDTH), 0) << "level " << level << " is missing";
        ++level;
    }
    EXPECT_EQ(levelSize(level, GL_TEXTURE_WIDTH), 1);
    EXPECT_EQ(levelSize(level, GL_TEXTURE_HEIGHT), 1);
    // Scaling and averaging a uniform picture must give the same value back, so a stray byte or a
    // wrong row stride that drew in other data would show here.
    const Bytes last = levelPixels(level);
    EXPECT_NEAR(last[0], 90, 1);
}

// Every row of the picture has a colour of its own; with rows read at the wrong stride colours would mix or
// shift between rows. Widths that GLU keeps (1, 2) and widths it rescales (3, 5, 7) alike.
class TextureOddWidth : public TextureTest, public ::testing::WithParamInterface<int> {};

TEST_P(TextureOddWidth, UploadsWithoutSkewAndRestoresUnpackAlignment) {
    // None of the widths gives a row length divisible by 4: 1, 2, 3, 5 and 7 pixels take 3, 6, 9,
    // 15 and 21 bytes. BMP rows are padded to 4 bytes, so a width of 3 occupies 12 bytes in the
    // file.
    const int width = GetParam();
    const int height = 4;
    // Each row is one flat colour, so horizontal rescaling cannot change it, and a height of 4
    // needs no vertical rescaling. A wrong colour therefore points to the row layout.
    const unsigned char rowColours[height][3] = {{250, 10, 10}, {10, 250, 10}, {10, 10, 250}, {200, 200, 20}};
    Bytes rgb;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) rgb.insert(rgb.end(), rowColours[y], rowColours[y] + 3);

    // Both values differ from GL's default of 4, so a loader that resets the alignment to the
    // default instead of restoring the caller's setting is caught.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 8);
    glPixelStorei(GL_PACK_ALIGNMENT, 2);
    Texture texture;
    ASSERT_TRUE(texture.loadBmp(bmpFile("odd.bmp", width, height, rgb).c_str()));
    // Both alignments are read before levelPixels, which changes the pack alignment itself.
    GLint alignment = 0;
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 8);
    glGetIntegerv(GL_PACK_ALIGNMENT, &alignment);
    EXPECT_EQ(alignment, 2);

    // The width is asked of GL because the upload may have rescaled it, for instance from 3 to 4;
    // the indexing below must use that stored width.
    const GLint levelWidth = levelSize(0, GL_TEXTURE_WIDTH);
    ASSERT_EQ(levelSize(0, GL_TEXTURE_HEIGHT), height);
    const Bytes level = levelPixels(0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < levelWidth; ++x)
            for (int c = 0; c < 3; ++c)
                EXPECT_NEAR(level[(size_t(y) * levelWidth + x) * 4 + c], rowColours[y][c], 1)
                    << "row " << y << " column " << x;
}

INSTANTIATE_TEST_SUITE_P(Widths, TextureOddWidth, ::testing::Values(1, 2, 3, 5, 7));

// A side that is no power of two is scaled to the nearer one; a side of exactly 1.5 times a power of two to
// the larger. Each side is tried as the width and as the height, beside a side of 5 (scaled to 4).
struct MipmapSide {
    // The picture's side in pixels, and below it the side that level 0 is expected to have after
    // the upload.
    int side;
    GLint uploaded;
};

class TextureMipmapSide : public TextureTest, public ::testing::WithParamInterface<MipmapSide> {};

TEST_P(TextureMipmapSide, ScalesToTheNearerPowerOfTwoAndHalfwayUp) {
    const MipmapSide c = GetParam();
    // Trying both directions shows that width and height are scaled independently and by the same
    // rule.
    for (const bool asWidth : {true, false}) {
        const int width = asWidth ? c.side : 5;
        const int height = asWidth ? 5 : c.side;
        Texture texture;
        ASSERT_TRUE(texture.loadBmp(bmpFile("side.bmp", width, height, Bytes(size_t(width) * height * 3, 90)).c_str()));
        EXPECT_EQ(texture.width, width);
        EXPECT_EQ(texture.height, height);
        EXPECT_EQ(levelSize(0, asWidth ? GL_TEXTURE_WIDTH : GL_TEXTURE_HEIGHT), c.uploaded)
            << (asWidth ? "width " : "height ") << c.side;
        EXPECT_EQ(levelSize(0, asWidth ? GL_TEXTURE_HEIGHT : GL_TEXTURE_WIDTH), 4);

        // GLU's builder, handed the picture unscaled, chooses the same sides.
        const Bytes rgb(size_t(width) * height * 3, 90);
        // The rows in rgb are unpadded. With alignment 4, a row of 5 pixels would be read as 16
        // bytes instead of 15 and the reading would run past the end of the vector. The default of
        // 4 is put back afterwards.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        // Builds into the texture that loadBmp left bound, replacing its levels, so the next size
        // query reports GLU's result. A return of 0 means success.
        ASSERT_EQ(gluBuild2DMipmaps(GL_TEXTURE_2D, 3, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data()), 0);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        EXPECT_EQ(levelSize(0, asWidth ? GL_TEXTURE_WIDTH : GL_TEXTURE_HEIGHT), c.uploaded) << "GLU's own choice";
    }
}

// gtest finds this overload through the parameter's type, so it must stay in the same namespace as
// MipmapSide. Failures then show the side rather than raw bytes.
void PrintTo(const MipmapSide& c, std::ostream* out) { *out << c.side; }

// The cases sit around the halfway points: 11 is below 12 and goes down to 8, 12 goes up to 16,
// and 13 follows it. The same triple surrounds 6 and 24, with 47 and 48 around the next one; 200
// lies above 192 and becomes 256.
INSTANTIATE_TEST_SUITE_P(Sides, TextureMipmapSide,
                         ::testing::Values(MipmapSide{3, 4}, MipmapSide{5, 4}, MipmapSide{6, 8}, MipmapSide{7, 8},
                                           MipmapSide{11, 8}, MipmapSide{12, 16}, MipmapSide{13, 16},
                                           MipmapSide{23, 16}, MipmapSide{24, 32}, MipmapSide{25, 32},
                                           MipmapSide{47, 32}, MipmapSide{48, 64}, MipmapSide{200, 256}),
                         [](const ::testing::TestParamInfo<MipmapSide>& info) {
                             // gtest needs test names that are unique and made of letters, digits
                             // or underscores, so each side may appear only once in the list.
                             return "Side" + std::to_string(info.param.side);
                         });

TEST_F(TextureTest, MissingFileShowsOneBoxAndLeavesTheTextureWithoutImage) {
    Texture texture;
    // A successful load first gives the wrapper a texture and a size, so the checks at the end can
    // tell what a failed load replaces and what it keeps.
    ASSERT_TRUE(texture.loadBmp(bmpFile("first.bmp", 8, 4, Bytes(8 * 4 * 3, 77)).c_str()));
    const GLuint firstName = texture.storedName - 1;
    platform::clearRecordedMessageBoxes();

    const std::string missing = (folder / "missing.bmp").string();
    recording = true;
    EXPECT_FALSE(texture.loadBmp(missing.c_str()));
    recording = false;

    const std::vector<platform::MessageBoxRecord>& boxes = platform::recordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Failed to open DIB file " + missing + ".\n");
    EXPECT_EQ(boxes[0].caption, "Error");
    EXPECT_EQ(boxes[0].type, UINT(MB_OK));

    // The failed load still swaps textures: the old name is deleted and a new, empty texture is
    // held and bound. A caller cannot go on using the earlier picture after loadBmp returns false.
    ASSERT_NE(texture.storedName, 0u);
    EXPECT_TRUE(glIsTexture(texture.storedName - 1));
    ASSERT_FALSE(glCalls.empty());
    EXPECT_EQ(glCalls[0], "glDeleteTextures " + std::to_string(firstName));
    EXPECT_EQ(levelSize(0, GL_TEXTURE_WIDTH), 0);  // no image
    EXPECT_EQ(texture.width, 8);                   // the last image's size stays
    EXPECT_EQ(texture.height, 4);
}

}  // namespace

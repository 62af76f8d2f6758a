// Register combiners on the real driver: full-viewport quads drawn with the combiners on over small synthetic
// textures, every pixel compared with the CPU evaluation of the same combiner state within one 8-bit step;
// the programs of the dither and edge effects, random valid states, the initial state, the program cache,
// and the emulation's per-context state and errors.

#include "platform/test_hooks.h"
#include "platform/web/gl/fixed_function_shaders.h"
#include "postfx/gl/combiner_contexts.h"
#include "postfx/gl/combiner_shader_source.h"
#include "postfx/gl/combiner_state.h"
#include "postfx/gl/emulated_register_combiners.h"
#include "postfx/gl/gl_extensions.h"
#include "postfx/gl/glsl_functions.h"
#include "postfx/gl/register_combiners.h"
#include "programs/dither/dither_combiners.h"
#include "programs/edges/edge_combiners.h"
#include "tests/support/combiner_evaluator.h"
#include "tests/support/message_boxes.h"
#include "tests/support/random_combiner_calls.h"
#include "tests/support/test_display.h"
#include "tests/support/thread_sanitizer.h"

#include <gtest/gtest.h>

#include <execinfo.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <random>
#include <string>
#include <vector>

// Counts the heap allocations made by this executable's own code (the framework is linked into it), to show
// that a frame which reloads a cached program allocates nothing. The driver's allocations do not count:
// llvmpipe may compile shader variants with LLVM at any draw. An allocation counts while counting is on and
// when the caller of operator new, or that caller's caller (for allocations the C++ library makes on its
// behalf), lies in the executable.
extern "C" char __executable_start;  // the executable's code, as the GNU linker delimits it
// Only the addresses of these two symbols mean anything: inExecutable() compares code addresses
// with them. The char type is a placeholder, and reading a value through either would read machine
// code.
extern "C" char etext;

namespace {
// Plain globals, neither atomic nor per thread: a test switches counting on just around the code
// it measures, and reads ownAllocations before and after, because the count is never set back to
// 0.
bool countingOwnAllocations = false;
unsigned long ownAllocations = 0;

#ifndef VANTRY_THREAD_SANITIZER
// Guards against recursion: backtrace() may itself allocate, and that allocation enters operator
// new again while counting is on. Being thread-local, the flag does not suppress the count of
// another thread.
thread_local bool insideCounting = false;

// The range is half open, from __executable_start up to but not including etext. Addresses in
// shared libraries such as the driver or a dynamically linked C++ library lie outside it.
bool inExecutable(const void* address) {
    const char* code = static_cast<const char*>(address);
    return code >= &__executable_start && code < &etext;
}

// Finds `caller` among the innermost 12 return addresses and accepts it if it, or the frame just
// outside it, lies in the executable. For a string built by a test, operator new may be called
// from the C++ library, so frames[i] fails, but frames[i + 1] is the test and the allocation
// counts. If the caller is not in the trace, it alone decides.
__attribute__((noinline)) bool calledFromExecutable(const void* caller) {
    void* frames[12];
    int depth = backtrace(frames, 12);
    for (int i = 0; i < depth; ++i)
        if (frames[i] == caller) return inExecutable(caller) || (i + 1 < depth && inExecutable(frames[i + 1]));
    return inExecutable(caller);
}

// Shared body of the four operator new forms. The caller's address comes in as an argument because
// __builtin_return_address(0) must be evaluated in operator new itself; forced inlining also keeps
// this helper from adding a frame of its own to the trace.
__attribute__((always_inline)) inline void* allocate(std::size_t size, const void* caller) {
    if (countingOwnAllocations && !insideCounting) {
        insideCounting = true;
        if (calledFromExecutable(caller)) ++ownAllocations;
        insideCounting = false;
    }
    // malloc(0) may return null, which the throwing forms would take for a failure, so a request
    // for 0 bytes asks for 1.
    return std::malloc(size == 0 ? 1 : size);
}
#endif
}  // namespace

#ifndef VANTRY_THREAD_SANITIZER
// Every unaligned form is replaced, so that no library pairs one of these with another runtime's (such as
// the address sanitizer's) counterpart.
void* operator new(std::size_t size) {
    // The throwing forms turn a null result into std::bad_alloc, because their callers use the
    // pointer unchecked; the nothrow forms below hand the null on.
    if (void* memory = allocate(size, __builtin_return_address(0))) return memory;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    if (void* memory = allocate(size, __builtin_return_address(0))) return memory;
    throw std::bad_alloc();
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    return allocate(size, __builtin_return_address(0));
}
// GCC takes the replaced pairs for a mismatch once it inlines both into one caller.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void operator delete(void* memory) noexcept { std::free(memory); }
// Every form of operator new above takes its memory from malloc, so every form of delete must give
// it back with free; the size and nothrow arguments change nothing.
void operator delete[](void* memory) noexcept { std::free(memory); }
void operator delete(void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete[](void* memory, std::size_t) noexcept { std::free(memory); }
void operator delete(void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
void operator delete[](void* memory, const std::nothrow_t&) noexcept { std::free(memory); }
#pragma GCC diagnostic pop
#endif

using testing_support::CombinerRegisterInputs;
using testing_support::evaluateCombiners;
using testing_support::GlTestWindow;
using testing_support::Rgba;

namespace {

constexpr int viewSide = 16;  // viewport and texture side: pixel (x, y) samples texel (x, y)
// Number of texture units the tests drive. The arrays of images, shifts and bound textures have
// this size, and SetUp() requires that the context has at least as many units.
constexpr int unitCount = 4;

// The state the calls below have made, kept beside the context's so the CPU evaluation sees the same state
// whichever implementation draws.
CombinerState recorded;

// Each recorder applies its call to `recorded` first and then passes it on. It asks
// registerCombiners() anew on every call, so the call goes to whichever implementation is chosen
// at that moment, even if the choice changes in the middle of a set-up sequence.
void APIENTRY recordParameteri(GLenum pname, GLint param) {
    combinerParameteri(recorded, pname, param);
    registerCombiners().glCombinerParameteriNV(pname, param);
}
void APIENTRY recordParameterfv(GLenum pname, const GLfloat* params) {
    combinerParameterfv(recorded, pname, params);
    registerCombiners().glCombinerParameterfvNV(pname, params);
}
void APIENTRY recordInput(GLenum stage, GLenum portion, GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    combinerInput(recorded, stage, portion, variable, input, mapping, usage);
    registerCombiners().glCombinerInputNV(stage, portion, variable, input, mapping, usage);
}
void APIENTRY recordOutput(GLenum stage, GLenum portion, GLenum ab, GLenum cd, GLenum sum, GLenum scale, GLenum bias,
                           GLboolean abDot, GLboolean cdDot, GLboolean mux) {
    combinerOutput(recorded, stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
    registerCombiners().glCombinerOutputNV(stage, portion, ab, cd, sum, scale, bias, abDot, cdDot, mux);
}
void APIENTRY recordFinalInput(GLenum variable, GLenum input, GLenum mapping, GLenum usage) {
    finalCombinerInput(recorded, variable, input, mapping, usage);
    registerCombiners().glFinalCombinerInputNV(variable, input, mapping, usage);
}

// The effects' façade with every set-up call also applied to `recorded`.
RegisterCombiners recordingCombiners() {
    // Works on a copy, so the real set stays as it is and the recorders, which call
    // registerCombiners() themselves, cannot end up calling themselves. Just these five pointers
    // change; the tests switch the combiners on and off through registerCombiners().
    RegisterCombiners combiners = registerCombiners();
    combiners.glCombinerParameteriNV = recordParameteri;
    combiners.glCombinerParameterfvNV = recordParameterfv;
    combiners.glCombinerInputNV = recordInput;
    combiners.glCombinerOutputNV = recordOutput;
    combiners.glFinalCombinerInputNV = recordFinalInput;
    return combiners;
}

// A viewSide x viewSide image of RGBA bytes, bottom row first, and its texture (nearest filtering, repeat).
struct Image {
    // Four bytes per texel even when hasAlpha is false; uploadTexture() then drops the fourth. Row
    // 0 is the bottom one, in the order glTexImage2D takes and readPixels() is indexed.
    std::vector<uint8_t> texels = std::vector<uint8_t>(viewSide * viewSide * 4);
    bool hasAlpha = true;  // uploaded as GL_RGB when false: the texture's alpha is then 1
    // Wraps coordinates as GL_REPEAT does. C++ keeps the sign in %, so the side is added before
    // the second %: x = -1 gives -1 + 16 = 15, and x = 16 gives 0. Without that a shift to the
    // left would index in front of the vector.
    uint8_t* at(int x, int y) {
        return &texels[((((y % viewSide) + viewSide) % viewSide) * viewSide + ((x % viewSide) + viewSide) % viewSide) *
                       4];
    }
    Rgba sample(int x, int y) {
        const uint8_t* t = at(x, y);
        return {t[0] / 255.0f, t[1] / 255.0f, t[2] / 255.0f, hasAlpha ? t[3] / 255.0f : 1.0f};
    }
};

// Leaves the new texture bound on the active unit and hands its name to the caller, who must
// delete it.
GLuint uploadTexture(const Image& image) {
    std::vector<uint8_t> rgb;
    if (!image.hasAlpha)
        for (size_t i = 0; i < image.texels.size(); i += 4)
            rgb.insert(rgb.end(), &image.texels[i], &image.texels[i] + 3);
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    // Only level 0 is uploaded, and GL's default minifying filter uses mipmaps, which would leave
    // the texture incomplete. Nearest filtering also returns texels unblended, so that the CPU
    // side can look them up by index.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    if (image.hasAlpha)
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, viewSide, viewSide, 0, GL_RGBA, GL_UNSIGNED_BYTE, image.texels.data());
    else
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB8, viewSide, viewSide, 0, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return name;
}

// Clamps and rounds to the nearest step as a conversion to an 8-bit framebuffer does. 0.5 gives
// 127.5 and becomes 128, since lround() rounds halves away from zero; a driver may give 127, which
// the tests' tolerance of one step allows.
uint8_t toByte(float value) {
    return static_cast<uint8_t>(std::lround(std::min(std::max(value, 0.0f), 1.0f) * 255.0f));
}

// Offsets of each unit's texture coordinates, in texels.
struct UnitShifts {
    // The same numbers shift the texture coordinates in drawQuad() and the lookups in
    // pixelInputs(). If the two ever disagreed, every shifted comparison would fail although the
    // combiners were right.
    int dx[unitCount];
    int dy[unitCount];
};
const UnitShifts noShift = {{0, 0, 0, 0}, {0, 0, 0, 0}};
const UnitShifts neighbourShifts = {{-1, 1, 0, 0}, {0, 0, -1, 1}};  // left, right, below, above

// Keeps three things in step: the window's GL context, `recorded` as the CPU copy of the combiner
// state, and `fragment` with the colours and fog all pixels share. A test sets state through
// recordingCombiners(), draws with drawQuad() and lets countMismatches() compare; state set past
// the recorders is unknown to the evaluation.
class RegisterCombinersTest : public ::testing::Test {
protected:
    void SetUp() override {
        REQUIRE_DISPLAY();
        window = std::make_unique<GlTestWindow>(64, 64);
        ASSERT_TRUE(window->ok());
        // Entry points are looked up through the current context, so this has to follow the
        // creation of the window, and the availability check has to follow this.
        discoverExtensions();
        if (!registerCombinersAvailable()) GTEST_SKIP() << "neither the driver nor the emulation can run combiners";
        ASSERT_NE(nullptr, glExtensions.glActiveTextureARB);
        ASSERT_NE(nullptr, glExtensions.glMultiTexCoord2fARB);
        GLint units = 0;
        glGetIntegerv(GL_MAX_TEXTURE_UNITS, &units);
        ASSERT_GE(units, unitCount);
        // `recorded` is a global that outlives each test, while every test gets a new window and
        // context. Without this reset the evaluation would start from the previous test's state.
        recorded = initialCombinerState(units);
        GLint alphaBits = 0;
        glGetIntegerv(GL_ALPHA_BITS, &alphaBits);
        // A framebuffer with fewer than 8 alpha bits cannot hold alpha to within one step, so the
        // comparisons then leave out the fourth channel.
        haveAlpha = alphaBits >= 8;
        // With identity matrices the quad from -1 to 1 fills exactly this viewport, and each pixel
        // centre falls on a texel centre: pixel 3 has the coordinate 3.5 / 16, the middle of texel
        // 3. Any other size or matrix would break the one-to-one comparison.
        glViewport(0, 0, viewSide, viewSide);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        // Several tests recognise undrawn pixels by this colour: 0.2 x 255 = 51 and 0.3 x 255 =
        // 76.5, read back as 76 or 77. Their literal values have to change with it.
        glClearColor(0.2f, 0.2f, 0.3f, 0.0f);
        // May stay null; setFragmentColours() then leaves the secondary colour out on both sides.
        secondaryColor = reinterpret_cast<PFNGLSECONDARYCOLOR3FPROC>(wglGetProcAddress("glSecondaryColor3f"));
        setFragmentColours({1, 1, 1, 1}, {0, 0, 0, 0});
    }

    void TearDown() override {
        // GoogleTest calls TearDown() even when SetUp() skipped or failed, so there may be no
        // window, or one without a usable context.
        if (window == nullptr || !window->ok()) return;
        // A test may have made another context current, or none; the error check and the deletions
        // below must meet this window's context.
        window->makeCurrent();
        // Read before the clean-up, so that an error found here comes from the test and not from
        // the deletions.
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError()) << "the combiners' GL calls left an error";
        if (!textures.empty()) glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        // Drops the emulation's record while the context still exists; the window, a member, is
        // destroyed only after TearDown().
        forgetEmulatedRegisterCombiners(window->context);
    }

    // Binds `image` on `unit` with 2D texturing on, or switches the unit's texturing off (null image).
    void setUnit(int unit, const Image* image) {
        // Binding and enabling act on the active unit. The function always goes back to unit 0,
        // which tests that bind or enable a texture directly rely on.
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB + unit);
        if (image == nullptr) {
            glDisable(GL_TEXTURE_2D);
        } else {
            // Each call uploads a new texture, even for an image already in use on another unit.
            // `textures` owns the names until TearDown(), or until a test deletes them and clears
            // the list.
            textures.push_back(uploadTexture(*image));
            glEnable(GL_TEXTURE_2D);
        }
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
    }

    // Clears colour and depth first, so repeated draws do not depend on each other and a quad at
    // depth 0 passes the depth test where a test enables it.
    void drawQuad(const UnitShifts& shifts) {
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const float corners[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        // One texel in texture coordinates. A shift of -1 moves pixel 0 from 0.5 / 16 to -0.5 /
        // 16, which GL_REPEAT wraps to texel 15, the same texel Image::at() returns for x = -1.
        const float d = 1.0f / viewSide;
        glBegin(GL_TRIANGLE_STRIP);
        for (const auto& corner : corners) {
            for (int unit = 0; unit < unitCount; ++unit)
                glExtensions.glMultiTexCoord2fARB(GL_TEXTURE0_ARB + unit, corner[0] + shifts.dx[unit] * d,
                                                  corner[1] + shifts.dy[unit] * d);
            glVertex2i(corner[0] > 0 ? 1 : -1, corner[1] > 0 ? 1 : -1);
        }
        glEnd();
    }

    // The register inputs of pixel (x, y): the images of the textured units, shifted per unit.
    CombinerRegisterInputs pixelInputs(Image* const images[unitCount], const UnitShifts& shifts, int x, int y) {
        // Starts from the shared colours and fog and fills in only what differs from pixel to
        // pixel. A null image means the unit is not textured and must match a unit switched off in
        // GL.
        CombinerRegisterInputs in = fragment;
        for (int unit = 0; unit < unitCount; ++unit) {
            in.textured[unit] = images[unit] != nullptr;
            if (images[unit] != nullptr)
                in.texels[unit] = images[unit]->sample(x + shifts.dx[unit], y + shifts.dy[unit]);
        }
        return in;
    }

    // Compares every pixel with the evaluation; returns how many channels differ by more than one step.
    int countMismatches(Image* const images[unitCount], const UnitShifts& shifts, const std::string& what) {
        std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
        int mismatches = 0;
        for (int y = 0; y < viewSide; ++y)
            for (int x = 0; x < viewSide; ++x) {
                // Evaluates `recorded` at the time of the call, so a test must not change the
                // combiner state between drawing and comparing.
                Rgba want = evaluateCombiners(recorded, pixelInputs(images, shifts, x, y));
                const uint8_t* got = &pixels[(y * viewSide + x) * 4];
                // One step of difference is accepted, since driver and CPU may round differently.
                // Every mismatch counts, but only the first four are reported, because a wrong
                // program could otherwise print 16 x 16 x 4 = 1024 messages.
                for (int c = 0; c < (haveAlpha ? 4 : 3); ++c) {
                    if (std::abs(int(got[c]) - int(toByte(want[c]))) <= 1) continue;
                    if (++mismatches <= 4)
                        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") channel " << c << " is "
                                      << int(got[c]) << ", expected " << int(toByte(want[c]));
                }
            }
        return mismatches;
    }

    void setFragmentColours(const Rgba& primary, const Rgba& secondary) {
        // Sets the colours in GL and in `fragment` together. Without glSecondaryColor3f the
        // expected secondary colour is zero. That call takes three components, so the secondary
        // alpha reaches only the evaluation.
        fragment.primaryColor = primary;
        fragment.secondaryColor = secondaryColor != nullptr ? secondary : Rgba{0, 0, 0, 0};
        glColor4f(primary[0], primary[1], primary[2], primary[3]);
        if (secondaryColor != nullptr) secondaryColor(secondary[0], secondary[1], secondary[2]);
    }

    // Created in SetUp() and not with the fixture, because a window may be opened only after the
    // check for a display.
    std::unique_ptr<GlTestWindow> window;
    std::vector<GLuint> textures;
    CombinerRegisterInputs fragment;  // the colours and fog every pixel shares
    bool haveAlpha = false;
    PFNGLSECONDARYCOLOR3FPROC secondaryColor = nullptr;
};

// Scene texels for the dither program: black, white, mid-grey and random colours.
Image ditherScene(std::mt19937& random) {
    Image scene;
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            uint8_t* t = scene.at(x, y);
            // Mixes the four kinds in every row and shifts the pattern from row to row: (0,0) is
            // black, (1,0) white, (2,0) grey and (3,0) random, while row 1 begins with 3, random.
            // The black and white texels are the ones the dither test can judge without an
            // evaluation.
            int kind = (x + 3 * y) % 4;
            for (int c = 0; c < 3; ++c) t[c] = kind == 0 ? 0 : kind == 1 ? 255 : kind == 2 ? 128 : random() % 256;
            t[3] = 255;
        }
    return scene;
}

// Noise texels as the dither effect makes them: grey with equal alpha, levels 16 to 255.
Image ditherNoise(std::mt19937& random) {
    Image noise;
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            // 16 plus 0 to 255 reaches 271, so the sum is cut at 255 before the narrowing: a
            // random 250 gives 266 and becomes 255, where the cast alone would wrap it to 10.
            uint8_t level =
                static_cast<uint8_t>(std::min<unsigned>(255u, 16u + static_cast<unsigned>(random() % 256u)));
            uint8_t* t = noise.at(x, y);
            t[0] = t[1] = t[2] = t[3] = level;
        }
    return noise;
}

}  // namespace

TEST_F(RegisterCombinersTest, DitherProgramMatchesTheEvaluation) {
    std::mt19937 random(5);
    Image scene = ditherScene(random);
    Image noise = ditherNoise(random);
    setFragmentColours({1, 1, 1, 1}, {0, 0, 0, 0});
    setUnit(1, &noise);
    setUnit(0, &scene);
    setupDitherCombiners(recordingCombiners());
    glEnable(GL_DEPTH_TEST);
    registerCombiners().enable();
    // Must name the same images as the setUnit() calls above, by unit: the evaluation takes its
    // texels from here and not from GL.
    Image* images[unitCount] = {&scene, &noise, nullptr, nullptr};
    drawQuad(noShift);
    EXPECT_EQ(0, countMismatches(images, noShift, "dither colour and alpha"));

    // With the composite's alpha test only fragments with luminance + noise > 1 are written, white.
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // The combiners stay enabled from the first draw, so only the alpha test differs. Discarded
    // fragments leave the clear colour, which is not white, so a white pixel means that the
    // fragment was written.
    drawQuad(noShift);
    registerCombiners().disable();
    glDisable(GL_ALPHA_TEST);
    std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
    int compared = 0;
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            const uint8_t* got = &pixels[(y * viewSide + x) * 4];
            bool white = got[0] == 255 && got[1] == 255 && got[2] == 255;
            const uint8_t* texel = scene.at(x, y);
            bool black = texel[0] == 0 && texel[1] == 0 && texel[2] == 0;
            if (black) {
                EXPECT_FALSE(white) << "black scene texel at " << x << ", " << y;
            }
            if (texel[0] == 255 && texel[1] == 255 && texel[2] == 255) {
                EXPECT_TRUE(white) << "white scene texel at " << x << ", " << y;
            }
            // The fourth component is the alpha the combiners give, which GL compares with 0.5. It
            // decides here whether the pixel must be white.
            float alpha = evaluateCombiners(recorded, pixelInputs(images, noShift, x, y))[3];
            // Within one 8-bit step of the reference the driver's alpha test may go either way.
            if (!black && std::fabs(alpha - 0.5f) < 1.0f / 255.0f) continue;
            ++compared;
            EXPECT_EQ(alpha > 0.5f, white) << "pixel " << x << ", " << y << " alpha " << alpha;
        }
    // Keeps the skipped borderline pixels from hollowing out the test: 256 x 9 / 10 = 230, so at
    // least 231 pixels must really have been compared.
    EXPECT_GT(compared, viewSide * viewSide * 9 / 10);
}

TEST_F(RegisterCombinersTest, EdgeProgramMatchesTheEvaluation) {
    // Left half white, right half black; the white half has a soft ramp of summed-colour steps of
    // 3 x 4/255 (about 0.047) from row to row, the black half random noise in its top rows.
    std::mt19937 random(11);
    Image scene;
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            uint8_t* t = scene.at(x, y);
            // Rows fall from 255 at y = 0 to 195 at y = 15, four levels a row, so the rows above
            // and below a pixel differ by 8 levels in each channel. The random texels begin at row
            // 12, well clear of row 5, which the checks below read.
            uint8_t level = x < viewSide / 2 ? static_cast<uint8_t>(255 - 4 * y) : 0;
            for (int c = 0; c < 3; ++c) t[c] = (x >= viewSide / 2 && y >= 12) ? random() % 64 : level;
            t[3] = 255;
        }
    setFragmentColours({1, 1, 1, 1}, {0, 0, 0, 0});
    // All four units hold the scene; only the shifts in drawQuad() turn them into the left, right,
    // lower and upper neighbours.
    for (int unit = 0; unit < unitCount; ++unit) setUnit(unit, &scene);
    setupEdgeCombiners(recordingCombiners());
    glEnable(GL_DEPTH_TEST);
    registerCombiners().enable();
    drawQuad(neighbourShifts);
    registerCombiners().disable();
    Image* images[unitCount] = {&scene, &scene, &scene, &scene};
    EXPECT_EQ(0, countMismatches(images, neighbourShifts, "edges"));

    std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
    // Reads the red channel only; countMismatches() has already compared the others.
    auto grey = [&](int x, int y) { return int(pixels[(y * viewSide + x) * 4]); };
    EXPECT_EQ(255, grey(viewSide / 2 - 1, 5));  // white beside black
    EXPECT_EQ(255, grey(viewSide / 2, 5));
    // Column 13 sees columns 12 and 14 and rows 4 and 6, all in the black half below the random
    // rows, so no neighbour differs.
    EXPECT_EQ(0, grey(viewSide - 3, 5));  // flat black
    // Inside the ramp: vertical neighbours differ by 2 x 0.047, so v = 0.094 x 2 = 0.188, grey 12 v^2 = 0.42.
    EXPECT_NEAR(255 * 12 * std::pow(2 * 3 * 8 / 255.0, 2), grey(3, 5), 1.5);
    // The leftmost column wraps around to the rightmost, black one: an edge.
    EXPECT_EQ(255, grey(0, 5));
}

TEST_F(RegisterCombinersTest, InitialStateIsTheColourSum) {
    struct Case {
        const char* name;
        bool linearFog;
        bool additiveBlend;
    };
    const Case cases[] = {{"plain", false, false}, {"linear fog", true, false}, {"additive blending", false, true}};
    std::mt19937 random(3);
    Image texture = ditherNoise(random);
    setUnit(0, &texture);  // textured, but the initial state does not read it
    for (const Case& c : cases) {
        setFragmentColours({0.2f, 0.4f, 0.6f, 0.8f}, {0.5f, 0.1f, 0.6f, 0.0f});
        const GLfloat fogColour[4] = {0.0f, 1.0f, 0.4f, 1.0f};
        glFogfv(GL_FOG_COLOR, fogColour);
        // The fourth component of `fog` is the fog factor, 1 meaning no fog. It is set again for
        // each case, so that the linear case's 0.5 does not carry over.
        fragment.fog = {0.0f, 1.0f, 0.4f, 1.0f};
        if (c.linearFog) {
            // The quad lies at eye depth 0: the fog factor is (end - 0) / (end - start) = 0.5.
            glFogi(GL_FOG_MODE, GL_LINEAR);
            glFogf(GL_FOG_START, -1.0f);
            glFogf(GL_FOG_END, 1.0f);
            glEnable(GL_FOG);
            fragment.fog[3] = 0.5f;
        }
        registerCombiners().enable();
        if (c.additiveBlend) {
            // Blending adds the result to this background, hence the expected colour plus 0.25,
            // cut at 1. The background's alpha is 0, so alpha is expected unchanged.
            glClearColor(0.25f, 0.25f, 0.25f, 0.0f);
            glEnable(GL_BLEND);
            glBlendFunc(GL_ONE, GL_ONE);
        }
        drawQuad(noShift);
        // Puts back what a case may have changed, so that the next one starts from the fixture's
        // state.
        registerCombiners().disable();
        glDisable(GL_BLEND);
        glDisable(GL_FOG);
        glClearColor(0.2f, 0.2f, 0.3f, 0.0f);

        std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
        Image* images[unitCount] = {&texture, nullptr, nullptr, nullptr};
        // The initial state reads no texture, so the whole quad has one colour and pixel (0, 0) is
        // enough here. All pixels are compared further down, except with blending, which the
        // evaluation knows nothing about.
        Rgba want = evaluateCombiners(recorded, pixelInputs(images, noShift, 0, 0));
        if (c.additiveBlend)
            for (int i = 0; i < 4; ++i) want[i] = std::min(1.0f, want[i] + (i < 3 ? 0.25f : 0.0f));
        for (int i = 0; i < (haveAlpha ? 4 : 3); ++i)
            EXPECT_NEAR(toByte(want[i]), pixels[i], 1) << c.name << " channel " << i;
        if (!c.additiveBlend && !c.linearFog) {
            // primary + secondary, clamped: (0.7, 0.5, 1.0), alpha the primary's.
            EXPECT_NEAR(178, pixels[0], 1);
            EXPECT_NEAR(128, pixels[1], 1);
            EXPECT_EQ(255, pixels[2]);
        }
        if (!c.additiveBlend) {
            // Unit 0 is listed as textured because it is so in GL as well.
            Image* noImages[unitCount] = {&texture, nullptr, nullptr, nullptr};
            EXPECT_EQ(0, countMismatches(noImages, noShift, c.name));
        }
    }
}

TEST_F(RegisterCombinersTest, RandomStatesMatchTheEvaluation) {
    std::mt19937 random(2024);
    // Random multiples of 1/255 from 0 to 1, that is, values an 8-bit channel can hold.
    auto unit = [&]() { return random() % 256 / 255.0f; };
    const RegisterCombiners rc = recordingCombiners();
    const int stateCount = 250;
    // The states build on each other: state 100 is the outcome of all the calls before it, so a
    // failing state can be reproduced only by running the sequence from the start with the same
    // seed.
    for (int n = 0; n < stateCount; ++n) {
        // About 30 accepted random calls on top of the previous state.
        testing_support::makeRandomCombinerCalls(random, 30, recorded, rc);
        // The random calls are meant to be valid ones. An error here would mean that the emulation
        // refused a call that `recorded` took, and the comparison would then be between two
        // different states.
        ASSERT_EQ(GL_NO_ERROR, takeEmulatedCombinerError()) << "state " << n;

        // Random images on the units, some RGB only, one unit in four without texturing.
        Image images[unitCount];
        Image* bound[unitCount];
        for (int u = 0; u < unitCount; ++u) {
            for (uint8_t& byte : images[u].texels) byte = static_cast<uint8_t>(random());
            images[u].hasAlpha = random() % 3 != 0;
            bound[u] = random() % 4 != 0 ? &images[u] : nullptr;
            setUnit(u, bound[u]);
        }
        setFragmentColours({unit(), unit(), unit(), unit()}, {unit(), unit(), unit(), 0.0f});
        const GLfloat fogColour[4] = {unit(), unit(), unit(), 1.0f};
        glFogfv(GL_FOG_COLOR, fogColour);
        // Fog is never enabled in this test, so its factor stays 1 while its colour remains
        // readable as a register.
        fragment.fog = {fogColour[0], fogColour[1], fogColour[2], 1.0f};

        registerCombiners().enable();
        drawQuad(noShift);
        registerCombiners().disable();
        int mismatches = countMismatches(bound, noShift, "state " + std::to_string(n));
        ASSERT_EQ(0, mismatches) << "state " << n;
        // Frees the up to four textures of each state instead of collecting as many as 1000. The
        // list must be emptied as well, or TearDown() would delete the same names again.
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        textures.clear();
    }
}

TEST_F(RegisterCombinersTest, SameProgramEveryFrameCompilesOnceAndAllocatesNothing) {
#ifdef VANTRY_THREAD_SANITIZER
    GTEST_SKIP() << "ThreadSanitizer's runtime owns operator new: allocations are not counted";
#endif
    std::mt19937 random(8);
    Image scene = ditherScene(random);
    Image noise = ditherNoise(random);
    setUnit(1, &noise);
    setUnit(0, &scene);
    glEnable(GL_ALPHA_TEST);
    glAlphaFunc(GL_GREATER, 0.5f);
    // The count sees this code's allocations, also those made inside the C++ library on its behalf.
    unsigned long probeBefore = ownAllocations;
    // Checks the counter itself. 100 characters do not fit into the string object, so the string
    // allocates once, and so does the vector: 2 in all. If the callers were not recognised, the
    // zero expected at the end would prove nothing.
    countingOwnAllocations = true;
    std::string probe(100, 'x');
    std::vector<int> probeVector(10);
    countingOwnAllocations = false;
    ASSERT_EQ(2u, ownAllocations - probeBefore);

    // The compile counter keeps running over the tests, so only the difference over this loop
    // counts.
    unsigned long compiledBefore = combinerProgramsCompiled();
    unsigned long allocationsOfLaterFrames = 0;
    for (int frame = 0; frame < 100; ++frame) {
        unsigned long before = ownAllocations;
        // Everything an effect does per frame is counted, the complete set-up included: making the
        // same calls again must lead back to the cached program without a new one being built.
        countingOwnAllocations = frame > 0;  // the first frame compiles the program
        const RegisterCombiners& rc = registerCombiners();
        setupDitherCombiners(rc);
        rc.enable();
        drawQuad(noShift);
        rc.disable();
        countingOwnAllocations = false;
        allocationsOfLaterFrames += ownAllocations - before;
    }
    glDisable(GL_ALPHA_TEST);
    EXPECT_EQ(1u, combinerProgramsCompiled() - compiledBefore);
    EXPECT_EQ(0u, allocationsOfLaterFrames);
}

TEST_F(RegisterCombinersTest, ChangesWhileEnabledTakeEffectAtOnce) {
    // Final D = constant colour 0, the only term: the quad shows the constant colour.
    const RegisterCombiners& rc = registerCombiners();
    // The final combiner computes A x B + (1 - A) x C + D. With A, B and C at zero only D is left.
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        rc.glFinalCombinerInputNV(variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const GLfloat red[4] = {1, 0, 0, 1};
    const GLfloat green[4] = {0, 1, 0, 1};
    rc.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, red);
    rc.enable();
    drawQuad(noShift);
    std::vector<uint8_t> first = testing_support::readPixels(0, 0, 1, 1);
    // No enable() follows these two changes: the next draw has to pick them up by itself, both a
    // changed constant and a changed input, which alters the combiner program.
    rc.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, green);
    // Zero read through the inverting mapping is 1 - 0 = 1, so G makes the alpha 1.
    rc.glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_ALPHA);
    drawQuad(noShift);
    rc.disable();
    std::vector<uint8_t> second = testing_support::readPixels(0, 0, 1, 1);
    EXPECT_EQ(255, first[0]);
    EXPECT_EQ(0, first[1]);
    EXPECT_EQ(0, second[0]);
    EXPECT_EQ(255, second[1]);
    if (haveAlpha) {
        EXPECT_EQ(255, second[3]);  // G switched to 1 while enabled
    }
}

TEST_F(RegisterCombinersTest, TextureRegistersOfUntexturedUnitsReadZero) {
    // Final D = texture 1: its texel where unit 1 has 2D texturing on, 0 where it has not, with the same
    // texture still bound.
    Image texture;
    // The bytes run from 40 to 239 and are never 0, so a texel cannot be mistaken for the zero of
    // an untextured unit.
    for (size_t i = 0; i < texture.texels.size(); ++i) texture.texels[i] = static_cast<uint8_t>(40 + i % 200);
    setUnit(1, &texture);
    const RegisterCombiners& rc = recordingCombiners();
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        rc.glFinalCombinerInputNV(variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_TEXTURE1_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    Image* textured[unitCount] = {nullptr, &texture, nullptr, nullptr};
    Image* untextured[unitCount] = {nullptr, nullptr, nullptr, nullptr};
    // Going on, off and on again checks both changes without any combiner call in between. The
    // unit is switched directly and not with setUnit(), which would upload a new texture.
    for (Image* const* images : {textured, untextured, textured}) {
        glExtensions.glActiveTextureARB(GL_TEXTURE1_ARB);
        if (images[1] != nullptr)
            glEnable(GL_TEXTURE_2D);
        else
            glDisable(GL_TEXTURE_2D);
        glExtensions.glActiveTextureARB(GL_TEXTURE0_ARB);
        registerCombiners().enable();
        drawQuad(noShift);
        registerCombiners().disable();
        EXPECT_EQ(0, countMismatches(images, noShift, images[1] ? "textured" : "untextured"));
    }
    std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, 1, 1);
    // The last round was textured, so pixel (0, 0) must show the first texel's red, 40. This holds
    // the result to a fixed value apart from the evaluation.
    EXPECT_EQ(texture.texels[0], pixels[0]);
}

TEST_F(RegisterCombinersTest, InputMappingsHoldForTexelsOutsideZeroToOne) {
    // spare0 = max(texel0, 0) * 1 + constant0 * 1, shown by final D. The generator leaves the max() out for
    // texels of a normalised format, which cannot be negative; a float texture's -0.5 must still read as 0.
    if (!extensionListed(reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS)), "GL_ARB_texture_float"))
        GTEST_SKIP() << "no float textures";
    const RegisterCombiners& rc = recordingCombiners();
    const GLfloat half[4] = {0.5f, 0.5f, 0.5f, 0.5f};
    rc.glCombinerParameterfvNV(GL_CONSTANT_COLOR0_NV, half);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    // B, and D below, read zero through the inverting mapping, which gives 1, so the sum A x B + C
    // x D becomes texel + constant.
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_C_NV, GL_CONSTANT_COLOR0_NV, GL_UNSIGNED_IDENTITY_NV,
                         GL_RGB);
    rc.glCombinerInputNV(GL_COMBINER0_NV, GL_RGB, GL_VARIABLE_D_NV, GL_ZERO, GL_UNSIGNED_INVERT_NV, GL_RGB);
    rc.glCombinerOutputNV(GL_COMBINER0_NV, GL_RGB, GL_DISCARD_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_NONE, GL_NONE,
                          GL_FALSE, GL_FALSE, GL_FALSE);
    for (GLenum variable : {GL_VARIABLE_A_NV, GL_VARIABLE_B_NV, GL_VARIABLE_C_NV})
        rc.glFinalCombinerInputNV(variable, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_SPARE0_NV, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    const struct {
        GLint internalFormat;
        GLenum type;
        float texel;
        int expected;
    } cases[] = {
        {GL_RGBA32F_ARB, GL_FLOAT, -0.5f, 128}, {GL_RGBA8, GL_FLOAT, 0.25f, 191}, {GL_RGBA8, GL_FLOAT, 0.0f, 128}};
    // The expected bytes: -0.5 is read as 0, plus 0.5 gives 127.5, or 128; 0.25 + 0.5 = 0.75 gives
    // 191; 0 + 0.5 gives 128. The combiner state stays the same throughout, so only the texture's
    // format can tell the implementation that the clamp is needed, and a program kept from one
    // format must not serve the other.
    for (const auto& c : cases) {
        const std::vector<GLfloat> texels(viewSide * viewSide * 4, c.texel);
        GLuint name = 0;
        glGenTextures(1, &name);
        textures.push_back(name);
        glBindTexture(GL_TEXTURE_2D, name);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, c.internalFormat, viewSide, viewSide, 0, GL_RGBA, c.type, texels.data());
        glEnable(GL_TEXTURE_2D);
        registerCombiners().enable();
        drawQuad(noShift);
        registerCombiners().disable();
        glDisable(GL_TEXTURE_2D);
        // Every texel is the same, so one pixel from the middle stands for all.
        std::vector<uint8_t> pixels = testing_support::readPixels(viewSide / 2, viewSide / 2, 1, 1);
        EXPECT_NEAR(c.expected, pixels[0], 1) << "texel " << c.texel << " of format 0x" << std::hex << c.internalFormat;
    }
}

// The shaders in GLSL ES 3.00, as the web page's OpenGL layer runs them: Mesa takes GLSL ES 3.00 in a desktop
// context, so each generated shader is linked with the layer's own (unlit) vertex stage and drawn here. That
// vertex stage passes the colour attribute as the primary colour and no secondary colour.
class GlslEsCombinersTest : public RegisterCombinersTest {
protected:
    void SetUp() override {
        RegisterCombinersTest::SetUp();
        // A skip or a fatal assertion in the base class returns only from the base's SetUp();
        // without this check the lines below would run without a usable context.
        if (IsSkipped() || HasFatalFailure()) return;
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        if (extensions == nullptr || std::strstr(extensions, "GL_ARB_ES3_compatibility") == nullptr)
            GTEST_SKIP() << "the driver compiles no GLSL ES 3.00";
        gl = loadGlslFunctions();
        ASSERT_TRUE(gl.usable);
        load(uniformMatrix4fv, "glUniformMatrix4fv");
        load(uniform1f, "glUniform1f");
        load(vertexAttribPointer, "glVertexAttribPointer");
        load(enableVertexAttribArray, "glEnableVertexAttribArray");
        load(disableVertexAttribArray, "glDisableVertexAttribArray");
        load(vertexAttrib4f, "glVertexAttrib4f");
    }

    void TearDown() override {
        // The program belongs to the window's context and goes before the base class clears up.
        // After a skipped SetUp() it is still 0 and the function pointers may be null, so the test
        // for 0 also keeps this call from happening.
        if (program != 0) gl.glDeleteProgram(program);
        RegisterCombinersTest::TearDown();
    }

    template <typename Pointer>
    void load(Pointer& pointer, const char* name) {
        pointer = reinterpret_cast<Pointer>(wglGetProcAddress(name));
        ASSERT_NE(nullptr, pointer) << name;
    }

    // Returns 0 when the compiler refuses the source, after reporting its log together with the
    // source; generated programs could not be diagnosed from the log alone.
    GLuint compile(GLenum type, const std::string& source) {
        std::string log;
        const GLuint shader = compileGlslShader(gl, type, source, log);
        if (shader == 0) ADD_FAILURE() << "GLSL ES shader refused: " << log << "\n" << source;
        return shader;
    }

    // The ES form of `recorded`, sampling the units in `sampledUnits`.
    static std::string esShader(unsigned sampledUnits) {
        return combinerFragmentShaderSource(recorded, sampledUnits, sampledUnits, GlslDialect::es300);
    }

    // Draws the viewport with the fragment shader `source` over the bound units, with the alpha test's function
    // (minus GL_NEVER; 7 is off) and linear fog of factor `fogFactor` at the quad's depth 0.
    void drawWithGlslEs(const std::string& source, int alphaFunction = 7, float alphaReference = 0,
                        float fogFactor = -1) {
        // Each call builds a new program and keeps it in `program`, so at most one is alive, and
        // TearDown() finds the last one even if an assertion leaves this function early.
        if (program != 0) gl.glDeleteProgram(program);
        program = gl.glCreateProgram();
        const GLuint vertex = compile(GL_VERTEX_SHADER, platform::web::vertexStageSource({}));
        const GLuint combiners = compile(GL_FRAGMENT_SHADER, source);
        ASSERT_TRUE(vertex != 0 && combiners != 0);
        gl.glAttachShader(program, vertex);
        gl.glAttachShader(program, combiners);
        gl.glLinkProgram(program);
        // Attached shaders are only marked for deletion here and go away with the program, so
        // nothing has to remember them.
        gl.glDeleteShader(vertex);
        gl.glDeleteShader(combiners);
        GLint linked = GL_FALSE;
        gl.glGetProgramiv(program, GL_LINK_STATUS, &linked);
        ASSERT_EQ(GL_TRUE, linked);
        // glUniform calls act on the program in use, so this must come before the uniforms are
        // set.
        gl.glUseProgram(program);
        // Yields -1 for a uniform the linker has dropped as unused, and GL ignores a uniform call
        // at -1. That is why all uniforms can be set whichever of them the generated shader reads.
        auto at = [&](const char* name) { return gl.glGetUniformLocation(program, name); };
        const GLfloat identity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
        uniformMatrix4fv(at("vtrModelView"), 1, GL_FALSE, identity);
        uniformMatrix4fv(at("vtrProjection"), 1, GL_FALSE, identity);
        gl.glUniform1i(at("vtrAlphaFunction"), alphaFunction);
        uniform1f(at("vtrAlphaReference"), alphaReference);
        gl.glUniform4fv(at("vtrFog.color"), 1, fragment.fog.data());
        // With the scale at 1 and the quad at depth 0 the fog factor is (end - 0) x 1, so the
        // wanted factor goes in as the end: 0.25 gives 0.25. A negative fogFactor means no fog and
        // is raised to 0 only to keep the uniform in range.
        uniform1f(at("vtrFog.end"), std::max(fogFactor, 0.0f));
        uniform1f(at("vtrFog.scale"), 1.0f);
        gl.glUniform1i(at(combinerFogModeUniform), fogFactor < 0 ? combinerFogOff : combinerFogLinear);
        for (int i = 0; i < 2; ++i) gl.glUniform4fv(at(combinerConstantUniforms[i]), 1, recorded.constantColors[i]);
        for (int unit = 0; unit < unitCount; ++unit) gl.glUniform1i(at(combinerSamplerUniforms[unit]), unit);

        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        const GLfloat positions[4][2] = {{-1, 1}, {-1, -1}, {1, 1}, {1, -1}};
        const GLfloat texCoords[4][2] = {{0, 1}, {0, 0}, {1, 1}, {1, 0}};
        // The arrays are read straight from this function's memory, so they must live until
        // glDrawArrays() has returned, and no buffer may be bound to GL_ARRAY_BUFFER.
        vertexAttribPointer(platform::web::positionAttribute, 2, GL_FLOAT, GL_FALSE, 0, positions);
        enableVertexAttribArray(platform::web::positionAttribute);
        for (int unit = 0; unit < unitCount; ++unit) {
            vertexAttribPointer(platform::web::texCoordAttribute0 + unit, 2, GL_FLOAT, GL_FALSE, 0, texCoords);
            enableVertexAttribArray(platform::web::texCoordAttribute0 + unit);
        }
        const Rgba& colour = fragment.primaryColor;
        // The colour has no array enabled, so this one value holds for all four vertices.
        vertexAttrib4f(platform::web::colourAttribute, colour[0], colour[1], colour[2], colour[3]);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
        // Runs over all attributes below the last texture coordinate, including those never
        // enabled, for which disabling has no effect. With program 0 in use as well, later drawing
        // is back on the fixed-function path.
        for (int attribute = 0; attribute < platform::web::texCoordAttribute0 + unitCount; ++attribute)
            disableVertexAttribArray(attribute);
        gl.glUseProgram(0);
    }

    GlslFunctions gl = {};
    GLuint program = 0;
    PFNGLUNIFORMMATRIX4FVPROC uniformMatrix4fv = nullptr;
    PFNGLUNIFORM1FPROC uniform1f = nullptr;
    PFNGLVERTEXATTRIBPOINTERPROC vertexAttribPointer = nullptr;
    PFNGLENABLEVERTEXATTRIBARRAYPROC enableVertexAttribArray = nullptr;
    PFNGLDISABLEVERTEXATTRIBARRAYPROC disableVertexAttribArray = nullptr;
    PFNGLVERTEXATTRIB4FPROC vertexAttrib4f = nullptr;
};

TEST_F(GlslEsCombinersTest, RandomStatesMatchTheEvaluation) {
    std::mt19937 random(2031);
    auto unit = [&]() { return random() % 256 / 255.0f; };
    const RegisterCombiners rc = recordingCombiners();
    for (int n = 0; n < 100; ++n) {
        testing_support::makeRandomCombinerCalls(random, 30, recorded, rc);
        Image images[unitCount];
        Image* bound[unitCount];
        unsigned sampledUnits = 0;
        for (int u = 0; u < unitCount; ++u) {
            for (uint8_t& byte : images[u].texels) byte = static_cast<uint8_t>(random());
            images[u].hasAlpha = random() % 3 != 0;
            bound[u] = random() % 4 != 0 ? &images[u] : nullptr;
            if (bound[u] != nullptr) sampledUnits |= 1u << u;
            setUnit(u, bound[u]);
        }
        fragment.primaryColor = {unit(), unit(), unit(), unit()};
        // Written to `fragment` directly: these draws take the primary colour from the vertex
        // attribute and not from glColor, and the vertex stage gives no secondary colour.
        fragment.secondaryColor = {0, 0, 0, 0};
        // Half of the states have linear fog. A factor of 0 still counts as fog, since only a
        // negative one switches it off; the evaluation then gets 1 for its factor.
        const float fogFactor = random() % 2 ? unit() : -1.0f;
        fragment.fog = {unit(), unit(), unit(), fogFactor < 0 ? 1.0f : fogFactor};
        drawWithGlslEs(esShader(sampledUnits), 7, 0, fogFactor);
        ASSERT_EQ(0, countMismatches(bound, noShift, "state " + std::to_string(n))) << "state " << n;
        glDeleteTextures(static_cast<GLsizei>(textures.size()), textures.data());
        textures.clear();
    }
}

// Unit 0's image with alphas 0, 64, 128, 191 and 255 as the final colour; each alpha function keeps the
// fragments it passes and leaves the clear colour where it discards.
TEST_F(GlslEsCombinersTest, AlphaTestInTheShaderDiscardsWhatTheFunctionRefuses) {
    // A, B and C at zero with D and G taken from texture 0 make the shader's output equal to the
    // texel, so the alpha being tested is exactly the one in the image.
    const RegisterCombiners rc = recordingCombiners();
    rc.glFinalCombinerInputNV(GL_VARIABLE_A_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_B_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_C_NV, GL_ZERO, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_D_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_RGB);
    rc.glFinalCombinerInputNV(GL_VARIABLE_G_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV, GL_ALPHA);
    Image image;
    const uint8_t alphas[5] = {0, 64, 128, 191, 255};
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            uint8_t* t = image.at(x, y);
            t[0] = uint8_t(x * 16);
            t[1] = uint8_t(y * 16);
            t[2] = 200;
            t[3] = alphas[(x + y) % 5];
        }
    Image* bound[unitCount] = {&image, nullptr, nullptr, nullptr};
    setUnit(0, &image);
    const struct {
        GLenum function;
        bool (*passes)(float alpha, float reference);
    } functions[] = {
        {GL_NEVER, [](float, float) { return false; }},       {GL_LESS, [](float a, float r) { return a < r; }},
        {GL_EQUAL, [](float a, float r) { return a == r; }},  {GL_LEQUAL, [](float a, float r) { return a <= r; }},
        {GL_GREATER, [](float a, float r) { return a > r; }}, {GL_NOTEQUAL, [](float a, float r) { return a != r; }},
        {GL_GEQUAL, [](float a, float r) { return a >= r; }}, {GL_ALWAYS, [](float, float) { return true; }},
    };
    const uint8_t clear[4] = {51, 51, 77, 0};  // the fixture's clear colour
    // No alpha equals the reference 0.5, since 128 / 255 is about 0.502, but 255 / 255 equals 1.0
    // exactly. The second reference therefore separates functions that differ only at equality,
    // such as GL_LESS and GL_LEQUAL.
    for (const auto& f : functions)
        for (const float reference : {0.5f, 1.0f}) {
            // The alpha functions are consecutive in GL, so the difference runs from 0 to 7:
            // GL_GREATER, 0x0204, becomes 4, and GL_ALWAYS, 0x0207, becomes 7.
            drawWithGlslEs(esShader(1u), int(f.function - GL_NEVER), reference);
            const std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
            int wrong = 0;
            for (int y = 0; y < viewSide; ++y)
                for (int x = 0; x < viewSide; ++x) {
                    const Rgba want = evaluateCombiners(recorded, pixelInputs(bound, noShift, x, y));
                    // Uses the alpha of the image and not of the evaluation, so the decision to
                    // keep a fragment is checked independently of the combiner code.
                    const bool kept = f.passes(image.sample(x, y)[3], reference);
                    const uint8_t* got = &pixels[(y * viewSide + x) * 4];
                    for (int c = 0; c < (haveAlpha ? 4 : 3); ++c)
                        if (std::abs(int(got[c]) - int(kept ? toByte(want[c]) : clear[c])) > 1) ++wrong;
                }
            EXPECT_EQ(0, wrong) << "alpha function 0x" << std::hex << f.function << std::dec << ", reference "
                                << reference;
        }
}

// What a program the compiler refuses is drawn with instead.
TEST_F(GlslEsCombinersTest, TheRefusalShaderDrawsNothing) {
    drawWithGlslEs(combinerRefusalShaderSource(GlslDialect::es300));
    const std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
    const uint8_t clear[3] = {51, 51, 77};  // the fixture's clear colour
    int drawn = 0;
    // Compares colour only, so the result does not depend on whether the framebuffer has alpha
    // bits.
    for (size_t i = 0; i < pixels.size(); i += 4)
        for (int c = 0; c < 3; ++c) drawn += std::abs(int(pixels[i + c]) - int(clear[c])) > 1;
    EXPECT_EQ(0, drawn) << "channels off the clear colour";
}

// The emulation's own behaviour: refused calls, getters, per-context state.
class EmulatedCombinersTest : public RegisterCombinersTest {
protected:
    void SetUp() override {
        RegisterCombinersTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // The tests of this fixture call the emulated functions by name, which says nothing about
        // a context where the driver's own set is chosen.
        if (registerCombiners().driverCombiners) GTEST_SKIP() << "the driver's own combiners are in use";
    }
};

TEST_F(EmulatedCombinersTest, RefusedCallsRecordTheirErrorAndChangeNothing) {
    // Taking the error also clears it. This first call makes sure that the errors read below come
    // from the calls made here.
    EXPECT_EQ(GL_NO_ERROR, takeEmulatedCombinerError());
    // Refused because an alpha portion cannot read the RGB part of a register. The input must
    // therefore keep its initial value, the primary colour, as the getter shows below.
    emulatedCombinerInputNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_TEXTURE0_ARB, GL_UNSIGNED_IDENTITY_NV,
                            GL_RGB);
    emulatedCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 9);  // a second error does not replace the first
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), takeEmulatedCombinerError());
    EXPECT_EQ(GL_NO_ERROR, takeEmulatedCombinerError());
    GLint input = 0;
    emulatedGetCombinerInputParameterivNV(GL_COMBINER0_NV, GL_ALPHA, GL_VARIABLE_A_NV, GL_COMBINER_INPUT_NV, &input);
    EXPECT_EQ(GL_PRIMARY_COLOR_NV, input);
    EXPECT_EQ(1, currentEmulatedCombinerState()->generalCombinerCount);

    // The constant colour has four components, so the form for a single value must refuse it.
    emulatedCombinerParameterfNV(GL_CONSTANT_COLOR0_NV, 0.5f);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), takeEmulatedCombinerError());
    emulatedGetFinalCombinerInputParameterivNV(GL_VARIABLE_G_NV, GL_COMBINER_SCALE_NV, &input);
    EXPECT_EQ(GLenum(GL_INVALID_ENUM), takeEmulatedCombinerError());

    // AB is a dot product here while the sum is written too, a combination the emulation accepts.
    // Stage 1 can be set although only one general combiner is active: the count does not limit
    // which stages keep state.
    emulatedCombinerOutputNV(GL_COMBINER1_NV, GL_RGB, GL_SPARE1_NV, GL_DISCARD_NV, GL_SPARE0_NV, GL_SCALE_BY_TWO_NV,
                             GL_BIAS_BY_NEGATIVE_ONE_HALF_NV, GL_TRUE, GL_FALSE, GL_TRUE);
    EXPECT_EQ(GL_NO_ERROR, takeEmulatedCombinerError());
    GLfloat value = 0;
    // The float getters return an enum as its number converted to float, hence the casts in the
    // comparisons.
    emulatedGetCombinerOutputParameterfvNV(GL_COMBINER1_NV, GL_RGB, GL_COMBINER_SCALE_NV, &value);
    EXPECT_EQ(static_cast<GLfloat>(GL_SCALE_BY_TWO_NV), value);
    emulatedGetCombinerOutputParameterivNV(GL_COMBINER1_NV, GL_RGB, GL_COMBINER_MUX_SUM_NV, &input);
    EXPECT_EQ(GL_TRUE, input);
    // Input B was never set, so this reads its initial mapping.
    emulatedGetCombinerInputParameterfvNV(GL_COMBINER1_NV, GL_RGB, GL_VARIABLE_B_NV, GL_COMBINER_MAPPING_NV, &value);
    EXPECT_EQ(static_cast<GLfloat>(GL_UNSIGNED_INVERT_NV), value);
    emulatedGetFinalCombinerInputParameterfvNV(GL_VARIABLE_B_NV, GL_COMBINER_INPUT_NV, &value);
    EXPECT_EQ(static_cast<GLfloat>(GL_SPARE0_PLUS_SECONDARY_COLOR_NV), value);
    const GLint count = 4;
    emulatedCombinerParameterivNV(GL_NUM_GENERAL_COMBINERS_NV, &count);
    EXPECT_EQ(4, currentEmulatedCombinerState()->generalCombinerCount);
    EXPECT_EQ(GL_NO_ERROR, takeEmulatedCombinerError());
}

TEST_F(EmulatedCombinersTest, EachContextKeepsItsOwnStateUntilForgotten) {
    emulatedCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 5);
    {
        GlTestWindow other(16, 16);
        ASSERT_TRUE(other.ok());
        // Opening the second window has made its context current, and that context starts with the
        // initial count of 1 and not with the 5 set in the first.
        EXPECT_EQ(1, currentEmulatedCombinerState()->generalCombinerCount);
        emulatedCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 7);
        window->makeCurrent();
        EXPECT_EQ(5, currentEmulatedCombinerState()->generalCombinerCount);
        other.makeCurrent();
        EXPECT_EQ(7, currentEmulatedCombinerState()->generalCombinerCount);
        forgetEmulatedRegisterCombiners(other.context);
        // Asking again after the record was forgotten gives a fresh initial state and not a null
        // pointer.
        EXPECT_EQ(1, currentEmulatedCombinerState()->generalCombinerCount);
        // The read above has made a record again; it must go before the window's context does.
        forgetEmulatedRegisterCombiners(other.context);
    }
    window->makeCurrent();
    EXPECT_EQ(5, currentEmulatedCombinerState()->generalCombinerCount);
    wglMakeCurrent(nullptr, nullptr);
    EXPECT_EQ(nullptr, currentEmulatedCombinerState());
    emulatedCombinerParameteriNV(GL_NUM_GENERAL_COMBINERS_NV, 2);  // no context: nothing happens
    EXPECT_FALSE(registerCombinersAvailable());
    // The count is still 5, so the call made without a context has not reached the context that
    // was current before.
    window->makeCurrent();
    EXPECT_EQ(5, currentEmulatedCombinerState()->generalCombinerCount);
}

namespace {

// A driver with native combiners that refuses a sum output together with dot products, as
// NV_register_combiners before version 1.6 does: the fake raises a real GL_INVALID_OPERATION (glEnd outside
// glBegin) for that combination and accepts every other call without doing anything.
int fakeRefusals = 0;
void APIENTRY fakeParameteri(GLenum, GLint) {}
void APIENTRY fakeParameterfv(GLenum, const GLfloat*) {}
void APIENTRY fakeInput(GLenum, GLenum, GLenum, GLenum, GLenum, GLenum) {}
void APIENTRY fakeOutput(GLenum, GLenum, GLenum, GLenum, GLenum sum, GLenum, GLenum, GLboolean abDot, GLboolean cdDot,
                         GLboolean) {
    if (sum != GL_DISCARD_NV && (abDot || cdDot)) {
        // Counted so that the test can show that the refusal really took place, and did not pass
        // merely because the fake was never asked.
        ++fakeRefusals;
        glEnd();
    }
}
void APIENTRY fakeFinalInput(GLenum, GLenum, GLenum, GLenum) {}

}  // namespace

TEST_F(RegisterCombinersTest, AProgramTheDriverRefusesIsDrawnByTheEmulation) {
    if (registerCombiners().driverCombiners) GTEST_SKIP() << "the driver's own combiners are in use";
    // glExtensions is a global shared by all tests, so the real entry points are saved here and
    // put back at the end.
    const GlExtensions discovered = glExtensions;
    glExtensions.glCombinerParameteriNV = fakeParameteri;
    glExtensions.glCombinerParameterfvNV = fakeParameterfv;
    glExtensions.glCombinerInputNV = fakeInput;
    glExtensions.glCombinerOutputNV = fakeOutput;
    glExtensions.glFinalCombinerInputNV = fakeFinalInput;
    // Confirms that the presence of the five entry points makes registerCombiners() choose the
    // driver's set. Otherwise the test would run on the emulation from the start and show nothing.
    ASSERT_TRUE(registerCombiners().driverCombiners);

    std::mt19937 random(3);
    Image scene;
    for (int y = 0; y < viewSide; ++y)
        for (int x = 0; x < viewSide; ++x) {
            uint8_t* t = scene.at(x, y);
            for (int c = 0; c < 3; ++c) t[c] = static_cast<uint8_t>(random() % 256);
            t[3] = 255;
        }
    for (int unit = 0; unit < unitCount; ++unit) setUnit(unit, &scene);
    fakeRefusals = 0;
    // The recorders keep `recorded` complete although the fake ignores the calls, so the picture
    // can still be compared with the evaluation.
    setupEdgeCombiners(recordingCombiners());  // all three stages have a sum output with dot products
    EXPECT_GE(fakeRefusals, 1);
    // The enable must not reach the driver (here it would raise GL_INVALID_ENUM, which TearDown catches).
    registerCombiners().enable();
    drawQuad(neighbourShifts);
    registerCombiners().disable();
    Image* images[unitCount] = {&scene, &scene, &scene, &scene};
    EXPECT_EQ(0, countMismatches(images, neighbourShifts, "edges after the driver's refusal"));
    // The context stays with the emulation; the driver's set comes back only for a context that never refused.
    EXPECT_FALSE(registerCombiners().driverCombiners);
    glExtensions = discovered;
}

namespace {

// The driver's compiler refusing the generated programs: every source except the small discarding one
// reaches it broken.
PFNGLSHADERSOURCEPROC realShaderSource = nullptr;
void APIENTRY brokenShaderSource(GLuint shader, GLsizei count, const GLchar* const* sources, const GLint* lengths) {
    // The small discarding shader is let through, because it is what gets drawn in place of a
    // refused program. It is told apart by the word `discard;` and a length under 64 characters,
    // so a longer replacement shader would be broken here as well.
    if (count == 1 && std::strstr(sources[0], "discard;") != nullptr && std::strlen(sources[0]) < 64) {
        realShaderSource(shader, count, sources, lengths);
        return;
    }
    // The undeclared name makes every GLSL compiler refuse the source, and it turns up in the log,
    // where the test looks for it in the message.
    const GLchar* broken = "#version 110\nvoid main() { gl_FragColor = undeclaredValue; }\n";
    realShaderSource(shader, 1, &broken, nullptr);
}

int answerOk(const platform::MessageBoxRecord&) { return IDOK; }

}  // namespace

TEST_F(EmulatedCombinersTest, AProgramTheCompilerRefusesIsToldOnceAndDrawsNothing) {
    CombinerContext* record = currentCombinerContext();
    ASSERT_NE(nullptr, record);
    realShaderSource = record->gl.glShaderSource;
    // Swaps the function in this context's record only; the fixture's own lookups and other
    // contexts are not affected.
    record->gl.glShaderSource = brokenShaderSource;
    platform::answerMessageBoxes(answerOk);
    platform::clearRecordedMessageBoxes();
    testing::internal::CaptureStderr();

    std::mt19937 random(7);
    Image scene = ditherScene(random);
    Image noise = ditherNoise(random);
    setUnit(1, &noise);
    setUnit(0, &scene);
    // Two different programs, two frames each: none of them draws, and the user is told once.
    for (int program = 0; program < 2; ++program) {
        if (program == 0)
            setupDitherCombiners(registerCombiners());
        else
            for (int unit = 0; unit < unitCount; ++unit) setUnit(unit, &scene), setupEdgeCombiners(registerCombiners());
        // The second frame draws the same refused program again, which must neither draw nor raise
        // another message.
        for (int frame = 0; frame < 2; ++frame) {
            registerCombiners().enable();
            drawQuad(program == 0 ? noShift : neighbourShifts);
            registerCombiners().disable();
            const std::vector<uint8_t> pixels = testing_support::readPixels(0, 0, viewSide, viewSide);
            int drawn = 0;
            // A pixel counts as drawn when any colour channel is off the clear colour. Blue may be
            // 76 or 77, as 0.3 x 255 = 76.5.
            for (size_t i = 0; i < pixels.size(); i += 4)
                drawn += pixels[i] != 51 || pixels[i + 1] != 51 || std::abs(pixels[i + 2] - 76.5) > 1
                             ? 1
                             : 0;  // 0.2, 0.2, 0.3
            EXPECT_EQ(0, drawn) << "pixels other than the background, program " << program << " frame " << frame;
        }
    }
    const std::string printed = testing::internal::GetCapturedStderr();
    record->gl.glShaderSource = realShaderSource;
    // The refusal is also reported as a GL-style error. Four frames failed, but one error is kept
    // until it is taken.
    EXPECT_EQ(GLenum(GL_INVALID_OPERATION), takeEmulatedCombinerError());

    const auto& boxes = platform::recordedMessageBoxes();
    // Two programs with two frames each, and still a single box: the message is limited per run of
    // the whole sequence, not per program.
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Vantry: OpenGL", boxes[0].caption);
    EXPECT_EQ(static_cast<UINT>(MB_OK | MB_ICONERROR), boxes[0].type);
    const std::string heading = "Das Fragmentprogramm der Register Combiner konnte nicht übersetzt werden:";
    EXPECT_EQ(0u, boxes[0].text.find(heading)) << boxes[0].text;
    EXPECT_NE(std::string::npos, boxes[0].text.find("undeclaredValue")) << "the compiler's log: " << boxes[0].text;
    // What goes to stderr must be this one line and nothing more, so a repeated message would fail
    // here even if no second box appeared.
    EXPECT_EQ("Vantry: OpenGL: " + boxes[0].text + "\n", printed);
    // The handler and the recorded boxes are shared by the whole process, so answerOk must not
    // stay in place for the tests that follow.
    platform::answerMessageBoxes(testing_support::refuseMessageBox);
    platform::clearRecordedMessageBoxes();
}

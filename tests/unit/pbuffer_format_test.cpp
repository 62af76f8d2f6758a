// The P-buffer's pixel format on drivers described by tables of formats: a fake wglChoosePixelFormatARB
// offers, best first, the formats that meet a request (sizes as minimums, flags exactly), and a fake
// wglGetPixelFormatAttribivARB answers for their alpha bits. Each case states which format is taken, how its
// image is bound, and the requests made on the way.

#include "postfx/gl/gl_extensions.h"
#include "postfx/pbuffer/pbuffer_format.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

struct Format {
    int index;
    int alphaBits;
    bool bindsRgb;
    bool bindsRgba;
};

// The driver of the current case, and what was asked of it.
std::vector<Format> offered;
bool alphaQueryFails = false;
struct Request {
    std::vector<int> attributes;
    UINT maxFormats;
};
std::vector<Request> requests;

HDC const windowDC = reinterpret_cast<HDC>(0x1234);

bool meets(const Format& format, int attribute, int wanted) {
    switch (attribute) {
    case WGL_ALPHA_BITS_ARB: return format.alphaBits >= wanted;
    case WGL_BIND_TO_TEXTURE_RGB_ARB: return format.bindsRgb == (wanted != 0);
    case WGL_BIND_TO_TEXTURE_RGBA_ARB: return format.bindsRgba == (wanted != 0);
    default: return true;  // every format is an 8-bit, single-buffered P-buffer format with a 16-bit depth
    }
}

BOOL WINAPI fakeChoose(HDC dc, const int* attributes, const float*, UINT maxFormats, int* formats, UINT* count) {
    Request request{{}, maxFormats};
    for (const int* a = attributes; a[0] != 0; a += 2)
        request.attributes.insert(request.attributes.end(), {a[0], a[1]});
    request.attributes.push_back(0);
    requests.push_back(request);
    if (dc != windowDC) return FALSE;
    *count = 0;
    for (const Format& format : offered) {
        bool matches = true;
        for (const int* a = attributes; a[0] != 0; a += 2) matches = matches && meets(format, a[0], a[1]);
        if (matches && *count < maxFormats) formats[(*count)++] = format.index;
    }
    return TRUE;
}

BOOL WINAPI fakeAttributes(HDC dc, int index, int layer, UINT count, const int* attributes, int* values) {
    if (alphaQueryFails || dc != windowDC || layer != 0 || count != 1 || attributes[0] != WGL_ALPHA_BITS_ARB)
        return FALSE;
    for (const Format& format : offered)
        if (format.index == index) {
            values[0] = format.alphaBits;
            return TRUE;
        }
    return FALSE;
}

const std::vector<int> colourOnlyRequest = {0x2010, 1,      0x202D, 1,      0x2070, 1,      0x2015, 8, 0x2017,
                                            8,      0x2019, 8,      0x2022, 16,     0x2011, 0,      0};
const std::vector<int> rgbaRequest = {0x2010, 1, 0x202D, 1, 0x2071, 1,  0x2015, 8, 0x2017, 8,
                                      0x2019, 8, 0x201B, 8, 0x2022, 16, 0x2011, 0, 0};

struct Driver {
    const char* name;
    std::vector<Format> formats;
    bool alphaQueryFails;
    bool withoutAlphaQuery;  // no wglGetPixelFormatAttribivARB
    bool withoutChoose;      // no wglChoosePixelFormatARB
    PBufferFormat expected;
    std::vector<std::vector<int>> expectedRequests;
};

void PrintTo(const Driver& driver, std::ostream* out) { *out << driver.name; }

const std::vector<Driver>& drivers() {
    static const std::vector<Driver> table = {
        // Wine on a 24-bit X screen: RGBA8 formats first, then RGB8 ones; the first without alpha is taken.
        {"AlphaFormatsBeforeOneWithout",
         {{7, 8, true, true}, {9, 8, true, true}, {12, 0, true, true}, {15, 0, true, true}},
         false,
         false,
         false,
         {true, 12, WGL_TEXTURE_RGB_ARB},
         {colourOnlyRequest}},
        // Only formats with alpha (the Linux and web layers): the RGBA request, as before.
        {"OnlyFormatsWithAlpha",
         {{3, 8, true, true}, {4, 8, false, true}},
         false,
         false,
         false,
         {true, 3, WGL_TEXTURE_RGBA_ARB},
         {colourOnlyRequest, rgbaRequest}},
        // A driver whose formats without alpha bind no RGB image: the RGBA8 one.
        {"NoRgbBinding",
         {{5, 0, false, true}, {6, 8, false, true}},
         false,
         false,
         false,
         {true, 6, WGL_TEXTURE_RGBA_ARB},
         {colourOnlyRequest, rgbaRequest}},
        // Where the alpha bits of a format cannot be read, it does not count as one without alpha.
        {"AlphaQueryFails",
         {{2, 0, true, true}, {3, 8, true, true}},
         true,
         false,
         false,
         {true, 3, WGL_TEXTURE_RGBA_ARB},
         {colourOnlyRequest, rgbaRequest}},
        {"NoAlphaQueryEntryPoint",
         {{2, 0, true, true}, {3, 8, true, true}},
         false,
         true,
         false,
         {true, 3, WGL_TEXTURE_RGBA_ARB},
         {rgbaRequest}},
        {"NoFormatAtAll", {}, false, false, false, {false, 0, WGL_TEXTURE_RGBA_ARB}, {colourOnlyRequest, rgbaRequest}},
        {"NoChooseEntryPoint", {{2, 0, true, true}}, false, false, true, {false, 0, WGL_TEXTURE_RGBA_ARB}, {}},
    };
    return table;
}

class PBufferFormatTest : public ::testing::TestWithParam<Driver> {
protected:
    void SetUp() override {
        const Driver& driver = GetParam();
        offered = driver.formats;
        alphaQueryFails = driver.alphaQueryFails;
        requests.clear();
        glExtensions = GlExtensions{};
        if (!driver.withoutChoose) glExtensions.wglChoosePixelFormatARB = fakeChoose;
        if (!driver.withoutAlphaQuery) glExtensions.wglGetPixelFormatAttribivARB = fakeAttributes;
    }
    void TearDown() override { glExtensions = GlExtensions{}; }
};

TEST_P(PBufferFormatTest, TakesTheFirstFormatOfTheOrderThatTheDriverOffers) {
    const Driver& driver = GetParam();
    const PBufferFormat chosen = choosePBufferFormat(windowDC);
    EXPECT_EQ(chosen.found, driver.expected.found);
    if (driver.expected.found) {
        EXPECT_EQ(chosen.index, driver.expected.index);
        EXPECT_EQ(chosen.textureFormat, driver.expected.textureFormat);
    }
    ASSERT_EQ(requests.size(), driver.expectedRequests.size());
    for (size_t i = 0; i < requests.size(); ++i) {
        EXPECT_EQ(requests[i].attributes, driver.expectedRequests[i]) << "request " << i;
        // The RGBA request asks for one format, and the colour-only one for several to look through.
        if (requests[i].attributes == rgbaRequest)
            EXPECT_EQ(requests[i].maxFormats, 1u);
        else
            EXPECT_GT(requests[i].maxFormats, 1u);
    }
}

INSTANTIATE_TEST_SUITE_P(Drivers, PBufferFormatTest, ::testing::ValuesIn(drivers()),
                         [](const ::testing::TestParamInfo<Driver>& info) { return std::string(info.param.name); });

}  // namespace

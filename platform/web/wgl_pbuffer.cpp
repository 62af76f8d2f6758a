// WGL_ARB_extensions_string, WGL_ARB_pixel_format, WGL_ARB_pbuffer and WGL_ARB_render_texture on the page's
// one WebGL 2 context. A P-buffer is a framebuffer object with a colour texture and a depth buffer; binding
// its image puts its colour texture in place of the texture object bound at the time, with no copy.

#include "platform/web/handles.h"

#include <emscripten.h>

#include <cstring>
#include <vector>

namespace platform::web {
namespace {

// Programs obtain these entry points by name through wglExtensionFunction. The handles given out
// are addresses of PBuffer objects or of a member inside them, so a handle is first looked up in
// the pbuffers list and is used only when found there. Creation adds to that list and destruction
// takes away from it. Other code turns a taken device context into a framebuffer and size through
// pbufferTargetOf. Binding an image stores the context record and the replaced texture name, which
// release needs later to undo the exchange.
struct PBuffer;

// A device context is the window's (its handle is the window's) or a P-buffer's (its handle is this).
struct PBufferDeviceContext {
    PBuffer* pbuffer;
};

struct PBuffer {
    int width = 0;
    int height = 0;
    // Set at creation when the attribute list asks for a texture format; bindTexImage refuses a
    // P-buffer without it.
    bool bindable = false;
    RenderTarget target;
    PBufferDeviceContext deviceContext{nullptr};
    // pbufferOfDC recognises the device context only while this is set, although its address stays
    // the same for the P-buffer's whole life.
    bool deviceContextTaken = false;
    // While the image is bound: the record it was bound in and the texture name it stands in for.
    bool bound = false;
    // Only compared with other record pointers here, never dereferenced.
    ContextRecord* boundRecord = nullptr;
    unsigned boundName = 0;
};

// Owns the P-buffers, in creation order. Each is allocated on its own because its address is the
// handle: growing the vector moves the pointers but not the objects.
std::vector<PBuffer*> pbuffers;

// Formats are numbered from 1, so this is also the highest valid number, used as the loop start
// and the upper bound of range checks.
constexpr int pbufferPixelFormat = 2;

// Compares addresses without dereferencing the handle, so a null or foreign value gives nullptr.
PBuffer* livePBuffer(HPBUFFERARB handle) {
    for (PBuffer* pbuffer : pbuffers)
        if (reinterpret_cast<HPBUFFERARB>(pbuffer) == handle) return pbuffer;
    return nullptr;
}

PBuffer* pbufferOfDC(HDC deviceContext) {
    for (PBuffer* pbuffer : pbuffers)
        if (pbuffer->deviceContextTaken && reinterpret_cast<HDC>(&pbuffer->deviceContext) == deviceContext)
            return pbuffer;
    return nullptr;
}

// Accepts the window's context as well as a taken P-buffer context, so formats can be queried
// through either.
bool liveDC(HDC deviceContext) { return platform::web::liveDeviceContext(deviceContext); }

// Calls releaseImageInPlace only when the record the image was bound in is current; otherwise just
// the bookkeeping is cleared. Does nothing when no image is bound, so destroyPbuffer can call it
// unconditionally.
void release(PBuffer* pbuffer) {
    if (!pbuffer->bound) return;
    ContextRecord* was = currentRecord();
    if (pbuffer->boundRecord == was) releaseImageInPlace(pbuffer->boundName, pbuffer->target.colourTexture);
    pbuffer->bound = false;
    pbuffer->boundRecord = nullptr;
}

const char wglExtensionList[] = "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffer WGL_ARB_render_texture";

const char* WINAPI getExtensionsString(HDC) { return wglExtensionList; }

// The formats: 1 is the canvas's, 2 a P-buffer's (RGBA8, depth 16, single-buffered, bindable as RGBA).
bool formatSatisfies(int format, const int* attributes) {
    // The list holds attribute and value pairs ended by a zero attribute; a null list asks for
    // nothing, so every format satisfies it.
    for (const int* a = attributes; a != nullptr && a[0] != 0; a += 2) {
        const int value = a[1];
        switch (a[0]) {
        case WGL_SUPPORT_OPENGL_ARB: break;
        case WGL_DRAW_TO_WINDOW_ARB:
            // A zero value does not exclude a format that has the ability; only a non-zero value
            // is a demand.
            if (value != 0 && format != 1) return false;
            break;
        case WGL_DRAW_TO_PBUFFER_ARB:
        case WGL_BIND_TO_TEXTURE_RGBA_ARB:
        case WGL_BIND_TO_TEXTURE_RGB_ARB:
            if (value != 0 && format != pbufferPixelFormat) return false;
            break;
        case WGL_DOUBLE_BUFFER_ARB:
            // Unlike the abilities above, this must match both ways: 1 leaves only format 1, and 0
            // leaves only format 2.
            if ((value != 0) != (format == 1)) return false;
            break;
        case WGL_RED_BITS_ARB:
        case WGL_GREEN_BITS_ARB:
        case WGL_BLUE_BITS_ARB:
        case WGL_ALPHA_BITS_ARB:
            if (value > 8) return false;
            break;
        case WGL_COLOR_BITS_ARB:
            if (value > 32) return false;
            break;
        case WGL_DEPTH_BITS_ARB:
            // Sizes are minimums: a request for 16 bits passes both formats, while 24 passes only
            // format 1.
            if (value > (format == 1 ? 24 : 16)) return false;
            break;
        case WGL_STENCIL_BITS_ARB:
            if (value > (format == 1 ? 8 : 0)) return false;
            break;
        case WGL_PIXEL_TYPE_ARB:
            if (value != WGL_TYPE_RGBA_ARB) return false;
            break;
        default: return false;  // an attribute this layer does not know cannot be promised
        }
    }
    return true;
}

// Returns TRUE with a count of 0 when nothing fits, so the caller must look at the count too. The
// float attribute list is ignored.
BOOL WINAPI choosePixelFormat(HDC deviceContext, const int* integerAttributes, const float*, UINT maxFormats,
                              int* formats, UINT* formatCount) {
    if (formatCount == nullptr || !liveDC(deviceContext)) return FALSE;
    *formatCount = 0;
    // Counts down so that the P-buffer format comes first: a request both formats meet yields 2
    // then 1, or just 2 when maxFormats is 1.
    for (int format = pbufferPixelFormat; format >= 1; --format) {
        if (*formatCount >= maxFormats) break;
        if (formatSatisfies(format, integerAttributes)) formats[(*formatCount)++] = format;
    }
    return TRUE;
}

// Gives -1 for an unknown attribute, which works as an error mark because no known attribute has a
// negative value.
int attributeOf(int format, int attribute) {
    switch (attribute) {
    case WGL_SUPPORT_OPENGL_ARB: return 1;
    case WGL_DRAW_TO_WINDOW_ARB: return format == 1;
    case WGL_DRAW_TO_PBUFFER_ARB:
    case WGL_BIND_TO_TEXTURE_RGBA_ARB:
    case WGL_BIND_TO_TEXTURE_RGB_ARB: return format == pbufferPixelFormat;
    case WGL_DOUBLE_BUFFER_ARB: return format == 1;
    case WGL_PIXEL_TYPE_ARB: return WGL_TYPE_RGBA_ARB;
    case WGL_COLOR_BITS_ARB: return 32;
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB: return 8;
    case WGL_DEPTH_BITS_ARB: return format == 1 ? 24 : 16;
    case WGL_STENCIL_BITS_ARB: return format == 1 ? 8 : 0;
    case WGL_MAX_PBUFFER_WIDTH_ARB:
    // The same limit that createPbuffer enforces on each side; change them together.
    case WGL_MAX_PBUFFER_HEIGHT_ARB: return format == pbufferPixelFormat ? 4096 : 0;
    case WGL_MAX_PBUFFER_PIXELS_ARB: return format == pbufferPixelFormat ? 4096 * 4096 : 0;
    default: return -1;
    }
}

BOOL WINAPI getPixelFormatAttribiv(HDC deviceContext, int format, int, UINT count, const int* attributes, int* values) {
    if (!liveDC(deviceContext) || format < 1 || format > pbufferPixelFormat) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        const int value = attributeOf(format, attributes[i]);
        // One unknown attribute fails the whole call, but values already written before it stay in
        // the caller's array.
        if (value < 0) return FALSE;
        values[i] = value;
    }
    return TRUE;
}

BOOL WINAPI getPixelFormatAttribfv(HDC deviceContext, int format, int layer, UINT count, const int* attributes,
                                   float* values) {
    // Collecting the integers here first leaves the caller's floats untouched on failure. The
    // conversion is exact: the largest value, 4096 * 4096 = 16777216, is 2 to the 24th, which a
    // float holds.
    std::vector<int> integers(count);
    if (!getPixelFormatAttribiv(deviceContext, format, layer, count, attributes, integers.data())) return FALSE;
    for (UINT i = 0; i < count; ++i) values[i] = static_cast<float>(integers[i]);
    return TRUE;
}

HPBUFFERARB WINAPI createPbuffer(HDC deviceContext, int format, int width, int height, const int* attributes) {
    // ensureWebGl stands last so that a call with bad arguments is turned down before it runs.
    if (!liveDC(deviceContext) || format != pbufferPixelFormat || width <= 0 || height <= 0 || width > 4096 ||
        height > 4096 || !ensureWebGl())
        return nullptr;
    auto* pbuffer = new PBuffer;
    pbuffer->width = width;
    pbuffer->height = height;
    for (const int* a = attributes; a != nullptr && a[0] != 0; a += 2)
        if (a[0] == WGL_TEXTURE_FORMAT_ARB && a[1] != WGL_NO_TEXTURE_ARB) pbuffer->bindable = true;
    // The P-buffer joins the list only after its target exists, so a failed creation leaves no
    // live handle behind.
    if (!createRenderTarget(width, height, pbuffer->target)) {
        delete pbuffer;
        return nullptr;
    }
    pbuffer->deviceContext.pbuffer = pbuffer;
    pbuffers.push_back(pbuffer);
    return reinterpret_cast<HPBUFFERARB>(pbuffer);
}

// Repeated calls return the same handle and are not counted, so a single release ends them all.
HDC WINAPI getPbufferDC(HPBUFFERARB handle) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr) return nullptr;
    pbuffer->deviceContextTaken = true;
    return reinterpret_cast<HDC>(&pbuffer->deviceContext);
}

int WINAPI releasePbufferDC(HPBUFFERARB handle, HDC deviceContext) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr || reinterpret_cast<HDC>(&pbuffer->deviceContext) != deviceContext) return 0;
    // Done while the context still counts as taken, so that it can still be recognised during the
    // switch.
    if (wglGetCurrentDC() == deviceContext) wglMakeCurrent(nullptr, nullptr);
    pbuffer->deviceContextTaken = false;
    return 1;
}

BOOL WINAPI destroyPbuffer(HPBUFFERARB handle) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr) return FALSE;
    // Must come before the device context is released: that may leave no context current, and
    // release would then skip putting the texture back.
    release(pbuffer);
    // Looks the handle up again, so the P-buffer must still be in the list at this point.
    if (pbuffer->deviceContextTaken) releasePbufferDC(handle, reinterpret_cast<HDC>(&pbuffer->deviceContext));
    destroyRenderTarget(pbuffer->target);
    for (auto it = pbuffers.begin(); it != pbuffers.end(); ++it)
        if (*it == pbuffer) {
            pbuffers.erase(it);
            // The erase has invalidated the iterator, so the loop must not go on.
            break;
        }
    delete pbuffer;
    return TRUE;
}

BOOL WINAPI queryPbuffer(HPBUFFERARB handle, int attribute, int* value) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr || value == nullptr) return FALSE;
    switch (attribute) {
    case WGL_PBUFFER_WIDTH_ARB: *value = pbuffer->width; return TRUE;
    case WGL_PBUFFER_HEIGHT_ARB: *value = pbuffer->height; return TRUE;
    // A P-buffer is never reported as lost.
    case WGL_PBUFFER_LOST_ARB: *value = 0; return TRUE;
    case WGL_TEXTURE_FORMAT_ARB: *value = pbuffer->bindable ? WGL_TEXTURE_RGBA_ARB : WGL_NO_TEXTURE_ARB; return TRUE;
    case WGL_TEXTURE_TARGET_ARB: *value = pbuffer->bindable ? WGL_TEXTURE_2D_ARB : WGL_NO_TEXTURE_ARB; return TRUE;
    default: return FALSE;
    }
}

// Needs a current context, a bindable P-buffer and an image not already bound; a second bind fails
// until the first is released.
BOOL WINAPI bindTexImage(HPBUFFERARB handle, int buffer) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr || !pbuffer->bindable || pbuffer->bound || buffer != WGL_FRONT_LEFT_ARB ||
        currentRecord() == nullptr)
        return FALSE;
    const unsigned name = bindImageInPlace(pbuffer->target.colourTexture);
    // Zero means that no exchange took place, so the P-buffer stays marked as unbound.
    if (name == 0) return FALSE;
    pbuffer->bound = true;
    pbuffer->boundRecord = currentRecord();
    pbuffer->boundName = name;
    return TRUE;
}

BOOL WINAPI releaseTexImage(HPBUFFERARB handle, int buffer) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr || buffer != WGL_FRONT_LEFT_ARB || !pbuffer->bound) return FALSE;
    release(pbuffer);
    return TRUE;
}

// The attributes are ignored; the result tells only whether the handle is live.
BOOL WINAPI setPbufferAttrib(HPBUFFERARB handle, const int*) { return livePBuffer(handle) != nullptr; }

struct WglFunction {
    const char* name;
    PROC function;
};

template <typename Function>
PROC asProc(Function function) {
    // Goes through void (*)(void), the generic function type compilers accept without a cast
    // warning. The caller must cast back to the true signature before calling.
    return reinterpret_cast<PROC>(reinterpret_cast<void (*)(void)>(function));
}

const WglFunction wglFunctions[] = {
    {"wglGetExtensionsStringARB", asProc(getExtensionsString)},
    {"wglChoosePixelFormatARB", asProc(choosePixelFormat)},
    {"wglGetPixelFormatAttribivARB", asProc(getPixelFormatAttribiv)},
    {"wglGetPixelFormatAttribfvARB", asProc(getPixelFormatAttribfv)},
    {"wglCreatePbufferARB", asProc(createPbuffer)},
    {"wglGetPbufferDCARB", asProc(getPbufferDC)},
    {"wglReleasePbufferDCARB", asProc(releasePbufferDC)},
    {"wglDestroyPbufferARB", asProc(destroyPbuffer)},
    {"wglQueryPbufferARB", asProc(queryPbuffer)},
    {"wglBindTexImageARB", asProc(bindTexImage)},
    {"wglReleaseTexImageARB", asProc(releaseTexImage)},
    {"wglSetPbufferAttribARB", asProc(setPbufferAttrib)},
};

}  // namespace

bool liveDeviceContext(HDC deviceContext) {
    return pbufferOfDC(deviceContext) != nullptr || liveCanvasWindow(reinterpret_cast<HWND>(deviceContext)) != nullptr;
}

// Returns false and leaves target as it was when the context is not a taken P-buffer context, as
// with the window's own.
bool pbufferTargetOf(HDC deviceContext, PBufferTarget& target) {
    const PBuffer* pbuffer = pbufferOfDC(deviceContext);
    if (pbuffer == nullptr) return false;
    target = {pbuffer->target.framebuffer, pbuffer->target.colourTexture, pbuffer->width, pbuffer->height};
    return true;
}

// Clears the bookkeeping without touching any texture. Afterwards the P-buffer can be bound again,
// and no stale record pointer is left to match a later record.
void forgetImagesBoundIn(ContextRecord* record) {
    for (PBuffer* pbuffer : pbuffers)
        if (pbuffer->bound && pbuffer->boundRecord == record) {
            pbuffer->bound = false;
            pbuffer->boundRecord = nullptr;
        }
}

PROC wglExtensionFunction(const char* name) {
    // Names must match exactly, including case, and name must not be null because strcmp reads it.
    for (const WglFunction& function : wglFunctions)
        if (std::strcmp(function.name, name) == 0) return function.function;
    return nullptr;
}

}  // namespace platform::web

using namespace platform::web;

#ifdef VANTRY_WEB_TEST_HOOKS
// For the web tests (their build of the pages only), which read a P-buffer's image themselves: the WebGL
// framebuffer name of the index-th live P-buffer (in the order they were made) and its size; 0 when there is
// no such P-buffer.
extern "C" EMSCRIPTEN_KEEPALIVE unsigned vantryPBufferFramebuffer(int index, int* width, int* height) {
    // Null size pointers also give 0. Destroying a P-buffer moves the later ones down by one
    // index.
    if (index < 0 || size_t(index) >= pbuffers.size() || width == nullptr || height == nullptr) return 0;
    const PBuffer* pbuffer = pbuffers[size_t(index)];
    *width = pbuffer->width;
    *height = pbuffer->height;
    return pbuffer->target.framebuffer;
}
#endif

// WGL_ARB_extensions_string, WGL_ARB_pixel_format, WGL_ARB_pbuffer and WGL_ARB_render_texture.
//
// A P-buffer is a colour texture with immutable storage for every mip level (so that other contexts see
// each new frame without a copy) and a 16-bit depth buffer, both in its window's share group, plus one
// framebuffer object in every context made current on its device context. Binding its image makes every
// unit of the current context that has the bound texture object sample the colour texture instead, through
// a sampler that carries that object's filtering and wrap modes; releasing puts the object back.

#define GL_GLEXT_PROTOTYPES 1
#include "platform/sdl/handles.h"

#include <cstring>
#include <vector>

namespace platform::detail {
namespace {

// Pixel format numbers start at 1 and double as the numbers given to the program. formatAttribute
// treats a format other than windowFormat as the P-buffer one, so callers have to reject other
// numbers first.
constexpr int windowFormat = 1;
constexpr int pbufferFormat = 2;
constexpr int maxPBuffers = 16;
// The table holds the P-buffers that exist, with null marking a free slot. Handles are the
// addresses stored here, and destroyPbuffer both clears the slot and deletes the object.
PBuffer* pbuffers[maxPBuffers];
// Size to report in place of the real one. Zero or less means the real size, and createPbuffer
// copies the choice into each new P-buffer.
int forcedWidth = 0;
int forcedHeight = 0;

const char extensionString[] = "WGL_ARB_extensions_string WGL_ARB_pixel_format WGL_ARB_pbuffer WGL_ARB_render_texture";

// A function handed out that binds textures to units by number (not through the active unit): every unit
// of every context may then hold one.
bool unitsBoundByNumber = false;

using ActiveTextureFunction = void(APIENTRY*)(GLenum);
// Null until trackedUnitFunction stores the driver's entry point, which it does before it hands
// out the matching wrapper. Each name keeps its own pointer, so a program that looks up only one
// of them still calls the function it was given.
ActiveTextureFunction driverActiveTexture = nullptr;
ActiveTextureFunction driverActiveTextureARB = nullptr;

// Records in the current context that the program has selected this unit; GL_TEXTURE0 + 3, for
// example, sets bit 3 (value 8). bindTexImage later searches only recorded units. An enum below
// GL_TEXTURE0 wraps to a huge unsigned number, so the one test against 32 rejects both ends.
void noteSelectedUnit(GLenum texture) {
    Context* context = currentContext();
    const unsigned unit = texture - GL_TEXTURE0;
    if (context != nullptr && unit < 32) context->selectedUnits |= 1u << unit;
}

void APIENTRY trackedActiveTexture(GLenum texture) {
    noteSelectedUnit(texture);
    driverActiveTexture(texture);
}

void APIENTRY trackedActiveTextureARB(GLenum texture) {
    noteSelectedUnit(texture);
    driverActiveTextureARB(texture);
}

// Finds the handle by comparing addresses and does not read through it, so a handle that is not in
// the table yields null instead of a wild access. The functions taking a P-buffer handle begin
// from this look-up.
PBuffer* livePBuffer(HPBUFFERARB handle) {
    if (handle == nullptr) return nullptr;
    for (PBuffer* pbuffer : pbuffers)
        if (reinterpret_cast<HPBUFFERARB>(pbuffer) == handle) return pbuffer;
    return nullptr;
}

// Both the device context and its window must still be live; a null result makes the entry points
// below refuse the call.
Window* windowOf(HDC handle) {
    DeviceContext* deviceContext = liveDeviceContext(handle);
    return deviceContext != nullptr ? liveWindow(reinterpret_cast<HWND>(deviceContext->window)) : nullptr;
}

// Attribute values of the two formats a window offers: its own and the P-buffer format.
bool formatAttribute(int format, int attribute, int* value) {
    // Each answer depends only on which of the two formats is asked about. An unknown attribute
    // returns false and leaves the value untouched, which fails the whole query or rules the
    // format out in a choice.
    const bool window = format == windowFormat;
    switch (attribute) {
    case WGL_DRAW_TO_WINDOW_ARB: *value = window; return true;
    case WGL_DRAW_TO_PBUFFER_ARB: *value = !window; return true;
    case WGL_SUPPORT_OPENGL_ARB: *value = 1; return true;
    case WGL_DOUBLE_BUFFER_ARB: *value = window; return true;
    case WGL_PIXEL_TYPE_ARB: *value = WGL_TYPE_RGBA_ARB; return true;
    case WGL_COLOR_BITS_ARB: *value = 32; return true;
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB: *value = 8; return true;
    case WGL_DEPTH_BITS_ARB: *value = window ? 24 : 16; return true;
    case WGL_STENCIL_BITS_ARB: *value = window ? 8 : 0; return true;
    case WGL_BIND_TO_TEXTURE_RGB_ARB:
    case WGL_BIND_TO_TEXTURE_RGBA_ARB: *value = !window; return true;
    case WGL_MAX_PBUFFER_WIDTH_ARB:
    // The limit createPbuffer enforces; the two have to change together.
    case WGL_MAX_PBUFFER_HEIGHT_ARB: *value = window ? 0 : 8192; return true;
    case WGL_MAX_PBUFFER_PIXELS_ARB: *value = window ? 0 : 8192 * 8192; return true;
    default: return false;
    }
}

// Whether a format meets one requested attribute: sizes are minimums, everything else must match.
bool meets(int format, int attribute, int wanted) {
    // An attribute formatAttribute does not know cannot be met, whatever value is wanted.
    int value = 0;
    if (!formatAttribute(format, attribute, &value)) return false;
    switch (attribute) {
    case WGL_COLOR_BITS_ARB:
    case WGL_RED_BITS_ARB:
    case WGL_GREEN_BITS_ARB:
    case WGL_BLUE_BITS_ARB:
    case WGL_ALPHA_BITS_ARB:
    case WGL_DEPTH_BITS_ARB:
    // A request for 16 depth bits accepts both formats (24 and 16), while a request for 24 leaves
    // only the window's.
    case WGL_STENCIL_BITS_ARB: return value >= wanted;
    case WGL_PIXEL_TYPE_ARB: return value == wanted;
    // The remaining attributes compare as truth values, so any nonzero request equals a reported
    // 1.
    default: return (value != 0) == (wanted != 0);
    }
}

// Counts the levels down to 1 x 1 by halving the longer side, rounding down: 300 x 200 goes 300,
// 150, 75, 37, 18, 9, 4, 2, 1, which is 9 levels.
GLint mipLevelsFor(int width, int height) {
    GLint levels = 1;
    for (int side = width > height ? width : height; side > 1; side >>= 1) ++levels;
    return levels;
}

// Runs internal GL work in a context of the P-buffer's share group and puts back what was current.
template <typename Work>
bool inShareGroup(Window* window, unsigned shareGroup, Work work) {
    // Work runs in the program's own context when that is already in the group, so it must put
    // back any GL state it changes. Otherwise the group's root context is bound on the window's
    // device context for the duration. False means that the work did not run or that the earlier
    // binding could not be restored.
    const Binding previous = currentBinding();
    Context* context = currentContext();
    if (context == nullptr || context->shareGroup != shareGroup) {
        Context* root = shareRoot(window);
        // The root is compared with the wanted group as well, because objects named in one share
        // group mean nothing in another.
        if (root == nullptr || root->shareGroup != shareGroup || !bindContext(&window->deviceContext, root)) {
            restoreBinding(previous);
            return false;
        }
    }
    work();
    return restoreBinding(previous);
}

}  // namespace

// Passes a looked-up GL function through, swapping the two unit selectors for wrappers that keep
// selectedUnits up to date. A null stays null, so the program still sees that the driver lacks the
// function.
PROC trackedUnitFunction(const char* name, PROC function) {
    if (function == nullptr) return nullptr;
    if (std::strcmp(name, "glActiveTexture") == 0) {
        driverActiveTexture = reinterpret_cast<ActiveTextureFunction>(function);
        return reinterpret_cast<PROC>(&trackedActiveTexture);
    }
    if (std::strcmp(name, "glActiveTextureARB") == 0) {
        driverActiveTextureARB = reinterpret_cast<ActiveTextureFunction>(function);
        return reinterpret_cast<PROC>(&trackedActiveTextureARB);
    }
    // The comparison covers only the prefix, so suffixed variants count too. The flag stays set
    // from then on, since the program may keep the pointer, and bindTexImage then has to search
    // every unit.
    if (std::strncmp(name, "glBindTextureUnit", 17) == 0 || std::strncmp(name, "glBindTextures", 14) == 0 ||
        std::strncmp(name, "glBindMultiTexture", 18) == 0)
        unitsBoundByNumber = true;
    return function;
}

int livePBufferCount() {
    int count = 0;
    for (const PBuffer* pbuffer : pbuffers) count += pbuffer != nullptr ? 1 : 0;
    return count;
}

// Compares with the address of the device context embedded in each P-buffer; the argument itself
// is not read.
bool isPBufferDeviceContext(const DeviceContext* deviceContext) {
    for (PBuffer* pbuffer : pbuffers)
        if (pbuffer != nullptr && &pbuffer->deviceContext == deviceContext) return true;
    return false;
}

// The context must be current. Framebuffer objects are not shared between contexts, although the
// texture and renderbuffer attached to them are, so each context builds its own and keeps it until
// it is attached to another P-buffer.
void attachPBufferFramebuffer(Context* context, PBuffer* pbuffer) {
    if (context->framebufferFor != pbuffer) {
        if (context->framebuffer != 0) glDeleteFramebuffers(1, &context->framebuffer);
        glGenFramebuffers(1, &context->framebuffer);
        glBindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
        // Level 0 is the only level attached, so drawing does not reach the smaller mip levels.
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, pbuffer->colourTexture, 0);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, pbuffer->depthBuffer);
        glDrawBuffer(GL_COLOR_ATTACHMENT0);
        glReadBuffer(GL_COLOR_ATTACHMENT0);
        context->framebufferFor = pbuffer;
    } else {
        glBindFramebuffer(GL_FRAMEBUFFER, context->framebuffer);
    }
    // Done once per context: later switches must leave a viewport or scissor box set by the
    // program alone.
    if (!context->activated) {
        // A new context's viewport is its window's size; a P-buffer's context starts with the whole buffer.
        glViewport(0, 0, pbuffer->width, pbuffer->height);
        glScissor(0, 0, pbuffer->width, pbuffer->height);
        context->activated = true;
    }
}

// Undoes bindTexImage in the context where the image was bound, which need not be the current one.
// An image that is not bound counts as success, which lets destroyPbuffer call this without
// checking.
bool releaseImageOf(PBuffer* pbuffer) {
    if (!pbuffer->bound) return true;
    Context* context = pbuffer->boundContext;
    // Cleared before any GL work, so the P-buffer counts as released even on the early returns
    // below.
    pbuffer->bound = false;
    if (handleOfContext(context) == nullptr) return true;  // the context and its bindings are gone
    const Binding previous = currentBinding();
    if (currentContext() != context) {
        // A context needs a device context to become current on: one made for P-buffers goes back
        // to the P-buffer its framebuffer belongs to, any other to its window.
        DeviceContext* target = context->forPBuffer && context->framebufferFor != nullptr
                                    ? &context->framebufferFor->deviceContext
                                    : &context->window->deviceContext;
        if (!bindContext(target, context)) return false;
    }
    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    // Tracks the unit selected right now, so that glActiveTexture is called only on a change and
    // the program's own unit can be restored at the end.
    GLint selected = activeUnit;
    for (unsigned unit = 0; unit < 32; ++unit) {
        if ((pbuffer->boundUnits & (1u << unit)) == 0) continue;
        if (selected != static_cast<GLint>(GL_TEXTURE0 + unit)) {
            selected = static_cast<GLint>(GL_TEXTURE0 + unit);
            glActiveTexture(static_cast<GLenum>(selected));
        }
        GLint bound = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
        // The old object returns only where the colour texture is still bound; if the program has
        // bound something else to the unit since, that binding stays.
        if (static_cast<GLuint>(bound) == pbuffer->colourTexture) glBindTexture(GL_TEXTURE_2D, pbuffer->boundObject);
        // A bound sampler overrides the parameters of whatever texture the unit holds, so leaving
        // it would change how the program's own textures are filtered and wrapped.
        glBindSampler(unit, 0);
    }
    if (selected != activeUnit) glActiveTexture(static_cast<GLenum>(activeUnit));
    return restoreBinding(previous);
}

// Drops the bound state of images held by this context without touching GL. Afterwards such a
// P-buffer can be bound again, and releaseTexImage reports that nothing is bound.
void forgetContextInPBuffers(Context* context) {
    for (PBuffer* pbuffer : pbuffers) {
        if (pbuffer == nullptr) continue;
        if (pbuffer->bound && pbuffer->boundContext == context) pbuffer->bound = false;
    }
}

}  // namespace platform::detail

namespace platform {
// Affects P-buffers created after the call; existing ones keep their reported size. Only
// queryPbuffer's answer changes, as storage and viewport use the size asked for.
void reportPBufferSize(int width, int height) {
    detail::forcedWidth = width;
    detail::forcedHeight = height;
}
}  // namespace platform

using namespace platform::detail;

static const char* WINAPI getExtensionsString(HDC deviceContext) {
    return windowOf(deviceContext) != nullptr ? extensionString : nullptr;
}

// Stops at the first unknown attribute, by which time the values before it have already been
// written.
static BOOL WINAPI getPixelFormatAttribiv(HDC deviceContext, int format, int layerPlane, UINT count,
                                          const int* attributes, int* values) {
    if (windowOf(deviceContext) == nullptr || layerPlane != 0 || attributes == nullptr || values == nullptr)
        return FALSE;
    if (format != windowFormat && format != pbufferFormat) return FALSE;
    for (UINT i = 0; i < count; ++i)
        if (!formatAttribute(format, attributes[i], &values[i])) return FALSE;
    return TRUE;
}

// Asks the integer version for one attribute at a time and converts each answer, so both give the
// same values.
static BOOL WINAPI getPixelFormatAttribfv(HDC deviceContext, int format, int layerPlane, UINT count,
                                          const int* attributes, float* values) {
    if (values == nullptr) return FALSE;
    for (UINT i = 0; i < count; ++i) {
        int value = 0;
        if (!getPixelFormatAttribiv(deviceContext, format, layerPlane, 1, &attributes[i], &value)) return FALSE;
        values[i] = static_cast<float>(value);
    }
    return TRUE;
}

namespace {

// The arguments of the latest format choice and P-buffer creation, stored before they are checked,
// so refused calls are recorded too.
platform::PBufferRequests requests{};

// An attribute list up to and with its terminating 0 (at most 64 pairs are read).
std::vector<int> listOf(const int* attributes) {
    std::vector<int> list;
    // Names sit at even positions and values at odd ones, so only a 0 at an even index ends the
    // list: {name, 0, 0} is copied whole. 129 entries are 64 pairs plus the terminator. A null
    // list gives an empty vector.
    for (int i = 0; attributes != nullptr && i < 129; ++i) {
        list.push_back(attributes[i]);
        if (i % 2 == 0 && attributes[i] == 0) break;
    }
    return list;
}

}  // namespace

namespace platform {
// Returns a reference to the live record, so the next format choice or creation changes what the
// caller sees.
const PBufferRequests& lastPBufferRequests() { return requests; }
}  // namespace platform

static BOOL WINAPI choosePixelFormat(HDC deviceContext, const int* integerAttributes, const float* floatAttributes,
                                     UINT maxFormats, int* formats, UINT* formatCount) {
    traceCall("wglChoosePixelFormatARB");
    requests.pixelFormatAttributes = listOf(integerAttributes);
    requests.floatAttributesGiven = floatAttributes != nullptr;
    requests.maxFormats = maxFormats;
    if (formatCount == nullptr || formats == nullptr || windowOf(deviceContext) == nullptr) return FALSE;
    *formatCount = 0;
    // The simulated failure is a successful call that finds no formats, so the program's handling
    // of an empty result is what runs.
    if (shouldFail(platform::Step::ChoosePbufferFormat)) return TRUE;
    // The window format is tried first and so comes first when both match, as with a null list.
    // Asking for WGL_DRAW_TO_PBUFFER_ARB 1 and 16 depth bits rejects it at the first pair and
    // returns one format, number 2.
    for (int format : {windowFormat, pbufferFormat}) {
        bool matches = true;
        for (const int* pair = integerAttributes; pair != nullptr && pair[0] != 0 && matches; pair += 2)
            matches = meets(format, pair[0], pair[1]);
        // The count is the number of entries written, so it stays within maxFormats even if more
        // formats match.
        if (matches && *formatCount < maxFormats) formats[(*formatCount)++] = format;
    }
    return TRUE;
}

static HPBUFFERARB WINAPI createPbuffer(HDC deviceContext, int format, int width, int height, const int* attributes) {
    traceCall("wglCreatePbufferARB");
    requests.pbufferAttributes = listOf(attributes);
    requests.pbufferFormat = format;
    requests.pbufferWidth = width;
    requests.pbufferHeight = height;
    if (shouldFail(platform::Step::CreatePbuffer)) return nullptr;
    Window* window = windowOf(deviceContext);
    if (window == nullptr || format != pbufferFormat || width <= 0 || height <= 0 || width > 8192 || height > 8192)
        return nullptr;
    // Without a texture format in the list the P-buffer can be drawn to but not bound as an image;
    // bindTexImage checks this flag.
    bool bindable = false;
    bool mipmapped = false;
    for (const int* pair = attributes; pair != nullptr && pair[0] != 0; pair += 2) {
        switch (pair[0]) {
        case WGL_TEXTURE_FORMAT_ARB:
            if (pair[1] != WGL_TEXTURE_RGBA_ARB && pair[1] != WGL_TEXTURE_RGB_ARB && pair[1] != WGL_NO_TEXTURE_ARB)
                return nullptr;
            bindable = pair[1] != WGL_NO_TEXTURE_ARB;
            break;
        case WGL_TEXTURE_TARGET_ARB:
            if (pair[1] != WGL_TEXTURE_2D_ARB) return nullptr;
            break;
        case WGL_MIPMAP_TEXTURE_ARB: mipmapped = pair[1] != 0; break;
        case WGL_PBUFFER_LARGEST_ARB: break;  // the size asked for is always available
        default: return nullptr;
        }
    }
    // The slot and the share root are settled before anything is allocated, so a full table or a
    // missing root needs no cleanup. The loop condition stops at the first free slot.
    int slot = -1;
    for (int i = 0; i < maxPBuffers && slot < 0; ++i)
        if (pbuffers[i] == nullptr) slot = i;
    Context* root = shareRoot(window);
    if (slot < 0 || root == nullptr) return nullptr;

    auto* pbuffer = new PBuffer;
    pbuffer->window = window;
    pbuffer->deviceContext.window = window;
    // The embedded device context points back at its P-buffer, and its address becomes the HDC
    // that getPbufferDC hands out.
    pbuffer->deviceContext.pbuffer = pbuffer;
    pbuffer->deviceContext.pixelFormat = format;
    pbuffer->width = width;
    pbuffer->height = height;
    pbuffer->reportedWidth = forcedWidth > 0 ? forcedWidth : width;
    pbuffer->reportedHeight = forcedHeight > 0 ? forcedHeight : height;
    pbuffer->bindable = bindable;
    pbuffer->mipmapped = mipmapped;
    pbuffer->shareGroup = root->shareGroup;
    const bool made = inShareGroup(window, pbuffer->shareGroup, [pbuffer] {
        // This may run in the program's current context, so the texture and renderbuffer bindings
        // are saved and put back around the set-up.
        GLint previousTexture = 0;
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
        glGenTextures(1, &pbuffer->colourTexture);
        glBindTexture(GL_TEXTURE_2D, pbuffer->colourTexture);
        const GLint levels = pbuffer->mipmapped ? mipLevelsFor(pbuffer->width, pbuffer->height) : 1;
        glTexStorage2D(GL_TEXTURE_2D, levels, GL_RGBA8, pbuffer->width, pbuffer->height);
        // A new texture starts with a minification filter that reads mip levels, whereas rendering
        // fills only level 0. While the image is bound, the sampler's settings take precedence
        // over these.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(previousTexture));
        GLint previousRenderbuffer = 0;
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &previousRenderbuffer);
        glGenRenderbuffers(1, &pbuffer->depthBuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, pbuffer->depthBuffer);
        glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, pbuffer->width, pbuffer->height);
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(previousRenderbuffer));
        glGenSamplers(1, &pbuffer->sampler);
    });
    if (!made) {
        delete pbuffer;
        return nullptr;
    }
    // Entered in the table only once its GL objects exist, so no look-up can return a half-made
    // P-buffer.
    pbuffers[slot] = pbuffer;
    return reinterpret_cast<HPBUFFERARB>(pbuffer);
}

// Every call for the same P-buffer gives the same handle, with nothing allocated or counted; it
// stays valid until the P-buffer is destroyed.
static HDC WINAPI getPbufferDC(HPBUFFERARB handle) {
    traceCall("wglGetPbufferDCARB");
    if (shouldFail(platform::Step::GetPbufferDC)) return nullptr;
    PBuffer* pbuffer = livePBuffer(handle);
    return pbuffer != nullptr ? reinterpret_cast<HDC>(&pbuffer->deviceContext) : nullptr;
}

// Only checks that the pair belongs together, since getPbufferDC leaves nothing to free.
static int WINAPI releasePbufferDC(HPBUFFERARB handle, HDC deviceContext) {
    traceCall("wglReleasePbufferDCARB");
    PBuffer* pbuffer = livePBuffer(handle);
    return pbuffer != nullptr && deviceContext == reinterpret_cast<HDC>(&pbuffer->deviceContext) ? 1 : 0;
}

static BOOL WINAPI destroyPbuffer(HPBUFFERARB handle) {
    traceCall("wglDestroyPbufferARB");
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr) return FALSE;
    // Must come before the texture is deleted: it puts the program's own texture objects back on
    // the units that show the image.
    releaseImageOf(pbuffer);
    // Without a live window there is no device context to bind the share root on, so the GL
    // deletions are skipped and only the bookkeeping goes.
    if (liveWindow(reinterpret_cast<HWND>(pbuffer->window)) != nullptr) {
        inShareGroup(pbuffer->window, pbuffer->shareGroup, [pbuffer] {
            glDeleteSamplers(1, &pbuffer->sampler);
            glDeleteRenderbuffers(1, &pbuffer->depthBuffer);
            glDeleteTextures(1, &pbuffer->colourTexture);
        });
    }
    for (PBuffer*& slot : pbuffers)
        if (slot == pbuffer) slot = nullptr;
    delete pbuffer;
    return TRUE;
}

static BOOL WINAPI queryPbuffer(HPBUFFERARB handle, int attribute, int* value) {
    traceCall("wglQueryPbufferARB");
    if (shouldFail(platform::Step::QueryPbuffer)) return FALSE;
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr || value == nullptr) return FALSE;
    switch (attribute) {
    // May differ from the size of the storage when reportPBufferSize was in force at creation.
    case WGL_PBUFFER_WIDTH_ARB: *value = pbuffer->reportedWidth; return TRUE;
    case WGL_PBUFFER_HEIGHT_ARB: *value = pbuffer->reportedHeight; return TRUE;
    case WGL_PBUFFER_LOST_ARB: *value = 0; return TRUE;
    // An RGB request is also answered with RGBA, because only whether the P-buffer is bindable was
    // kept.
    case WGL_TEXTURE_FORMAT_ARB: *value = pbuffer->bindable ? WGL_TEXTURE_RGBA_ARB : WGL_NO_TEXTURE_ARB; return TRUE;
    case WGL_TEXTURE_TARGET_ARB: *value = pbuffer->bindable ? WGL_TEXTURE_2D_ARB : WGL_NO_TEXTURE_ARB; return TRUE;
    case WGL_MIPMAP_TEXTURE_ARB: *value = pbuffer->mipmapped; return TRUE;
    default: return FALSE;
    }
}

// Puts the colour texture on every candidate unit that holds the active unit's texture object,
// then records context, object and units so that releaseImageOf can reverse it. A second bind
// without a release is refused, since it would overwrite that record.
static BOOL WINAPI bindTexImage(HPBUFFERARB handle, int buffer) {
    if (shouldFail(platform::Step::BindTexImage)) return FALSE;
    const CallTimer timer(platform::TimedCall::BindTexImage);
    PBuffer* pbuffer = livePBuffer(handle);
    Context* context = currentContext();
    if (pbuffer == nullptr || buffer != WGL_FRONT_LEFT_ARB || !pbuffer->bindable || pbuffer->bound) return FALSE;
    // Texture names are valid only within a share group, so a context outside it cannot show the
    // image.
    if (context == nullptr || context->shareGroup != pbuffer->shareGroup) return FALSE;

    GLint activeUnit = GL_TEXTURE0;
    glGetIntegerv(GL_ACTIVE_TEXTURE, &activeUnit);
    GLint object = 0;
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &object);
    // The sampler carries the replaced object's filtering and wrap modes; it is told only what changed.
    static constexpr GLenum samplerParameterNames[4] = {GL_TEXTURE_MIN_FILTER, GL_TEXTURE_MAG_FILTER, GL_TEXTURE_WRAP_S,
                                                        GL_TEXTURE_WRAP_T};
    for (int i = 0; i < 4; ++i) {
        // Starting from the remembered value means that a query which writes nothing looks
        // unchanged and leaves the sampler alone.
        GLint value = pbuffer->samplerParameters[i];
        glGetTexParameteriv(GL_TEXTURE_2D, samplerParameterNames[i], &value);
        if (value == pbuffer->samplerParameters[i]) continue;
        glSamplerParameteri(pbuffer->sampler, samplerParameterNames[i], value);
        pbuffer->samplerParameters[i] = value;
    }

    // Only the units this context has selected can hold the object, besides the active one.
    if (context->textureUnitCount == 0) {
        GLint unitCount = 8;
        glGetIntegerv(GL_MAX_COMBINED_TEXTURE_IMAGE_UNITS, &unitCount);
        // Asked once per context and then kept. The cap of 32 matches the width of the unit masks.
        context->textureUnitCount = unitCount < 1 ? 1 : unitCount > 32 ? 32 : unitCount;
    }
    // Shifting a 32-bit value by 32 is undefined, so the full mask is a separate case. With 8
    // units the shift gives 256 - 1 = 0xFF.
    const unsigned everyUnit =
        context->textureUnitCount >= 32 ? ~0u : (1u << static_cast<unsigned>(context->textureUnitCount)) - 1u;
    const unsigned active = static_cast<unsigned>(activeUnit - GL_TEXTURE0);
    // With units 0 and 2 recorded and unit 1 active, the candidates are binary 111. The active
    // unit is added because it may never have gone through the wrappers: a new context starts on
    // unit 0.
    const unsigned candidates =
        (unitsBoundByNumber ? everyUnit : context->selectedUnits | (active < 32 ? 1u << active : 0u)) & everyUnit;
    unsigned units = 0;
    GLint selected = activeUnit;
    for (unsigned unit = 0; unit < 32; ++unit) {
        if ((candidates & (1u << unit)) == 0) continue;
        // The object was read from the active unit, so that unit needs no comparison; any other
        // has to be selected before its binding can be read.
        if (unit != active) {
            selected = static_cast<GLint>(GL_TEXTURE0 + unit);
            glActiveTexture(static_cast<GLenum>(selected));
            GLint bound = 0;
            glGetIntegerv(GL_TEXTURE_BINDING_2D, &bound);
            if (bound != object) continue;
        } else if (selected != activeUnit) {
            // Searching a lower unit may have moved the selection, so the active unit is selected
            // again before the bind, which acts on the selected unit.
            selected = activeUnit;
            glActiveTexture(static_cast<GLenum>(selected));
        }
        glBindTexture(GL_TEXTURE_2D, pbuffer->colourTexture);
        glBindSampler(unit, pbuffer->sampler);
        // Only units actually changed are recorded, so the release leaves the others alone.
        units |= 1u << unit;
    }
    if (selected != activeUnit) glActiveTexture(static_cast<GLenum>(activeUnit));
    pbuffer->bound = true;
    pbuffer->boundContext = context;
    pbuffer->boundObject = static_cast<GLuint>(object);
    pbuffer->boundUnits = units;
    return TRUE;
}

static BOOL WINAPI releaseTexImage(HPBUFFERARB handle, int buffer) {
    if (shouldFail(platform::Step::ReleaseTexImage)) return FALSE;
    const CallTimer timer(platform::TimedCall::ReleaseTexImage);
    PBuffer* pbuffer = livePBuffer(handle);
    // Unlike releaseImageOf, releasing an image that is not bound is an error to the program.
    if (pbuffer == nullptr || buffer != WGL_FRONT_LEFT_ARB || !pbuffer->bound) return FALSE;
    return releaseImageOf(pbuffer) ? TRUE : FALSE;
}

// Accepts a null or empty list, and changes nothing in the P-buffer even when it succeeds.
static BOOL WINAPI setPbufferAttrib(HPBUFFERARB handle, const int* attributes) {
    PBuffer* pbuffer = livePBuffer(handle);
    if (pbuffer == nullptr) return FALSE;
    // Rendering always goes to level 0 here; only that level can be chosen.
    for (const int* pair = attributes; pair != nullptr && pair[0] != 0; pair += 2)
        if (pair[0] != WGL_MIPMAP_LEVEL_ARB || pair[1] != 0) return FALSE;
    return TRUE;
}

namespace platform::detail {

// The WGL extension functions this layer offers through wglGetProcAddress.
const WglFunction wglFunctions[] = {
    {"wglGetExtensionsStringARB", reinterpret_cast<PROC>(&getExtensionsString)},
    {"wglGetPixelFormatAttribivARB", reinterpret_cast<PROC>(&getPixelFormatAttribiv)},
    {"wglGetPixelFormatAttribfvARB", reinterpret_cast<PROC>(&getPixelFormatAttribfv)},
    {"wglChoosePixelFormatARB", reinterpret_cast<PROC>(&choosePixelFormat)},
    {"wglCreatePbufferARB", reinterpret_cast<PROC>(&createPbuffer)},
    {"wglGetPbufferDCARB", reinterpret_cast<PROC>(&getPbufferDC)},
    {"wglReleasePbufferDCARB", reinterpret_cast<PROC>(&releasePbufferDC)},
    {"wglDestroyPbufferARB", reinterpret_cast<PROC>(&destroyPbuffer)},
    {"wglQueryPbufferARB", reinterpret_cast<PROC>(&queryPbuffer)},
    {"wglBindTexImageARB", reinterpret_cast<PROC>(&bindTexImage)},
    {"wglReleaseTexImageARB", reinterpret_cast<PROC>(&releaseTexImage)},
    {"wglSetPbufferAttribARB", reinterpret_cast<PROC>(&setPbufferAttrib)},
    {nullptr, nullptr},
};

}  // namespace platform::detail

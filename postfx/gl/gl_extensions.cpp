// Extension discovery: the report file, the capability flags and the entry points of every supported group.

#include "postfx/gl/gl_extensions.h"

#include "platform/gl_extension_functions.h"
#include "postfx/gl/proc_address.h"

#include <cstdio>
#include <cstring>

GlExtensions glExtensions = {};

bool extensionListed(const char* list, const char* name) {
    return list != nullptr && std::strstr(list, name) != nullptr;
}

namespace {

template <typename Pointer>
void load(const ExtensionSource& from, Pointer& pointer, const char* name) {
    pointer = procAddressAs<Pointer>(from.procAddress(name));
}

const char* glString(const ExtensionSource& from, GLenum name) {
    const char* value = from.string(name);
    return value != nullptr ? value : "";
}

const char* currentString(GLenum name) { return reinterpret_cast<const char*>(glGetString(name)); }
void currentInteger(GLenum name, GLint* value) { glGetIntegerv(name, value); }

const ExtensionSource currentContextSource = {currentString, currentInteger, wglGetProcAddress, wglGetCurrentDC};

// Where a group's extension must be listed for discovery to load the group's functions and set its flag.
enum class Listing { glString, wglString, notAsked };

// A member of the table, named through an alias: clang-format's versions space "Type Class::*name" differently.
template <typename Member>
using TableMember = Member GlExtensions::*;

struct ExtensionGroup {
    const char* extension;   // the functions of the table under this extension are the group's
    const char* alsoListed;  // a second extension that must be listed too, or null
    Listing listedIn;
    TableMember<bool> flag;  // set when the group loads, or null
    bool readsUnitCount;     // GL_MAX_TEXTURE_UNITS_ARB is read before the functions are loaded
};

// The groups in the order discovery loads them.
const ExtensionGroup extensionGroups[] = {
    {"GL_NV_vertex_array_range", nullptr, Listing::glString, &GlExtensions::hasVertexArrayRange, false},
    {"GL_ARB_texture_compression", "GL_EXT_texture_compression_s3tc", Listing::glString,
     &GlExtensions::hasTextureCompression, false},
    {"GL_EXT_compiled_vertex_array", nullptr, Listing::glString, &GlExtensions::hasCompiledVertexArray, false},
    {"GL_EXT_multi_draw_arrays", nullptr, Listing::glString, &GlExtensions::hasMultiDrawArrays, false},
    {"GL_EXT_point_parameters", nullptr, Listing::glString, &GlExtensions::hasPointParameters, false},
    {"GL_NV_occlusion_query", nullptr, Listing::glString, &GlExtensions::hasOcclusionQuery, false},
    {"GL_ARB_multitexture", "GL_EXT_texture_env_combine", Listing::glString, nullptr, true},
    {"GL_NV_vertex_program", nullptr, Listing::glString, &GlExtensions::hasVertexProgram, false},
    // The register combiners are loaded without looking at the extension string: their pointers are
    // non-null exactly when the driver exports the functions.
    {"GL_NV_register_combiners", nullptr, Listing::notAsked, nullptr, false},
    {"GL_ATI_vertex_array_object", nullptr, Listing::glString, &GlExtensions::hasVertexArrayObject, false},
    {"GL_ATI_element_array", nullptr, Listing::glString, &GlExtensions::hasElementArray, false},
    {"WGL_ARB_pbuffer", nullptr, Listing::wglString, &GlExtensions::hasPbuffer, false},
    {"WGL_ARB_pixel_format", nullptr, Listing::wglString, &GlExtensions::hasPixelFormat, false},
    {"WGL_ARB_render_texture", nullptr, Listing::wglString, &GlExtensions::hasRenderTexture, false},
    {"GL_SGIS_generate_mipmap", nullptr, Listing::glString, &GlExtensions::hasGenerateMipmap, false},
};

// Each function of the platform's table, with the store into its GlExtensions member of the same name.
struct FunctionSlot {
    const char* extension;
    const char* name;
    void (*store)(GlExtensions& extensions, PROC address);
};

template <typename Pointer, TableMember<Pointer> member>
void storeProcAddress(GlExtensions& extensions, PROC address) {
    extensions.*member = procAddressAs<Pointer>(address);
}

#define VANTRY_FUNCTION_SLOT(extension, function)                                                                      \
    {#extension, #function, &storeProcAddress<decltype(GlExtensions::function), &GlExtensions::function>},
const FunctionSlot functionSlots[] = {VANTRY_GL_EXTENSION_FUNCTIONS(VANTRY_FUNCTION_SLOT)};
#undef VANTRY_FUNCTION_SLOT

void writeReport(const char* const* strings, int count) {
    FILE* report = std::fopen("extension.txt", "wb");
    if (report == nullptr) return;
    for (int i = 0; i < count; ++i) std::fwrite(strings[i], 1, std::strlen(strings[i]), report);
    std::fclose(report);
}

}  // namespace

void discoverExtensions() { discoverExtensions(currentContextSource); }

void discoverExtensions(const ExtensionSource& from) {
    GlExtensions& e = glExtensions;
    load(from, e.wglGetExtensionsStringARB, "wglGetExtensionsStringARB");

    const char* vendor = glString(from, GL_VENDOR);
    const char* version = glString(from, GL_VERSION);
    const char* renderer = glString(from, GL_RENDERER);
    const char* gl = glString(from, GL_EXTENSIONS);
    const char* wgl = e.wglGetExtensionsStringARB != nullptr ? e.wglGetExtensionsStringARB(from.currentDC()) : nullptr;

    const char* report[] = {vendor, version, renderer, gl, wgl};
    writeReport(report, wgl != nullptr ? 5 : 4);

    for (const ExtensionGroup& group : extensionGroups) {
        const char* list = group.listedIn == Listing::wglString ? wgl : gl;
        if (group.listedIn != Listing::notAsked &&
            (!extensionListed(list, group.extension) ||
             (group.alsoListed != nullptr && !extensionListed(list, group.alsoListed))))
            continue;
        if (group.flag != nullptr) e.*group.flag = true;
        if (group.readsUnitCount) from.integer(GL_MAX_TEXTURE_UNITS_ARB, &e.maxTextureUnits);
        for (const FunctionSlot& slot : functionSlots)
            if (std::strcmp(slot.extension, group.extension) == 0) slot.store(e, from.procAddress(slot.name));
    }
}

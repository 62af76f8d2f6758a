// wglGetProcAddress. WGL names come from this layer's own table. A GL extension function is handed out only
// when the current context's extension string lists its extension, because the system's loader answers
// every name, also those the driver cannot run. Core functions are handed out when the context's version has
// them.

#include "platform/gl_extension_functions.h"
#include "platform/sdl/handles.h"

#include <cstdio>
#include <cstring>

namespace platform::detail {
namespace {

struct ExtensionFunction {
    const char* name;
    const char* extension;
};

// Discovery's functions, then a few more that a program may ask for by name.
#define VANTRY_EXTENSION_FUNCTION(extension, function) {#function, #extension},
// clang-format off
const ExtensionFunction extensionFunctions[] = {
    VANTRY_GL_EXTENSION_FUNCTIONS(VANTRY_EXTENSION_FUNCTION)
    {"glCompressedTexImage1DARB", "GL_ARB_texture_compression"},
    {"glCompressedTexImage3DARB", "GL_ARB_texture_compression"},
    {"glCompressedTexSubImage2DARB", "GL_ARB_texture_compression"},
    {"glGetCompressedTexImageARB", "GL_ARB_texture_compression"},
    {"glGetOcclusionQueryivNV", "GL_NV_occlusion_query"},
    {"glDeleteOcclusionQueriesNV", "GL_NV_occlusion_query"},
    {"glMultiTexCoord2fvARB", "GL_ARB_multitexture"},
};
// clang-format on
#undef VANTRY_EXTENSION_FUNCTION

const char* const vendorSuffixes[] = {"ARB", "EXT",   "NV",  "ATI", "SGIS", "SGIX", "MESA", "AMD",     "INTEL", "KHR",
                                      "OES", "APPLE", "IBM", "SUN", "HP",   "3DFX", "S3",   "GREMEDY", "OVR"};

bool hasVendorSuffix(const char* name) {
    const size_t length = std::strlen(name);
    for (const char* suffix : vendorSuffixes) {
        const size_t suffixLength = std::strlen(suffix);
        if (length > suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0) return true;
    }
    return false;
}

// Whole-word search in a space-separated extension list.
bool listsExtension(const char* list, const char* extension) {
    if (list == nullptr) return false;
    const size_t length = std::strlen(extension);
    for (const char* found = std::strstr(list, extension); found != nullptr;
         found = std::strstr(found + 1, extension)) {
        const bool starts = found == list || found[-1] == ' ';
        const bool ends = found[length] == '\0' || found[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Core functions newer than OpenGL 1.1 that a context might lack, with the version that brought them.
struct CoreFunction {
    const char* prefix;
    int major;
    int minor;
};
const CoreFunction coreFunctions[] = {
    {"glActiveTexture", 1, 3}, {"glMultiTexCoord", 1, 3},   {"glClientActiveTexture", 1, 3}, {"glCreateShader", 2, 0},
    {"glShaderSource", 2, 0},  {"glCompileShader", 2, 0},   {"glCreateProgram", 2, 0},       {"glAttachShader", 2, 0},
    {"glLinkProgram", 2, 0},   {"glUseProgram", 2, 0},      {"glGetUniformLocation", 2, 0},  {"glUniform", 2, 0},
    {"glGetShader", 2, 0},     {"glGetProgram", 2, 0},      {"glDeleteShader", 2, 0},        {"glDeleteProgram", 2, 0},
    {"glDetachShader", 2, 0},  {"glGenFramebuffers", 3, 0}, {"glBindFramebuffer", 3, 0},     {"glGenSamplers", 3, 3},
    {"glBindSampler", 3, 3},   {"glTexStorage2D", 4, 2},
};

bool contextVersionAtLeast(int major, int minor) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int haveMajor = 0, haveMinor = 0;
    if (version == nullptr || std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

}  // namespace
}  // namespace platform::detail

PROC WINAPI wglGetProcAddress(LPCSTR name) {
    using namespace platform::detail;
    if (name == nullptr) return nullptr;
    if (std::strncmp(name, "wgl", 3) == 0) {
        for (const WglFunction* entry = wglFunctions; entry->name != nullptr; ++entry)
            if (std::strcmp(entry->name, name) == 0) return entry->function;
        return nullptr;
    }
    // Like Win32's, the answer depends on the current context; without one there is none.
    if (currentContext() == nullptr || std::strncmp(name, "gl", 2) != 0) return nullptr;
    if (hasVendorSuffix(name)) {
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        for (const ExtensionFunction& entry : extensionFunctions)
            if (std::strcmp(entry.name, name) == 0)
                return listsExtension(extensions, entry.extension)
                           ? trackedUnitFunction(name, reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name)))
                           : nullptr;
        return nullptr;
    }
    for (const CoreFunction& entry : coreFunctions)
        if (std::strncmp(name, entry.prefix, std::strlen(entry.prefix)) == 0 &&
            !contextVersionAtLeast(entry.major, entry.minor))
            return nullptr;
    return trackedUnitFunction(name, reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name)));
}

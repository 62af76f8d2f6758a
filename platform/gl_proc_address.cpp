// wglGetProcAddress. WGL names come from this layer's own table. A GL extension function is handed out only
// when the current context's extension string lists its extension, because the system's loader answers
// every name, also those the driver cannot run. Core functions are handed out when the context's version has
// them.

#include "platform/platform_state.h"

#include <cstdio>
#include <cstring>

namespace platform::detail {
namespace {

// Pairs a function with the extension that must be listed before its address is given out.
struct ExtensionFunction {
    const char* name;
    const char* extension;
};

// Names are compared whole, so the order of the entries does not matter. A suffixed name without
// an entry here is refused even if the driver has the function; supporting another extension
// function therefore means adding a row.
const ExtensionFunction extensionFunctions[] = {
    {"glFlushVertexArrayRangeNV", "GL_NV_vertex_array_range"},
    {"glVertexArrayRangeNV", "GL_NV_vertex_array_range"},
    {"glCompressedTexImage1DARB", "GL_ARB_texture_compression"},
    {"glCompressedTexImage2DARB", "GL_ARB_texture_compression"},
    {"glCompressedTexImage3DARB", "GL_ARB_texture_compression"},
    {"glCompressedTexSubImage2DARB", "GL_ARB_texture_compression"},
    {"glGetCompressedTexImageARB", "GL_ARB_texture_compression"},
    {"glLockArraysEXT", "GL_EXT_compiled_vertex_array"},
    {"glUnlockArraysEXT", "GL_EXT_compiled_vertex_array"},
    {"glMultiDrawArraysEXT", "GL_EXT_multi_draw_arrays"},
    {"glMultiDrawElementsEXT", "GL_EXT_multi_draw_arrays"},
    {"glPointParameterfEXT", "GL_EXT_point_parameters"},
    {"glPointParameterfvEXT", "GL_EXT_point_parameters"},
    {"glBeginOcclusionQueryNV", "GL_NV_occlusion_query"},
    {"glEndOcclusionQueryNV", "GL_NV_occlusion_query"},
    {"glGetOcclusionQueryuivNV", "GL_NV_occlusion_query"},
    {"glGetOcclusionQueryivNV", "GL_NV_occlusion_query"},
    {"glGenOcclusionQueriesNV", "GL_NV_occlusion_query"},
    {"glDeleteOcclusionQueriesNV", "GL_NV_occlusion_query"},
    {"glMultiTexCoord1fARB", "GL_ARB_multitexture"},
    {"glMultiTexCoord2fARB", "GL_ARB_multitexture"},
    {"glMultiTexCoord3fARB", "GL_ARB_multitexture"},
    {"glMultiTexCoord4fARB", "GL_ARB_multitexture"},
    {"glMultiTexCoord2fvARB", "GL_ARB_multitexture"},
    {"glActiveTextureARB", "GL_ARB_multitexture"},
    {"glClientActiveTextureARB", "GL_ARB_multitexture"},
    {"glBindProgramNV", "GL_NV_vertex_program"},
    {"glDeleteProgramsNV", "GL_NV_vertex_program"},
    {"glExecuteProgramNV", "GL_NV_vertex_program"},
    {"glGenProgramsNV", "GL_NV_vertex_program"},
    {"glAreProgramsResidentNV", "GL_NV_vertex_program"},
    {"glRequestResidentProgramsNV", "GL_NV_vertex_program"},
    {"glGetProgramParameterfvNV", "GL_NV_vertex_program"},
    {"glGetProgramParameterdvNV", "GL_NV_vertex_program"},
    {"glGetProgramivNV", "GL_NV_vertex_program"},
    {"glGetProgramStringNV", "GL_NV_vertex_program"},
    {"glGetTrackMatrixivNV", "GL_NV_vertex_program"},
    {"glGetVertexAttribdvNV", "GL_NV_vertex_program"},
    {"glGetVertexAttribfvNV", "GL_NV_vertex_program"},
    {"glGetVertexAttribivNV", "GL_NV_vertex_program"},
    {"glGetVertexAttribPointervNV", "GL_NV_vertex_program"},
    {"glIsProgramNV", "GL_NV_vertex_program"},
    {"glLoadProgramNV", "GL_NV_vertex_program"},
    {"glProgramParameter4fNV", "GL_NV_vertex_program"},
    {"glProgramParameter4dNV", "GL_NV_vertex_program"},
    {"glProgramParameter4dvNV", "GL_NV_vertex_program"},
    {"glProgramParameter4fvNV", "GL_NV_vertex_program"},
    {"glProgramParameters4dvNV", "GL_NV_vertex_program"},
    {"glProgramParameters4fvNV", "GL_NV_vertex_program"},
    {"glTrackMatrixNV", "GL_NV_vertex_program"},
    {"glCombinerParameterfvNV", "GL_NV_register_combiners"},
    {"glCombinerParameterfNV", "GL_NV_register_combiners"},
    {"glCombinerParameterivNV", "GL_NV_register_combiners"},
    {"glCombinerParameteriNV", "GL_NV_register_combiners"},
    {"glCombinerInputNV", "GL_NV_register_combiners"},
    {"glCombinerOutputNV", "GL_NV_register_combiners"},
    {"glFinalCombinerInputNV", "GL_NV_register_combiners"},
    {"glGetCombinerInputParameterfvNV", "GL_NV_register_combiners"},
    {"glGetCombinerInputParameterivNV", "GL_NV_register_combiners"},
    {"glGetCombinerOutputParameterfvNV", "GL_NV_register_combiners"},
    {"glGetCombinerOutputParameterivNV", "GL_NV_register_combiners"},
    {"glGetFinalCombinerInputParameterfvNV", "GL_NV_register_combiners"},
    {"glGetFinalCombinerInputParameterivNV", "GL_NV_register_combiners"},
    {"glNewObjectBufferATI", "GL_ATI_vertex_array_object"},
    {"glIsObjectBufferATI", "GL_ATI_vertex_array_object"},
    {"glUpdateObjectBufferATI", "GL_ATI_vertex_array_object"},
    {"glGetObjectBufferfvATI", "GL_ATI_vertex_array_object"},
    {"glGetObjectBufferivATI", "GL_ATI_vertex_array_object"},
    {"glFreeObjectBufferATI", "GL_ATI_vertex_array_object"},
    {"glArrayObjectATI", "GL_ATI_vertex_array_object"},
    {"glGetArrayObjectfvATI", "GL_ATI_vertex_array_object"},
    {"glGetArrayObjectivATI", "GL_ATI_vertex_array_object"},
    {"glVariantArrayObjectATI", "GL_ATI_vertex_array_object"},
    {"glGetVariantArrayObjectfvATI", "GL_ATI_vertex_array_object"},
    {"glGetVariantArrayObjectivATI", "GL_ATI_vertex_array_object"},
    {"glElementPointerATI", "GL_ATI_element_array"},
    {"glDrawElementArrayATI", "GL_ATI_element_array"},
    {"glDrawRangeElementArrayATI", "GL_ATI_element_array"},
};

// Endings that mark a name as an extension function. They decide which of the two tables in this
// file answers for the name, so a suffix left out here would send its functions down the path for
// core names.
const char* const vendorSuffixes[] = {"ARB", "EXT",   "NV",  "ATI", "SGIS", "SGIX", "MESA", "AMD",     "INTEL", "KHR",
                                      "OES", "APPLE", "IBM", "SUN", "HP",   "3DFX", "S3",   "GREMEDY", "OVR"};

bool hasVendorSuffix(const char* name) {
    const size_t length = std::strlen(name);
    for (const char* suffix : vendorSuffixes) {
        const size_t suffixLength = std::strlen(suffix);
        // The name must be longer than the suffix, which also keeps the subtraction from reaching
        // before its start. For glActiveTextureARB, 18 characters long, the comparison starts at
        // character 15 and finds ARB.
        if (length > suffixLength && std::strcmp(name + length - suffixLength, suffix) == 0) return true;
    }
    return false;
}

// Whole-word search in a space-separated extension list.
bool listsExtension(const char* list, const char* extension) {
    // glGetString gives null on an error, which counts as an empty list.
    if (list == nullptr) return false;
    const size_t length = std::strlen(extension);
    // A hit inside a longer name must not end the search. Looking for GL_EXT_texture in
    // "GL_EXT_texture3D GL_EXT_texture", the first hit is followed by 3 and is passed over; the
    // search goes on one character later and finds the second, which ends at the terminator.
    for (const char* found = std::strstr(list, extension); found != nullptr;
         found = std::strstr(found + 1, extension)) {
        // The test for the start of the list comes first, so that found[-1] is read only when a
        // character precedes the hit.
        const bool starts = found == list || found[-1] == ' ';
        const bool ends = found[length] == '\0' || found[length] == ' ';
        if (starts && ends) return true;
    }
    return false;
}

// Core functions newer than OpenGL 1.1 that a context might lack, with the version that brought them.
struct CoreFunction {
    // Matched against the beginning of a name, so one row covers a family: glUniform stands for
    // glUniform1f and glUniformMatrix4fv alike.
    const char* prefix;
    int major;
    int minor;
};
// A core name that matches no prefix here is passed to the loader without a version test, so a
// newer function that needs the test needs a row.
const CoreFunction coreFunctions[] = {
    {"glActiveTexture", 1, 3}, {"glMultiTexCoord", 1, 3},   {"glClientActiveTexture", 1, 3}, {"glCreateShader", 2, 0},
    {"glShaderSource", 2, 0},  {"glCompileShader", 2, 0},   {"glCreateProgram", 2, 0},       {"glAttachShader", 2, 0},
    {"glLinkProgram", 2, 0},   {"glUseProgram", 2, 0},      {"glGetUniformLocation", 2, 0},  {"glUniform", 2, 0},
    {"glGetShader", 2, 0},     {"glGetProgram", 2, 0},      {"glDeleteShader", 2, 0},        {"glDeleteProgram", 2, 0},
    {"glDetachShader", 2, 0},  {"glGenFramebuffers", 3, 0}, {"glBindFramebuffer", 3, 0},     {"glGenSamplers", 3, 3},
    {"glBindSampler", 3, 3},   {"glTexStorage2D", 4, 2},
};

// Compares the major number first and the minor only on a tie: for 3.3, a 4.0 context passes and a
// 3.2 context does not. Needs a current context, since the version is asked of GL at each call.
bool contextVersionAtLeast(int major, int minor) {
    const auto* version = reinterpret_cast<const char*>(glGetString(GL_VERSION));
    int haveMajor = 0, haveMinor = 0;
    // Only the two leading numbers are read, so driver text after them does no harm. A string that
    // does not begin with them, as on OpenGL ES, counts as too old for everything.
    if (version == nullptr || std::sscanf(version, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

}  // namespace
}  // namespace platform::detail

// Sorts the name into one of three routes: the layer's WGL table, the extension table or the core
// functions. A route that refuses a name ends the search; no other route is tried after it.
PROC WINAPI wglGetProcAddress(LPCSTR name) {
    using namespace platform::detail;
    if (name == nullptr) return nullptr;
    // Comes before the context test, so WGL functions can be had with no context current. The
    // table ends at an entry with a null name, and an unknown WGL name does not reach the loader.
    if (std::strncmp(name, "wgl", 3) == 0) {
        for (const WglFunction* entry = wglFunctions; entry->name != nullptr; ++entry)
            if (std::strcmp(entry->name, name) == 0) return entry->function;
        return nullptr;
    }
    // Like Win32's, the answer depends on the current context; without one there is none.
    if (currentContext() == nullptr || std::strncmp(name, "gl", 2) != 0) return nullptr;
    if (hasVendorSuffix(name)) {
        // Asked again at each call, because another context with other extensions may have become
        // current since the last one.
        const char* extensions = reinterpret_cast<const char*>(glGetString(GL_EXTENSIONS));
        // The first row with this name settles the answer: its extension is either listed, and the
        // loader is asked, or the caller gets null as from a driver without the function.
        for (const ExtensionFunction& entry : extensionFunctions)
            if (std::strcmp(entry.name, name) == 0)
                return listsExtension(extensions, entry.extension) ? reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name))
                                                                   : nullptr;
        return nullptr;
    }
    // Refuses the name as soon as a matching row asks for more than the context has:
    // glTexStorage2D on a 3.3 context gives null, since its row asks for 4.2.
    for (const CoreFunction& entry : coreFunctions)
        if (std::strncmp(name, entry.prefix, std::strlen(entry.prefix)) == 0 &&
            !contextVersionAtLeast(entry.major, entry.minor))
            return nullptr;
    // Reached by core names that passed the version test and by those without a row, such as the
    // functions of OpenGL 1.1.
    return reinterpret_cast<PROC>(SDL_GL_GetProcAddress(name));
}

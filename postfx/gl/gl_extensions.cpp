// Extension discovery: the report file, the capability flags and the entry points of every supported group.

#include "postfx/gl/gl_extensions.h"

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

    if (extensionListed(gl, "GL_NV_vertex_array_range")) {
        e.hasVertexArrayRange = true;
        load(from, e.glFlushVertexArrayRangeNV, "glFlushVertexArrayRangeNV");
        load(from, e.glVertexArrayRangeNV, "glVertexArrayRangeNV");
        load(from, e.wglAllocateMemoryNV, "wglAllocateMemoryNV");
        load(from, e.wglFreeMemoryNV, "wglFreeMemoryNV");
    }
    if (extensionListed(gl, "GL_ARB_texture_compression") && extensionListed(gl, "GL_EXT_texture_compression_s3tc")) {
        e.hasTextureCompression = true;
        load(from, e.glCompressedTexImage2DARB, "glCompressedTexImage2DARB");
    }
    if (extensionListed(gl, "GL_EXT_compiled_vertex_array")) {
        e.hasCompiledVertexArray = true;
        load(from, e.glLockArraysEXT, "glLockArraysEXT");
        load(from, e.glUnlockArraysEXT, "glUnlockArraysEXT");
    }
    if (extensionListed(gl, "GL_EXT_multi_draw_arrays")) {
        e.hasMultiDrawArrays = true;
        load(from, e.glMultiDrawArraysEXT, "glMultiDrawArraysEXT");
        load(from, e.glMultiDrawElementsEXT, "glMultiDrawElementsEXT");
    }
    if (extensionListed(gl, "GL_EXT_point_parameters")) {
        e.hasPointParameters = true;
        load(from, e.glPointParameterfEXT, "glPointParameterfEXT");
        load(from, e.glPointParameterfvEXT, "glPointParameterfvEXT");
    }
    if (extensionListed(gl, "GL_NV_occlusion_query")) {
        e.hasOcclusionQuery = true;
        load(from, e.glBeginOcclusionQueryNV, "glBeginOcclusionQueryNV");
        load(from, e.glEndOcclusionQueryNV, "glEndOcclusionQueryNV");
        load(from, e.glGetOcclusionQueryuivNV, "glGetOcclusionQueryuivNV");
        load(from, e.glGenOcclusionQueriesNV, "glGenOcclusionQueriesNV");
    }
    if (extensionListed(gl, "GL_ARB_multitexture") && extensionListed(gl, "GL_EXT_texture_env_combine")) {
        from.integer(GL_MAX_TEXTURE_UNITS_ARB, &e.maxTextureUnits);
        load(from, e.glMultiTexCoord1fARB, "glMultiTexCoord1fARB");
        load(from, e.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
        load(from, e.glMultiTexCoord3fARB, "glMultiTexCoord3fARB");
        load(from, e.glMultiTexCoord4fARB, "glMultiTexCoord4fARB");
        load(from, e.glActiveTextureARB, "glActiveTextureARB");
        load(from, e.glClientActiveTextureARB, "glClientActiveTextureARB");
    }
    if (extensionListed(gl, "GL_NV_vertex_program")) {
        e.hasVertexProgram = true;
        load(from, e.glBindProgramNV, "glBindProgramNV");
        load(from, e.glDeleteProgramsNV, "glDeleteProgramsNV");
        load(from, e.glExecuteProgramNV, "glExecuteProgramNV");
        load(from, e.glGenProgramsNV, "glGenProgramsNV");
        load(from, e.glAreProgramsResidentNV, "glAreProgramsResidentNV");
        load(from, e.glRequestResidentProgramsNV, "glRequestResidentProgramsNV");
        load(from, e.glGetProgramParameterfvNV, "glGetProgramParameterfvNV");
        load(from, e.glGetProgramParameterdvNV, "glGetProgramParameterdvNV");
        load(from, e.glGetProgramivNV, "glGetProgramivNV");
        load(from, e.glGetProgramStringNV, "glGetProgramStringNV");
        load(from, e.glGetTrackMatrixivNV, "glGetTrackMatrixivNV");
        load(from, e.glGetVertexAttribdvNV, "glGetVertexAttribdvNV");
        load(from, e.glGetVertexAttribfvNV, "glGetVertexAttribfvNV");
        load(from, e.glGetVertexAttribivNV, "glGetVertexAttribivNV");
        load(from, e.glGetVertexAttribPointervNV, "glGetVertexAttribPointervNV");
        load(from, e.glIsProgramNV, "glIsProgramNV");
        load(from, e.glLoadProgramNV, "glLoadProgramNV");
        load(from, e.glProgramParameter4fNV, "glProgramParameter4fNV");
        load(from, e.glProgramParameter4dNV, "glProgramParameter4dNV");
        load(from, e.glProgramParameter4dvNV, "glProgramParameter4dvNV");
        load(from, e.glProgramParameter4fvNV, "glProgramParameter4fvNV");
        load(from, e.glProgramParameters4dvNV, "glProgramParameters4dvNV");
        load(from, e.glProgramParameters4fvNV, "glProgramParameters4fvNV");
        load(from, e.glTrackMatrixNV, "glTrackMatrixNV");
    }
    // The register combiners are loaded without looking at the extension string: their pointers are
    // non-null exactly when the driver exports the functions.
    load(from, e.glCombinerParameterfvNV, "glCombinerParameterfvNV");
    load(from, e.glCombinerParameterfNV, "glCombinerParameterfNV");
    load(from, e.glCombinerParameterivNV, "glCombinerParameterivNV");
    load(from, e.glCombinerParameteriNV, "glCombinerParameteriNV");
    load(from, e.glCombinerInputNV, "glCombinerInputNV");
    load(from, e.glCombinerOutputNV, "glCombinerOutputNV");
    load(from, e.glFinalCombinerInputNV, "glFinalCombinerInputNV");
    load(from, e.glGetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV");
    load(from, e.glGetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV");
    load(from, e.glGetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV");
    load(from, e.glGetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV");
    load(from, e.glGetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV");
    load(from, e.glGetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV");
    if (extensionListed(gl, "GL_ATI_vertex_array_object")) {
        e.hasVertexArrayObject = true;
        load(from, e.glNewObjectBufferATI, "glNewObjectBufferATI");
        load(from, e.glIsObjectBufferATI, "glIsObjectBufferATI");
        load(from, e.glUpdateObjectBufferATI, "glUpdateObjectBufferATI");
        load(from, e.glGetObjectBufferfvATI, "glGetObjectBufferfvATI");
        load(from, e.glGetObjectBufferivATI, "glGetObjectBufferivATI");
        load(from, e.glFreeObjectBufferATI, "glFreeObjectBufferATI");
        load(from, e.glArrayObjectATI, "glArrayObjectATI");
        load(from, e.glGetArrayObjectfvATI, "glGetArrayObjectfvATI");
        load(from, e.glGetArrayObjectivATI, "glGetArrayObjectivATI");
        load(from, e.glVariantArrayObjectATI, "glVariantArrayObjectATI");
        load(from, e.glGetVariantArrayObjectfvATI, "glGetVariantArrayObjectfvATI");
        load(from, e.glGetVariantArrayObjectivATI, "glGetVariantArrayObjectivATI");
    }
    if (extensionListed(gl, "GL_ATI_element_array")) {
        e.hasElementArray = true;
        load(from, e.glElementPointerATI, "glElementPointerATI");
        load(from, e.glDrawElementArrayATI, "glDrawElementArrayATI");
        load(from, e.glDrawRangeElementArrayATI, "glDrawRangeElementArrayATI");
    }
    if (extensionListed(wgl, "WGL_ARB_pbuffer")) {
        e.hasPbuffer = true;
        load(from, e.wglCreatePbufferARB, "wglCreatePbufferARB");
        load(from, e.wglGetPbufferDCARB, "wglGetPbufferDCARB");
        load(from, e.wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
        load(from, e.wglDestroyPbufferARB, "wglDestroyPbufferARB");
        load(from, e.wglQueryPbufferARB, "wglQueryPbufferARB");
    }
    if (extensionListed(wgl, "WGL_ARB_pixel_format")) {
        e.hasPixelFormat = true;
        load(from, e.wglGetPixelFormatAttribivARB, "wglGetPixelFormatAttribivARB");
        load(from, e.wglGetPixelFormatAttribfvARB, "wglGetPixelFormatAttribfvARB");
        load(from, e.wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
    }
    if (extensionListed(wgl, "WGL_ARB_render_texture")) {
        e.hasRenderTexture = true;
        load(from, e.wglBindTexImageARB, "wglBindTexImageARB");
        load(from, e.wglReleaseTexImageARB, "wglReleaseTexImageARB");
        load(from, e.wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
    }
    if (extensionListed(gl, "GL_SGIS_generate_mipmap")) e.hasGenerateMipmap = true;
}

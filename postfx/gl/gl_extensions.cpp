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

const ExtensionSource* source = nullptr;

template <typename Pointer>
void load(Pointer& pointer, const char* name) {
    pointer = procAddressAs<Pointer>(source->procAddress(name));
}

const char* glString(GLenum name) {
    const char* value = source->string(name);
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
    source = &from;
    GlExtensions& e = glExtensions;
    load(e.wglGetExtensionsStringARB, "wglGetExtensionsStringARB");

    const char* vendor = glString(GL_VENDOR);
    const char* version = glString(GL_VERSION);
    const char* renderer = glString(GL_RENDERER);
    const char* gl = glString(GL_EXTENSIONS);
    const char* wgl =
        e.wglGetExtensionsStringARB != nullptr ? e.wglGetExtensionsStringARB(source->currentDC()) : nullptr;

    const char* report[] = {vendor, version, renderer, gl, wgl};
    writeReport(report, wgl != nullptr ? 5 : 4);

    if (extensionListed(gl, "GL_NV_vertex_array_range")) {
        e.hasVertexArrayRange = true;
        load(e.glFlushVertexArrayRangeNV, "glFlushVertexArrayRangeNV");
        load(e.glVertexArrayRangeNV, "glVertexArrayRangeNV");
        load(e.wglAllocateMemoryNV, "wglAllocateMemoryNV");
        load(e.wglFreeMemoryNV, "wglFreeMemoryNV");
    }
    if (extensionListed(gl, "GL_ARB_texture_compression") && extensionListed(gl, "GL_EXT_texture_compression_s3tc")) {
        e.hasTextureCompression = true;
        load(e.glCompressedTexImage2DARB, "glCompressedTexImage2DARB");
    }
    if (extensionListed(gl, "GL_EXT_compiled_vertex_array")) {
        e.hasCompiledVertexArray = true;
        load(e.glLockArraysEXT, "glLockArraysEXT");
        load(e.glUnlockArraysEXT, "glUnlockArraysEXT");
    }
    if (extensionListed(gl, "GL_EXT_multi_draw_arrays")) {
        e.hasMultiDrawArrays = true;
        load(e.glMultiDrawArraysEXT, "glMultiDrawArraysEXT");
        load(e.glMultiDrawElementsEXT, "glMultiDrawElementsEXT");
    }
    if (extensionListed(gl, "GL_EXT_point_parameters")) {
        e.hasPointParameters = true;
        load(e.glPointParameterfEXT, "glPointParameterfEXT");
        load(e.glPointParameterfvEXT, "glPointParameterfvEXT");
    }
    if (extensionListed(gl, "GL_NV_occlusion_query")) {
        e.hasOcclusionQuery = true;
        load(e.glBeginOcclusionQueryNV, "glBeginOcclusionQueryNV");
        load(e.glEndOcclusionQueryNV, "glEndOcclusionQueryNV");
        load(e.glGetOcclusionQueryuivNV, "glGetOcclusionQueryuivNV");
        load(e.glGenOcclusionQueriesNV, "glGenOcclusionQueriesNV");
    }
    if (extensionListed(gl, "GL_ARB_multitexture") && extensionListed(gl, "GL_EXT_texture_env_combine")) {
        source->integer(GL_MAX_TEXTURE_UNITS_ARB, &e.maxTextureUnits);
        load(e.glMultiTexCoord1fARB, "glMultiTexCoord1fARB");
        load(e.glMultiTexCoord2fARB, "glMultiTexCoord2fARB");
        load(e.glMultiTexCoord3fARB, "glMultiTexCoord3fARB");
        load(e.glMultiTexCoord4fARB, "glMultiTexCoord4fARB");
        load(e.glActiveTextureARB, "glActiveTextureARB");
        load(e.glClientActiveTextureARB, "glClientActiveTextureARB");
    }
    if (extensionListed(gl, "GL_NV_vertex_program")) {
        e.hasVertexProgram = true;
        load(e.glBindProgramNV, "glBindProgramNV");
        load(e.glDeleteProgramsNV, "glDeleteProgramsNV");
        load(e.glExecuteProgramNV, "glExecuteProgramNV");
        load(e.glGenProgramsNV, "glGenProgramsNV");
        load(e.glAreProgramsResidentNV, "glAreProgramsResidentNV");
        load(e.glRequestResidentProgramsNV, "glRequestResidentProgramsNV");
        load(e.glGetProgramParameterfvNV, "glGetProgramParameterfvNV");
        load(e.glGetProgramParameterdvNV, "glGetProgramParameterdvNV");
        load(e.glGetProgramivNV, "glGetProgramivNV");
        load(e.glGetProgramStringNV, "glGetProgramStringNV");
        load(e.glGetTrackMatrixivNV, "glGetTrackMatrixivNV");
        load(e.glGetVertexAttribdvNV, "glGetVertexAttribdvNV");
        load(e.glGetVertexAttribfvNV, "glGetVertexAttribfvNV");
        load(e.glGetVertexAttribivNV, "glGetVertexAttribivNV");
        load(e.glGetVertexAttribPointervNV, "glGetVertexAttribPointervNV");
        load(e.glIsProgramNV, "glIsProgramNV");
        load(e.glLoadProgramNV, "glLoadProgramNV");
        load(e.glProgramParameter4fNV, "glProgramParameter4fNV");
        load(e.glProgramParameter4dNV, "glProgramParameter4dNV");
        load(e.glProgramParameter4dvNV, "glProgramParameter4dvNV");
        load(e.glProgramParameter4fvNV, "glProgramParameter4fvNV");
        load(e.glProgramParameters4dvNV, "glProgramParameters4dvNV");
        load(e.glProgramParameters4fvNV, "glProgramParameters4fvNV");
        load(e.glTrackMatrixNV, "glTrackMatrixNV");
    }
    // The register combiners are loaded without looking at the extension string: their pointers are
    // non-null exactly when the driver exports the functions.
    load(e.glCombinerParameterfvNV, "glCombinerParameterfvNV");
    load(e.glCombinerParameterfNV, "glCombinerParameterfNV");
    load(e.glCombinerParameterivNV, "glCombinerParameterivNV");
    load(e.glCombinerParameteriNV, "glCombinerParameteriNV");
    load(e.glCombinerInputNV, "glCombinerInputNV");
    load(e.glCombinerOutputNV, "glCombinerOutputNV");
    load(e.glFinalCombinerInputNV, "glFinalCombinerInputNV");
    load(e.glGetCombinerInputParameterfvNV, "glGetCombinerInputParameterfvNV");
    load(e.glGetCombinerInputParameterivNV, "glGetCombinerInputParameterivNV");
    load(e.glGetCombinerOutputParameterfvNV, "glGetCombinerOutputParameterfvNV");
    load(e.glGetCombinerOutputParameterivNV, "glGetCombinerOutputParameterivNV");
    load(e.glGetFinalCombinerInputParameterfvNV, "glGetFinalCombinerInputParameterfvNV");
    load(e.glGetFinalCombinerInputParameterivNV, "glGetFinalCombinerInputParameterivNV");
    if (extensionListed(gl, "GL_ATI_vertex_array_object")) {
        e.hasVertexArrayObject = true;
        load(e.glNewObjectBufferATI, "glNewObjectBufferATI");
        load(e.glIsObjectBufferATI, "glIsObjectBufferATI");
        load(e.glUpdateObjectBufferATI, "glUpdateObjectBufferATI");
        load(e.glGetObjectBufferfvATI, "glGetObjectBufferfvATI");
        load(e.glGetObjectBufferivATI, "glGetObjectBufferivATI");
        load(e.glFreeObjectBufferATI, "glFreeObjectBufferATI");
        load(e.glArrayObjectATI, "glArrayObjectATI");
        load(e.glGetArrayObjectfvATI, "glGetArrayObjectfvATI");
        load(e.glGetArrayObjectivATI, "glGetArrayObjectivATI");
        load(e.glVariantArrayObjectATI, "glVariantArrayObjectATI");
        load(e.glGetVariantArrayObjectfvATI, "glGetVariantArrayObjectfvATI");
        load(e.glGetVariantArrayObjectivATI, "glGetVariantArrayObjectivATI");
    }
    if (extensionListed(gl, "GL_ATI_element_array")) {
        e.hasElementArray = true;
        load(e.glElementPointerATI, "glElementPointerATI");
        load(e.glDrawElementArrayATI, "glDrawElementArrayATI");
        load(e.glDrawRangeElementArrayATI, "glDrawRangeElementArrayATI");
    }
    if (extensionListed(wgl, "WGL_ARB_pbuffer")) {
        e.hasPbuffer = true;
        load(e.wglCreatePbufferARB, "wglCreatePbufferARB");
        load(e.wglGetPbufferDCARB, "wglGetPbufferDCARB");
        load(e.wglReleasePbufferDCARB, "wglReleasePbufferDCARB");
        load(e.wglDestroyPbufferARB, "wglDestroyPbufferARB");
        load(e.wglQueryPbufferARB, "wglQueryPbufferARB");
    }
    if (extensionListed(wgl, "WGL_ARB_pixel_format")) {
        e.hasPixelFormat = true;
        load(e.wglGetPixelFormatAttribivARB, "wglGetPixelFormatAttribivARB");
        load(e.wglGetPixelFormatAttribfvARB, "wglGetPixelFormatAttribfvARB");
        load(e.wglChoosePixelFormatARB, "wglChoosePixelFormatARB");
    }
    if (extensionListed(wgl, "WGL_ARB_render_texture")) {
        e.hasRenderTexture = true;
        load(e.wglBindTexImageARB, "wglBindTexImageARB");
        load(e.wglReleaseTexImageARB, "wglReleaseTexImageARB");
        load(e.wglSetPbufferAttribARB, "wglSetPbufferAttribARB");
    }
    if (extensionListed(gl, "GL_SGIS_generate_mipmap")) e.hasGenerateMipmap = true;
    source = nullptr;
}

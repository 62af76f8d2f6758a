// The program's table of OpenGL and WGL extensions: one capability flag per tested group, the number of
// texture units, and every extension entry point the program may call, filled by discoverExtensions().
// A pointer may be null whatever the flags say; callers test the pointer they are about to call.
#pragma once

#include "platform/wgl.h"

struct GlExtensions {
    PFNWGLGETEXTENSIONSSTRINGARBPROC wglGetExtensionsStringARB;

    bool hasVertexArrayRange;
    bool hasTextureCompression;
    bool hasCompiledVertexArray;
    bool hasMultiDrawArrays;
    bool hasPointParameters;
    bool hasOcclusionQuery;
    bool hasVertexProgram;
    bool hasVertexArrayObject;
    bool hasElementArray;
    bool hasPbuffer;
    bool hasPixelFormat;
    bool hasRenderTexture;
    bool hasGenerateMipmap;
    GLint maxTextureUnits;

    // 1: GL_NV_vertex_array_range
    PFNGLFLUSHVERTEXARRAYRANGENVPROC glFlushVertexArrayRangeNV;
    PFNGLVERTEXARRAYRANGENVPROC glVertexArrayRangeNV;
    PFNWGLALLOCATEMEMORYNVPROC wglAllocateMemoryNV;
    PFNWGLFREEMEMORYNVPROC wglFreeMemoryNV;
    // 2: GL_ARB_texture_compression with GL_EXT_texture_compression_s3tc
    PFNGLCOMPRESSEDTEXIMAGE2DARBPROC glCompressedTexImage2DARB;
    // 3: GL_EXT_compiled_vertex_array
    PFNGLLOCKARRAYSEXTPROC glLockArraysEXT;
    PFNGLUNLOCKARRAYSEXTPROC glUnlockArraysEXT;
    // 4: GL_EXT_multi_draw_arrays
    PFNGLMULTIDRAWARRAYSEXTPROC glMultiDrawArraysEXT;
    PFNGLMULTIDRAWELEMENTSEXTPROC glMultiDrawElementsEXT;
    // 5: GL_EXT_point_parameters
    PFNGLPOINTPARAMETERFEXTPROC glPointParameterfEXT;
    PFNGLPOINTPARAMETERFVEXTPROC glPointParameterfvEXT;
    // 6: GL_NV_occlusion_query
    PFNGLBEGINOCCLUSIONQUERYNVPROC glBeginOcclusionQueryNV;
    PFNGLENDOCCLUSIONQUERYNVPROC glEndOcclusionQueryNV;
    PFNGLGETOCCLUSIONQUERYUIVNVPROC glGetOcclusionQueryuivNV;
    PFNGLGENOCCLUSIONQUERIESNVPROC glGenOcclusionQueriesNV;
    // 7: GL_ARB_multitexture with GL_EXT_texture_env_combine
    PFNGLMULTITEXCOORD1FARBPROC glMultiTexCoord1fARB;
    PFNGLMULTITEXCOORD2FARBPROC glMultiTexCoord2fARB;
    PFNGLMULTITEXCOORD3FARBPROC glMultiTexCoord3fARB;
    PFNGLMULTITEXCOORD4FARBPROC glMultiTexCoord4fARB;
    PFNGLACTIVETEXTUREARBPROC glActiveTextureARB;
    PFNGLCLIENTACTIVETEXTUREARBPROC glClientActiveTextureARB;
    // 8: GL_NV_vertex_program
    PFNGLBINDPROGRAMNVPROC glBindProgramNV;
    PFNGLDELETEPROGRAMSNVPROC glDeleteProgramsNV;
    PFNGLEXECUTEPROGRAMNVPROC glExecuteProgramNV;
    PFNGLGENPROGRAMSNVPROC glGenProgramsNV;
    PFNGLAREPROGRAMSRESIDENTNVPROC glAreProgramsResidentNV;
    PFNGLREQUESTRESIDENTPROGRAMSNVPROC glRequestResidentProgramsNV;
    PFNGLGETPROGRAMPARAMETERFVNVPROC glGetProgramParameterfvNV;
    PFNGLGETPROGRAMPARAMETERDVNVPROC glGetProgramParameterdvNV;
    PFNGLGETPROGRAMIVNVPROC glGetProgramivNV;
    PFNGLGETPROGRAMSTRINGNVPROC glGetProgramStringNV;
    PFNGLGETTRACKMATRIXIVNVPROC glGetTrackMatrixivNV;
    PFNGLGETVERTEXATTRIBDVNVPROC glGetVertexAttribdvNV;
    PFNGLGETVERTEXATTRIBFVNVPROC glGetVertexAttribfvNV;
    PFNGLGETVERTEXATTRIBIVNVPROC glGetVertexAttribivNV;
    PFNGLGETVERTEXATTRIBPOINTERVNVPROC glGetVertexAttribPointervNV;
    PFNGLISPROGRAMNVPROC glIsProgramNV;
    PFNGLLOADPROGRAMNVPROC glLoadProgramNV;
    PFNGLPROGRAMPARAMETER4FNVPROC glProgramParameter4fNV;
    PFNGLPROGRAMPARAMETER4DNVPROC glProgramParameter4dNV;
    PFNGLPROGRAMPARAMETER4DVNVPROC glProgramParameter4dvNV;
    PFNGLPROGRAMPARAMETER4FVNVPROC glProgramParameter4fvNV;
    PFNGLPROGRAMPARAMETERS4DVNVPROC glProgramParameters4dvNV;
    PFNGLPROGRAMPARAMETERS4FVNVPROC glProgramParameters4fvNV;
    PFNGLTRACKMATRIXNVPROC glTrackMatrixNV;
    // 9: GL_NV_register_combiners, loaded without a test
    PFNGLCOMBINERPARAMETERFVNVPROC glCombinerParameterfvNV;
    PFNGLCOMBINERPARAMETERFNVPROC glCombinerParameterfNV;
    PFNGLCOMBINERPARAMETERIVNVPROC glCombinerParameterivNV;
    PFNGLCOMBINERPARAMETERINVPROC glCombinerParameteriNV;
    PFNGLCOMBINERINPUTNVPROC glCombinerInputNV;
    PFNGLCOMBINEROUTPUTNVPROC glCombinerOutputNV;
    PFNGLFINALCOMBINERINPUTNVPROC glFinalCombinerInputNV;
    PFNGLGETCOMBINERINPUTPARAMETERFVNVPROC glGetCombinerInputParameterfvNV;
    PFNGLGETCOMBINERINPUTPARAMETERIVNVPROC glGetCombinerInputParameterivNV;
    PFNGLGETCOMBINEROUTPUTPARAMETERFVNVPROC glGetCombinerOutputParameterfvNV;
    PFNGLGETCOMBINEROUTPUTPARAMETERIVNVPROC glGetCombinerOutputParameterivNV;
    PFNGLGETFINALCOMBINERINPUTPARAMETERFVNVPROC glGetFinalCombinerInputParameterfvNV;
    PFNGLGETFINALCOMBINERINPUTPARAMETERIVNVPROC glGetFinalCombinerInputParameterivNV;
    // 10: GL_ATI_vertex_array_object
    PFNGLNEWOBJECTBUFFERATIPROC glNewObjectBufferATI;
    PFNGLISOBJECTBUFFERATIPROC glIsObjectBufferATI;
    PFNGLUPDATEOBJECTBUFFERATIPROC glUpdateObjectBufferATI;
    PFNGLGETOBJECTBUFFERFVATIPROC glGetObjectBufferfvATI;
    PFNGLGETOBJECTBUFFERIVATIPROC glGetObjectBufferivATI;
    PFNGLFREEOBJECTBUFFERATIPROC glFreeObjectBufferATI;
    PFNGLARRAYOBJECTATIPROC glArrayObjectATI;
    PFNGLGETARRAYOBJECTFVATIPROC glGetArrayObjectfvATI;
    PFNGLGETARRAYOBJECTIVATIPROC glGetArrayObjectivATI;
    PFNGLVARIANTARRAYOBJECTATIPROC glVariantArrayObjectATI;
    PFNGLGETVARIANTARRAYOBJECTFVATIPROC glGetVariantArrayObjectfvATI;
    PFNGLGETVARIANTARRAYOBJECTIVATIPROC glGetVariantArrayObjectivATI;
    // 11: GL_ATI_element_array
    PFNGLELEMENTPOINTERATIPROC glElementPointerATI;
    PFNGLDRAWELEMENTARRAYATIPROC glDrawElementArrayATI;
    PFNGLDRAWRANGEELEMENTARRAYATIPROC glDrawRangeElementArrayATI;
    // 12: WGL_ARB_pbuffer
    PFNWGLCREATEPBUFFERARBPROC wglCreatePbufferARB;
    PFNWGLGETPBUFFERDCARBPROC wglGetPbufferDCARB;
    PFNWGLRELEASEPBUFFERDCARBPROC wglReleasePbufferDCARB;
    PFNWGLDESTROYPBUFFERARBPROC wglDestroyPbufferARB;
    PFNWGLQUERYPBUFFERARBPROC wglQueryPbufferARB;
    // 13: WGL_ARB_pixel_format
    PFNWGLGETPIXELFORMATATTRIBIVARBPROC wglGetPixelFormatAttribivARB;
    PFNWGLGETPIXELFORMATATTRIBFVARBPROC wglGetPixelFormatAttribfvARB;
    PFNWGLCHOOSEPIXELFORMATARBPROC wglChoosePixelFormatARB;
    // 14: WGL_ARB_render_texture
    PFNWGLBINDTEXIMAGEARBPROC wglBindTexImageARB;
    PFNWGLRELEASETEXIMAGEARBPROC wglReleaseTexImageARB;
    PFNWGLSETPBUFFERATTRIBARBPROC wglSetPbufferAttribARB;
};

// The process's one table; zero, false and null at process start.
extern GlExtensions glExtensions;

// Reads the current context's identification and extension strings, rewrites "extension.txt" with them,
// sets the flags of the groups whose names are listed and loads their entry points.
void discoverExtensions();

// Where discovery reads the strings, the texture-unit count and the entry points. discoverExtensions()
// reads the current context; tests hand in their own source to run discovery on a table of strings.
struct ExtensionSource {
    const char* (*string)(GLenum name);
    void (*integer)(GLenum name, GLint* value);
    PROC(WINAPI* procAddress)(LPCSTR name);
    HDC(WINAPI* currentDC)(void);
};
void discoverExtensions(const ExtensionSource& source);

// True when `name` occurs anywhere in `list`, also as the start of a longer name, as strstr finds it.
// A null list contains nothing.
bool extensionListed(const char* list, const char* name);

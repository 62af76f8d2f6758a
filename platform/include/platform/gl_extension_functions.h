// The extension functions that extension discovery (postfx/gl) loads, group by group in the order it loads
// them, each with the extension that provides it. The one table of them: discovery walks it to fill the
// GlExtensions member of each function's own name, and this layer's wglGetProcAddress on Linux reads it to
// hand out a GL function only where the current context lists its extension (WGL functions come from the
// layer's own table). An X-macro, so that discovery can name each function's member:
// VANTRY_GL_EXTENSION_FUNCTIONS(F) expands F(extension, function) once per function.
#pragma once

// clang-format off
#define VANTRY_GL_EXTENSION_FUNCTIONS(F) \
    F(GL_NV_vertex_array_range, glFlushVertexArrayRangeNV)            \
    F(GL_NV_vertex_array_range, glVertexArrayRangeNV)                 \
    F(GL_NV_vertex_array_range, wglAllocateMemoryNV)                  \
    F(GL_NV_vertex_array_range, wglFreeMemoryNV)                      \
    F(GL_ARB_texture_compression, glCompressedTexImage2DARB)          \
    F(GL_EXT_compiled_vertex_array, glLockArraysEXT)                  \
    F(GL_EXT_compiled_vertex_array, glUnlockArraysEXT)                \
    F(GL_EXT_multi_draw_arrays, glMultiDrawArraysEXT)                 \
    F(GL_EXT_multi_draw_arrays, glMultiDrawElementsEXT)               \
    F(GL_EXT_point_parameters, glPointParameterfEXT)                  \
    F(GL_EXT_point_parameters, glPointParameterfvEXT)                 \
    F(GL_NV_occlusion_query, glBeginOcclusionQueryNV)                 \
    F(GL_NV_occlusion_query, glEndOcclusionQueryNV)                   \
    F(GL_NV_occlusion_query, glGetOcclusionQueryuivNV)                \
    F(GL_NV_occlusion_query, glGenOcclusionQueriesNV)                 \
    F(GL_ARB_multitexture, glMultiTexCoord1fARB)                      \
    F(GL_ARB_multitexture, glMultiTexCoord2fARB)                      \
    F(GL_ARB_multitexture, glMultiTexCoord3fARB)                      \
    F(GL_ARB_multitexture, glMultiTexCoord4fARB)                      \
    F(GL_ARB_multitexture, glActiveTextureARB)                        \
    F(GL_ARB_multitexture, glClientActiveTextureARB)                  \
    F(GL_NV_vertex_program, glBindProgramNV)                          \
    F(GL_NV_vertex_program, glDeleteProgramsNV)                       \
    F(GL_NV_vertex_program, glExecuteProgramNV)                       \
    F(GL_NV_vertex_program, glGenProgramsNV)                          \
    F(GL_NV_vertex_program, glAreProgramsResidentNV)                  \
    F(GL_NV_vertex_program, glRequestResidentProgramsNV)              \
    F(GL_NV_vertex_program, glGetProgramParameterfvNV)                \
    F(GL_NV_vertex_program, glGetProgramParameterdvNV)                \
    F(GL_NV_vertex_program, glGetProgramivNV)                         \
    F(GL_NV_vertex_program, glGetProgramStringNV)                     \
    F(GL_NV_vertex_program, glGetTrackMatrixivNV)                     \
    F(GL_NV_vertex_program, glGetVertexAttribdvNV)                    \
    F(GL_NV_vertex_program, glGetVertexAttribfvNV)                    \
    F(GL_NV_vertex_program, glGetVertexAttribivNV)                    \
    F(GL_NV_vertex_program, glGetVertexAttribPointervNV)              \
    F(GL_NV_vertex_program, glIsProgramNV)                            \
    F(GL_NV_vertex_program, glLoadProgramNV)                          \
    F(GL_NV_vertex_program, glProgramParameter4fNV)                   \
    F(GL_NV_vertex_program, glProgramParameter4dNV)                   \
    F(GL_NV_vertex_program, glProgramParameter4dvNV)                  \
    F(GL_NV_vertex_program, glProgramParameter4fvNV)                  \
    F(GL_NV_vertex_program, glProgramParameters4dvNV)                 \
    F(GL_NV_vertex_program, glProgramParameters4fvNV)                 \
    F(GL_NV_vertex_program, glTrackMatrixNV)                          \
    F(GL_NV_register_combiners, glCombinerParameterfvNV)              \
    F(GL_NV_register_combiners, glCombinerParameterfNV)               \
    F(GL_NV_register_combiners, glCombinerParameterivNV)              \
    F(GL_NV_register_combiners, glCombinerParameteriNV)               \
    F(GL_NV_register_combiners, glCombinerInputNV)                    \
    F(GL_NV_register_combiners, glCombinerOutputNV)                   \
    F(GL_NV_register_combiners, glFinalCombinerInputNV)               \
    F(GL_NV_register_combiners, glGetCombinerInputParameterfvNV)      \
    F(GL_NV_register_combiners, glGetCombinerInputParameterivNV)      \
    F(GL_NV_register_combiners, glGetCombinerOutputParameterfvNV)     \
    F(GL_NV_register_combiners, glGetCombinerOutputParameterivNV)     \
    F(GL_NV_register_combiners, glGetFinalCombinerInputParameterfvNV) \
    F(GL_NV_register_combiners, glGetFinalCombinerInputParameterivNV) \
    F(GL_ATI_vertex_array_object, glNewObjectBufferATI)               \
    F(GL_ATI_vertex_array_object, glIsObjectBufferATI)                \
    F(GL_ATI_vertex_array_object, glUpdateObjectBufferATI)            \
    F(GL_ATI_vertex_array_object, glGetObjectBufferfvATI)             \
    F(GL_ATI_vertex_array_object, glGetObjectBufferivATI)             \
    F(GL_ATI_vertex_array_object, glFreeObjectBufferATI)              \
    F(GL_ATI_vertex_array_object, glArrayObjectATI)                   \
    F(GL_ATI_vertex_array_object, glGetArrayObjectfvATI)              \
    F(GL_ATI_vertex_array_object, glGetArrayObjectivATI)              \
    F(GL_ATI_vertex_array_object, glVariantArrayObjectATI)            \
    F(GL_ATI_vertex_array_object, glGetVariantArrayObjectfvATI)       \
    F(GL_ATI_vertex_array_object, glGetVariantArrayObjectivATI)       \
    F(GL_ATI_element_array, glElementPointerATI)                      \
    F(GL_ATI_element_array, glDrawElementArrayATI)                    \
    F(GL_ATI_element_array, glDrawRangeElementArrayATI)               \
    F(WGL_ARB_pbuffer, wglCreatePbufferARB)                           \
    F(WGL_ARB_pbuffer, wglGetPbufferDCARB)                            \
    F(WGL_ARB_pbuffer, wglReleasePbufferDCARB)                        \
    F(WGL_ARB_pbuffer, wglDestroyPbufferARB)                          \
    F(WGL_ARB_pbuffer, wglQueryPbufferARB)                            \
    F(WGL_ARB_pixel_format, wglGetPixelFormatAttribivARB)             \
    F(WGL_ARB_pixel_format, wglGetPixelFormatAttribfvARB)             \
    F(WGL_ARB_pixel_format, wglChoosePixelFormatARB)                  \
    F(WGL_ARB_render_texture, wglBindTexImageARB)                     \
    F(WGL_ARB_render_texture, wglReleaseTexImageARB)                  \
    F(WGL_ARB_render_texture, wglSetPbufferAttribARB)
// clang-format on

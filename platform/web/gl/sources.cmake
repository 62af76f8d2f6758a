# The OpenGL layer's sources but webgl_context.cpp: what also builds natively, for its unit test.
set(VANTRY_WEB_GL_LAYER_SOURCES
    ${CMAKE_CURRENT_LIST_DIR}/matrices.cpp ${CMAKE_CURRENT_LIST_DIR}/state_and_queries.cpp
    ${CMAKE_CURRENT_LIST_DIR}/textures.cpp ${CMAKE_CURRENT_LIST_DIR}/drawing.cpp
    ${CMAKE_CURRENT_LIST_DIR}/programs.cpp ${CMAKE_CURRENT_LIST_DIR}/applied_state.cpp
    ${CMAKE_CURRENT_LIST_DIR}/wgl_interface.cpp ${CMAKE_CURRENT_LIST_DIR}/fixed_function_shaders.cpp)

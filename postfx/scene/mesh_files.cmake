# vantry_mesh_files: reading, checking and preparing the mesh's geometry and strip files, and writing them.
# Pure code on bytes and files, without OpenGL or message boxes, so that the framework, the mesh converter,
# the unit tests and the fuzzers (a build of their own, which includes this file too) share one definition.
add_library(vantry_mesh_files STATIC
    ${CMAKE_CURRENT_LIST_DIR}/vector3.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_file.cpp
    ${CMAKE_CURRENT_LIST_DIR}/mesh_file_writer.cpp)
if(COMMAND vantry_layer_headers)
    vantry_layer_headers(vantry_mesh_files postfx/scene)
else()
    # The fuzzers' build: no layers, the source tree's root.
    target_include_directories(vantry_mesh_files PUBLIC ${CMAKE_CURRENT_LIST_DIR}/../..)
endif()
# Mesh preparation's results are specified in single-precision steps; no fused multiply-add may change them.
target_compile_options(vantry_mesh_files PRIVATE $<$<CXX_COMPILER_ID:GNU,Clang>:-ffp-contract=off>)

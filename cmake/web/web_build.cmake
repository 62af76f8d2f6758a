# The web build, made with Emscripten (emcmake). The Linux build's tools have made data/, which each page
# carries; cmake/web/CMakeLists.txt runs this build with the path to it and the folder the pages go to.
set(VANTRY_HOST_DATA_DIR "" CACHE PATH "data/ as the Linux build wrote it (build/bin/data)")
set(VANTRY_WEB_OUTPUT_DIR ${CMAKE_BINARY_DIR}/pages CACHE PATH "Where the pages go (build/web/ of the Linux build)")
option(VANTRY_WEB_TEST_HOOKS "The test build of the pages: with the web tests' hooks (build/web-test/)" OFF)
if(NOT EXISTS ${VANTRY_HOST_DATA_DIR}/bunny.cnd)
    message(FATAL_ERROR "${VANTRY_HOST_DATA_DIR}/bunny.cnd is missing. Build the Linux build with -DVANTRY_WEB=ON, "
                        "which runs this build with VANTRY_HOST_DATA_DIR set.")
endif()

# Debian's Emscripten optimises the linked JavaScript with the system's node, which finds Debian's node
# modules only through NODE_PATH.
set(VANTRY_NODE_MODULES "" CACHE PATH "Debian's node modules (share/nodejs), for Emscripten's JavaScript tools")
if(VANTRY_NODE_MODULES)
    set(CMAKE_CXX_LINKER_LAUNCHER ${CMAKE_COMMAND} -E env NODE_PATH=${VANTRY_NODE_MODULES})
endif()

# The pages: <program>.html for each program of the list, each with its .js, .wasm and .data beside it.
set(VANTRY_PROGRAM_DIR ${VANTRY_WEB_OUTPUT_DIR})
set(CMAKE_EXECUTABLE_SUFFIX .html)
set(VANTRY_DATA_DIR ${CMAKE_BINARY_DIR}/data)
add_custom_target(vantry_data ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${VANTRY_HOST_DATA_DIR} ${VANTRY_DATA_DIR}
    COMMENT "Copying data/ from the Linux build")

# The Windows build, made with cmake/windows/mingw-w64-x86_64.cmake. The Linux build's tools have made what the
# programs read and show: data/ and the icon. Its cmake/windows/CMakeLists.txt runs this build with both paths.
set(VANTRY_HOST_DATA_DIR "" CACHE PATH "data/ as the Linux build wrote it (build/bin/data)")
set(VANTRY_PROGRAM_ICON "" CACHE FILEPATH "The program icon as the Linux build wrote it (build/windows/program.ico)")
foreach(needed ${VANTRY_HOST_DATA_DIR}/bunny.cnd ${VANTRY_PROGRAM_ICON})
    if(NOT EXISTS ${needed})
        message(FATAL_ERROR "${needed} is missing. Build the Linux build with -DVANTRY_WINDOWS=ON, which "
                            "runs this build with VANTRY_HOST_DATA_DIR and VANTRY_PROGRAM_ICON set.")
    endif()
endforeach()

enable_language(RC)
# The programs need only the system's DLLs: the compiler's run-time libraries (libgcc, libstdc++ and the
# thread library under it) are linked in; the system's import libraries stay what they are.
add_link_options(-static-libgcc -static-libstdc++ -static)

# data/ beside the programs, copied from the Linux build.
add_custom_target(vantry_data ALL
    COMMAND ${CMAKE_COMMAND} -E copy_directory ${VANTRY_HOST_DATA_DIR} ${VANTRY_DATA_DIR}
    COMMENT "Copying data/ from the Linux build")
# Unpacked, the archive's folder holds the programs with data/ beside them.
set(VANTRY_INSTALL_PROGRAM_DIR .)
install(DIRECTORY ${VANTRY_DATA_DIR} DESTINATION ${VANTRY_INSTALL_PROGRAM_DIR})

# Resource 101, the icon, and the manifest that makes the programs' texts UTF-8 (they are written so).
# What the package holds besides the programs: packaging/windows/.
set(VANTRY_WINDOWS_PACKAGING ${PROJECT_SOURCE_DIR}/packaging/windows)
configure_file(${VANTRY_WINDOWS_PACKAGING}/program.rc.in ${CMAKE_BINARY_DIR}/program.rc @ONLY)
set(VANTRY_PROGRAM_RESOURCES ${CMAKE_BINARY_DIR}/program.rc)

# cpack -G ZIP (or the Linux build's target windows_package): the programs, data/ and how to run them.
# how-to-run.txt is a template: the programs of the list, each with its one line, are filled in here.
include(${PROJECT_SOURCE_DIR}/cmake/program_texts.cmake)
vantry_program_lines(VANTRY_PROGRAM_LINES "    @name@.exe: @description@")
list(GET VANTRY_PROGRAMS 0 VANTRY_EXAMPLE_PROGRAM)
configure_file(${VANTRY_WINDOWS_PACKAGING}/how-to-run.txt ${CMAKE_BINARY_DIR}/how-to-run.txt @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/how-to-run.txt DESTINATION ${VANTRY_INSTALL_PROGRAM_DIR})
set(CPACK_PACKAGE_NAME vantry-postprocessing-effects)
set(VANTRY_WINDOWS_ARCHIVE_NAME vantry-postprocessing-effects-${PROJECT_VERSION}-windows-x86_64 CACHE STRING
    "The archive's name without .zip (the Linux build gives it)")
set(CPACK_PACKAGE_FILE_NAME ${VANTRY_WINDOWS_ARCHIVE_NAME})
set(CPACK_GENERATOR ZIP)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
include(CPack)

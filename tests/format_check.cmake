# cmake -DCLANG_FORMAT=<clang-format> -DSOURCE_DIR=<source tree> -P format_check.cmake: fails, naming each
# place, when a C++ source or header of the tree is not as .clang-format writes it; says SKIPPED when there is
# no clang-format (the test's SKIP_REGULAR_EXPRESSION). The files are those git
# tracks or would track (new ones too); outside a checkout, every .cpp and .h below the tree but build*/.
cmake_minimum_required(VERSION 3.25)
if(NOT CLANG_FORMAT)
    message(STATUS "SKIPPED: clang-format is missing (apt-get install clang-format)")
    return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/source_files.cmake)
vantry_source_files(files ${SOURCE_DIR} "*.cpp" "*.h")
list(LENGTH files count)
execute_process(COMMAND ${CLANG_FORMAT} --dry-run --Werror ${files} WORKING_DIRECTORY ${SOURCE_DIR}
                RESULT_VARIABLE status)
if(NOT status EQUAL 0)
    message(FATAL_ERROR "Not formatted as .clang-format says (of ${count} files); clang-format -i <file> fixes it.")
endif()
message(STATUS "${count} files formatted as .clang-format says")

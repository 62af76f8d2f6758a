# cmake -DSOURCE_DIR=<source tree> -P relative_includes.cmake: fails, naming each place, when a C++ source or
# header includes a path that climbs folders ("../x.h") or starts at its own folder ("./x.h"). The layers'
# include roots keep every include to the layers a target links; a path relative to the including file would
# reach past them into any folder, a backend's included. The files are those git tracks or would track; outside
# a checkout, every source below the tree but build*/.
cmake_minimum_required(VERSION 3.25)
execute_process(COMMAND git ls-files --cached --others --exclude-standard -- "*.cpp" "*.h" "*.inc"
                WORKING_DIRECTORY ${SOURCE_DIR} OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
if(status EQUAL 0 AND listed)
    string(REPLACE "\n" ";" files "${listed}")
    list(FILTER files EXCLUDE REGEX "^$")
else()
    file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR} ${SOURCE_DIR}/*.cpp ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.inc)
    list(FILTER files EXCLUDE REGEX "^build")
endif()
# An include whose path has a "." or ".." part, between quotes or angle brackets.
set(relative "^[ \t]*#[ \t]*include[ \t]*[\"<](\\.\\.?/|[^\">]*/\\.\\.?/)")
set(places "")
list(LENGTH files count)
foreach(file IN LISTS files)
    if(NOT EXISTS ${SOURCE_DIR}/${file})
        continue()  # deleted in the working tree, still in git's index
    endif()
    file(STRINGS ${SOURCE_DIR}/${file} lines REGEX "${relative}")
    foreach(line IN LISTS lines)
        string(STRIP "${line}" line)
        string(APPEND places "\n  ${file}: ${line}")
    endforeach()
endforeach()
if(places)
    message(FATAL_ERROR "Includes relative to the including file (of ${count} files); include a layer's header "
                        "as <folder>/name.h through the include roots the target links:${places}")
endif()
message(STATUS "${count} files include no path relative to their own folder")

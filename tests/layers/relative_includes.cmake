# cmake -DSOURCE_DIR=<source tree> -P relative_includes.cmake: fails, naming each place, when a C++ source or
# header includes a path that climbs folders ("../x.h") or starts at its own folder ("./x.h"). The layers'
# include roots keep every include to the layers a target links; a path relative to the including file would
# reach past them into any folder, a backend's included. The files are those git tracks or would track; outside
# a checkout, every source below the tree but build*/.
cmake_minimum_required(VERSION 3.25)
include(${CMAKE_CURRENT_LIST_DIR}/../source_files.cmake)
vantry_source_files(files ${SOURCE_DIR} "*.cpp" "*.h" "*.inc")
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

# cmake -DFOLDER=<pages> -P relative_names.cmake: in each page's .js, the data package's name as linked
# (<pages>/<program>.data) becomes its file name (<program>.data).
file(GLOB scripts ${FOLDER}/*.js)
foreach(script IN LISTS scripts)
    file(READ ${script} text)
    string(REPLACE "${FOLDER}/" "" relative "${text}")
    if(NOT relative STREQUAL text)
        file(WRITE ${script} "${relative}")
    endif()
endforeach()

# vantry_source_files(<variable> <source tree> <pattern>...): the files of the tree that match the git patterns
# ("*.cpp"), relative to it: those git tracks or would track (new ones too); outside a checkout, every such
# file below the tree but build*/. For the checks over the sources, run with cmake -P.
function(vantry_source_files variable tree)
    execute_process(COMMAND git ls-files --cached --others --exclude-standard -- ${ARGN}
                    WORKING_DIRECTORY ${tree} OUTPUT_VARIABLE listed RESULT_VARIABLE status ERROR_QUIET)
    if(status EQUAL 0 AND listed)
        string(REPLACE "\n" ";" files "${listed}")
        list(FILTER files EXCLUDE REGEX "^$")
    else()
        list(TRANSFORM ARGN PREPEND ${tree}/ OUTPUT_VARIABLE globs)
        file(GLOB_RECURSE files RELATIVE ${tree} ${globs})
        list(FILTER files EXCLUDE REGEX "^build")
    endif()
    set(${variable} ${files} PARENT_SCOPE)
endfunction()

# What the texts for users say about the programs (the package's description and menu entries, the web index,
# the Windows archive's how-to-run.txt), taken from programs/programs.txt (VANTRY_PROGRAMS) and from the one
# line programs/<name>/description.txt that describes each, so that a program in the list appears in every
# one of them.
include_guard(GLOBAL)

# vantry_program_description(<program> <variable>): the program's one line, or a stop that names the file.
function(vantry_program_description program variable)
    set(file ${PROJECT_SOURCE_DIR}/programs/${program}/description.txt)
    set(line "")
    if(EXISTS ${file})
        file(STRINGS ${file} line LIMIT_COUNT 1)
        set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${file})
    endif()
    string(STRIP "${line}" line)
    if(line STREQUAL "")
        message(FATAL_ERROR "no description for program ${program}: add its one line in "
                            "programs/${program}/description.txt")
    endif()
    set(${variable} "${line}" PARENT_SCOPE)
endfunction()

# vantry_joined_list(<variable> <word>...): the words as a sentence lists them: "a", "a and b", "a, b and c".
function(vantry_joined_list variable)
    set(words ${ARGN})
    list(POP_BACK words last)
    list(JOIN words ", " text)
    if(words)
        set(text "${text} and ${last}")
    else()
        set(text "${last}")
    endif()
    set(${variable} "${text}" PARENT_SCOPE)
endfunction()

# vantry_program_lines(<variable> <template> [HTML]): the template once per program, one a line, with @name@
# and @description@ replaced by the program's name and its description (with HTML, its &, < and > escaped).
function(vantry_program_lines variable template)
    cmake_parse_arguments(PARSE_ARGV 2 arg "HTML" "" "")
    set(lines "")
    foreach(program IN LISTS VANTRY_PROGRAMS)
        vantry_program_description(${program} description)
        if(arg_HTML)
            string(REPLACE "&" "&amp;" description "${description}")
            string(REPLACE "<" "&lt;" description "${description}")
            string(REPLACE ">" "&gt;" description "${description}")
        endif()
        string(REPLACE "@name@" "${program}" line "${template}")
        string(REPLACE "@description@" "${description}" line "${line}")
        if(lines)
            string(APPEND lines "\n")
        endif()
        string(APPEND lines "${line}")
    endforeach()
    set(${variable} "${lines}" PARENT_SCOPE)
endfunction()

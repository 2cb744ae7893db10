# Every program of the project is declared with one call:
#
#   kovrane_program(<target> SHIPS bin|sim|none DESCRIPTION <text> SOURCES <source>...)
#
# It sets the warnings, the static runtime and the version resource, puts the
# program where it ships (bin/ beside KOVRANE.dll, sim/ beside the stand-ins,
# or bin/ of the build tree only for SHIPS none) and, for bin and sim, adds the
# install rule that puts it into the package. The list of shipped programs is
# kept in the global property KOVRANE_SHIPPED_PROGRAMS, and each one's folder
# of the package in its target property KOVRANE_SHIPS; the package test reads
# both, so a program that ships is never missed.

function(kovrane_program target)
    cmake_parse_arguments(PARSE_ARGV 1 arg "" "SHIPS;DESCRIPTION" "SOURCES")
    if(NOT arg_SHIPS MATCHES "^(bin|sim|none)$")
        message(FATAL_ERROR "kovrane_program(${target}): SHIPS is bin, sim or none")
    endif()
    if(NOT arg_DESCRIPTION OR NOT arg_SOURCES)
        message(FATAL_ERROR "kovrane_program(${target}): DESCRIPTION and SOURCES are needed")
    endif()
    add_executable(${target} ${arg_SOURCES})
    kovrane_strict(${target})
    kovrane_static_runtime(${target})
    kovrane_version_resource(${target} DESCRIPTION "${arg_DESCRIPTION}" FILE_NAME ${target}.exe)
    if(arg_SHIPS STREQUAL "sim")
        set_target_properties(${target} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${KOVRANE_SIM_DIR})
    endif()
    if(NOT arg_SHIPS STREQUAL "none")
        install(PROGRAMS $<TARGET_FILE:${target}> DESTINATION ${arg_SHIPS})
        set_target_properties(${target} PROPERTIES KOVRANE_SHIPS ${arg_SHIPS})
        set_property(GLOBAL APPEND PROPERTY KOVRANE_SHIPPED_PROGRAMS ${target})
    endif()
endfunction()

# Windows version resources: the product (KOVRANE), the file version from the
# project's version and a description, in every DLL and program of the package.
#
#   kovrane_version_resource(<target> DESCRIPTION <text> FILE_NAME <file name>
#                            [STANDIN_OF <vendor file name>])
#
# STANDIN_OF marks a stand-in of a vendor library with the value
# "KovraneStandIn" (the vendor file's name), which the host console's doctor
# reads to tell a stand-in from the vendor's library.
enable_language(RC)

function(kovrane_version_resource target)
    cmake_parse_arguments(PARSE_ARGV 1 VERSION "" "DESCRIPTION;FILE_NAME;STANDIN_OF" "")
    if(NOT VERSION_DESCRIPTION OR NOT VERSION_FILE_NAME)
        message(FATAL_ERROR "kovrane_version_resource(${target}): DESCRIPTION and FILE_NAME are needed")
    endif()
    set(VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
    set(VERSION_DOTS "${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${PROJECT_VERSION_PATCH}.0")
    string(REGEX REPLACE "\\.[^.]*$" "" VERSION_INTERNAL_NAME ${VERSION_FILE_NAME})
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "EXECUTABLE")
        set(VERSION_FILE_TYPE VFT_APP)
    else()
        set(VERSION_FILE_TYPE VFT_DLL)
    endif()
    set(VERSION_EXTRA_VALUES "")
    if(VERSION_STANDIN_OF)
        set(VERSION_EXTRA_VALUES "            VALUE \"KovraneStandIn\", \"${VERSION_STANDIN_OF}\"")
    endif()
    set(rc_file ${CMAKE_BINARY_DIR}/version-resources/${target}.rc)
    configure_file(${PROJECT_SOURCE_DIR}/cmake/version.rc.in ${rc_file} @ONLY)
    target_sources(${target} PRIVATE ${rc_file})
endfunction()

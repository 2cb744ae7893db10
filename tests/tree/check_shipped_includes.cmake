# Proves that no source of a shipped program includes the harness or a test
# file: every .h and .cpp under the given folders is read, and an include of
# "harness/..." or "tests/..." fails the check with the file and line.
#   cmake -DROOT=<folder> "-DFOLDERS=product;field;toolkit;sim" -P check_shipped_includes.cmake

set(failures "")
set(checked 0)
foreach(folder IN LISTS FOLDERS)
    if(NOT IS_DIRECTORY ${ROOT}/${folder})
        list(APPEND failures "${folder}: no such folder")
        continue()
    endif()
    file(GLOB_RECURSE sources RELATIVE ${ROOT} ${ROOT}/${folder}/*.h ${ROOT}/${folder}/*.cpp)
    foreach(source IN LISTS sources)
        math(EXPR checked "${checked} + 1")
        file(STRINGS ${ROOT}/${source} includes REGEX "^[ \t]*#[ \t]*include[ \t]*[\"<](harness|tests)/")
        foreach(line IN LISTS includes)
            string(STRIP "${line}" line)
            list(APPEND failures "${source}: ${line}")
        endforeach()
    endforeach()
endforeach()

if(checked EQUAL 0)
    list(APPEND failures "no sources found under ${FOLDERS}")
endif()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "shipped sources that include the harness or a test file:\n  ${text}")
endif()
message(STATUS "${checked} shipped sources include neither the harness nor a test file")

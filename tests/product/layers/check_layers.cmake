# Proves that the layer views refuse an include that runs up a layer: for each
# layer, a header of the layer itself and of each layer below compiles through
# its view, and a header of each layer above does not.
#   cmake -DCOMPILER=... -DVIEWS=... -DSOURCE=... -DLAYERS=a;b;c -DWORK=... -P check_layers.cmake

file(MAKE_DIRECTORY ${WORK})
set(failures "")
list(LENGTH LAYERS count)
math(EXPR last "${count} - 1")

foreach(index RANGE ${last})
    list(GET LAYERS ${index} layer)
    foreach(other_index RANGE ${last})
        list(GET LAYERS ${other_index} other)
        file(GLOB headers RELATIVE ${SOURCE} ${SOURCE}/${other}/*.h)
        if(NOT headers)
            continue()
        endif()
        list(GET headers 0 header)
        set(probe ${WORK}/${layer}-includes-${other}.cpp)
        file(WRITE ${probe} "#include \"${header}\"\n")
        execute_process(COMMAND ${COMPILER} -std=c++20 -fsyntax-only -DWIN32_LEAN_AND_MEAN -DNOMINMAX
                                -I ${VIEWS}/${layer} ${probe}
                        RESULT_VARIABLE result OUTPUT_QUIET ERROR_QUIET)
        if(other_index LESS_EQUAL index AND NOT result EQUAL 0)
            list(APPEND failures "${layer} cannot include ${header}, which lies at or below it")
        elseif(other_index GREATER index AND result EQUAL 0)
            list(APPEND failures "${layer} can include ${header}, which lies above it")
        endif()
    endforeach()
endforeach()

if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "layer views:\n  ${text}")
endif()
message(STATUS "every layer sees itself and the layers below, and nothing above")

# Installs the built tree BUILD into a fresh folder PREFIX, as the package
# holds it: cmake -DBUILD=... -DPREFIX=... -P install_package.cmake
file(REMOVE_RECURSE ${PREFIX})
execute_process(COMMAND ${CMAKE_COMMAND} --install ${BUILD} --prefix ${PREFIX}
                RESULT_VARIABLE result OUTPUT_QUIET)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "cmake --install ${BUILD} failed (${result})")
endif()

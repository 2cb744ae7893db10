# Installation layout and the ZIP package (cmake --build --preset release --target package):
#   bin/   KOVRANE.dll, the host console kovrane-host.exe (with its doctor) and
#          the trace capture kovrane-trace.exe: what a Windows PC with a real CAN
#          interface needs
#   sim/   the simulation: simhub.dll, the stand-ins of the vendor libraries,
#          the simulated node kovrane-node.exe, the bus logger kovrane-buslog.exe,
#          the socketcand bridge kovrane-bridge.exe and the bus control kovrane-busctl.exe
#   docs/  the user's guides, the sample .reg files and the sample devices
#   README.md  the user's guide of the package (package/README.md), not the
#          developers' README
# Only the DLL and program files are installed, never import libraries. The
# programs' install rules come from kovrane_program (cmake/programs.cmake).

install(FILES $<TARGET_FILE:kovrane> DESTINATION bin)

install(FILES $<TARGET_FILE:simhub> DESTINATION sim)
foreach(standin standin_vcinpl standin_xat11reg standin_vci11un6)
    install(FILES $<TARGET_FILE:${standin}> DESTINATION sim)
endforeach()

install(FILES ${PROJECT_SOURCE_DIR}/package/README.md DESTINATION .)
# The user's guides and samples; the developer's documents stay in the source tree.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION docs
        PATTERN architecture.md EXCLUDE
        PATTERN benchmarks.md EXCLUDE
        PATTERN developing.md EXCLUDE
        PATTERN host-integration.md EXCLUDE)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_NAME KOVRANE)
set(CPACK_PACKAGE_VENDOR KOVRANE)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "CAN driver library KOVRANE.dll for 32-bit Windows, with its tools")
set(CPACK_PACKAGE_FILE_NAME KOVRANE-${PROJECT_VERSION}-win32)
set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY ON)
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR})
include(CPack)

# The package's binaries as a security review reads them, and its signing;
# included by tests/CMakeLists.txt after the package fixture (package_dir).
# Both run on the Linux side, on the installed package.

# A program built outside the project's rules (no kovrane_strict, no
# kovrane_static_runtime), for the hardening check to be red on.
add_executable(package_plain_program ${CMAKE_CURRENT_LIST_DIR}/fixtures/plain_program.cpp)
target_compile_options(package_plain_program PRIVATE -fno-stack-protector)
target_link_options(package_plain_program PRIVATE -static -s)
set_target_properties(package_plain_program PROPERTIES OUTPUT_NAME plain-program
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fixtures)

# A program built with the rules that overruns a buffer on purpose: the
# package test runs it to see the stack guard and the checked copies end it.
add_executable(package_overrun_program ${CMAKE_CURRENT_LIST_DIR}/fixtures/overrun_program.cpp)
kovrane_strict(package_overrun_program)
kovrane_static_runtime(package_overrun_program)
set_target_properties(package_overrun_program PROPERTIES OUTPUT_NAME overrun-program
                      RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/bin/fixtures)
add_dependencies(package_test package_overrun_program)
target_compile_definitions(package_test PRIVATE KOVRANE_OVERRUN_PROGRAM="overrun-program.exe")

# Every .exe and .dll of the package has every mitigation (the table of them
# is in the test's output).
add_test(NAME package.hardening
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/pe_hardening.py --table ${package_dir})
add_test(NAME package.hardening_check
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/pe_hardening_test.py
                 --package ${package_dir} --plain $<TARGET_FILE:package_plain_program>)
# Signing with a throwaway certificate; the package of this build is signed
# only when the build was given a certificate (cmake/signing.cmake).
if(KOVRANE_SIGN_PFX OR KOVRANE_SIGN_CERT)
    set(package_signed 1)
else()
    set(package_signed 0)
endif()
add_test(NAME package.signing
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/signing_test.py
                 --source ${PROJECT_SOURCE_DIR} --package ${package_dir} --package-signed ${package_signed})
set_tests_properties(package.hardening package.hardening_check package.signing PROPERTIES
                     FIXTURES_REQUIRED package TIMEOUT 180)

# The doctor's --json output parsed by Python's JSON reader (included from
# tests/CMakeLists.txt).
add_test(NAME field.doctor.json
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/doctor_json.py
                 --wine-run ${CMAKE_BINARY_DIR}/wine-run.sh
                 --host $<TARGET_FILE:kovrane-host>
                 --sim ${KOVRANE_SIM_DIR})
set_tests_properties(field.doctor.json PROPERTIES TIMEOUT 180)
# What it starts: cmake --build --preset release --target field_doctor_json_test
add_custom_target(field_doctor_json_test DEPENDS kovrane-host kovrane standins)

# The trace capture read back by python-can: a board-path session of the trace
# writer in another process, the log read back (included from
# tests/CMakeLists.txt). It takes the system's debugger-output buffer.
add_test(NAME field.trace.readback
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/trace_readback.py
                 --wine-run ${CMAKE_BINARY_DIR}/wine-run.sh
                 --trace $<TARGET_FILE:kovrane-trace>
                 --writer $<TARGET_FILE:tools_trace_writer>
                 --sim ${KOVRANE_SIM_DIR})
set_tests_properties(field.trace.readback PROPERTIES TIMEOUT 180 RESOURCE_LOCK debugger_output)
# What it starts: cmake --build --preset release --target field_trace_readback_test
add_custom_target(field_trace_readback_test DEPENDS kovrane-trace tools_trace_writer)

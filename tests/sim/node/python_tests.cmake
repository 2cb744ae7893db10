# The node's tests in Python, python-can on the other side of the bridge
# (included from tests/CMakeLists.txt; the node's C++ tests have their own list).

# A device's SDO server on the bus in every transfer mode.
add_test(NAME sim.node.sdo_bus
         COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/sdo_bus_test.py
                 --wine-run ${CMAKE_BINARY_DIR}/wine-run.sh
                 --sim-dir ${KOVRANE_SIM_DIR}
                 --eds ${PROJECT_SOURCE_DIR}/tests/eds/reader_device.eds)
set_tests_properties(sim.node.sdo_bus PROPERTIES TIMEOUT 300)

# Virtual devices from the sample EDS files: python-can through the bridge on
# one side, kovrane-node on the other; and the host console reading and
# writing them through KOVRANE.dll on both paths.
foreach(suite NmtTest HeartbeatTest PdoTest EmcyTest SensorTest ProgramTest HostTest)
    add_test(NAME sim.node.devices.${suite}
             COMMAND /usr/bin/python3 ${CMAKE_CURRENT_LIST_DIR}/virtual_device_test.py
                     --wine-run ${CMAKE_BINARY_DIR}/wine-run.sh
                     --sim-dir ${KOVRANE_SIM_DIR}
                     --host $<TARGET_FILE:kovrane-host>
                     --samples ${PROJECT_SOURCE_DIR}/docs/samples
                     -k ${suite})
    set_tests_properties(sim.node.devices.${suite} PROPERTIES TIMEOUT 300)
endforeach()

# What the Python tests start: cmake --build --preset release --target sim_node_python_test
add_custom_target(sim_node_python_test DEPENDS kovrane-bridge kovrane-node kovrane-host kovrane standins)

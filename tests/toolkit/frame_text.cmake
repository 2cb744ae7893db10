# The frame-text room: the candump and cansend forms, printed and parsed, and
# the bounded line they are printed into (included from tests/CMakeLists.txt).
kovrane_room_test(toolkit_frame_text_test PREFIX toolkit.
    SOURCES ${CMAKE_CURRENT_LIST_DIR}/frame_text_test.cpp
    LINKS kovrane_toolkit)

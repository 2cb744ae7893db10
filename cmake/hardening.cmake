# The exploit mitigations of every binary the project builds, as far as the
# mingw-w64 i686 toolchain (GCC 12, binutils 2.40, mingw-w64 10) can give them.
# kovrane_strict applies the compile half to everything of ours that compiles,
# kovrane_static_runtime the link half to every DLL and program, so no binary
# is built without them. tests/package/pe_hardening.py checks the result in
# every file of the package; docs/developing.md says what each flag gives and
# what this toolchain cannot give (control-flow guard, a load-configuration
# directory).

# Compile: stack cookies in every function with a local array or a local whose
# address is taken, and the checked forms of memcpy, strcpy, snprintf and
# their kin where the compiler knows the size of the destination. The
# mingw-w64 headers honour _FORTIFY_SOURCE only when optimising, so it is set
# for the optimised configurations alone.
function(kovrane_hardened_compile target)
    target_compile_options(${target} PRIVATE -fstack-protector-strong)
    target_compile_definitions(${target} PRIVATE
        $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:_FORTIFY_SOURCE=2>)
endfunction()

# Link: the stack guard is our own (cmake/stack_guard.cpp, seeded from
# RtlGenRandom, see there); libssp's checked copies come in with
# -fstack-protector-strong and, under -static, from its static archive, so no
# binary needs libssp-0.dll. The image may be loaded at any address
# (with its relocation table) and its data is never executable: binutils 2.40
# sets both by default, they are named here so that no change of toolchain
# drops them unseen. --no-seh marks the image as using no structured
# exception handlers: the 32-bit GCC code unwinds with DWARF tables, and no
# code of ours or of the static runtime puts a handler on the thread's
# exception chain (the crash and debugger-output guards use vectored handlers
# and the unhandled-exception filter, which the system calls from its own
# frames), so Windows may refuse any handler found in the image.
function(kovrane_hardened_link target)
    target_sources(${target} PRIVATE $<TARGET_OBJECTS:kovrane_stack_guard>)
    target_link_libraries(${target} PRIVATE advapi32)
    target_link_options(${target} PRIVATE -fstack-protector-strong
        -Wl,--dynamicbase -Wl,--nxcompat -Wl,--no-seh)
endfunction()

# The guard word, its seeding and the overrun ends (cmake/stack_guard.cpp),
# in place of libssp's guard object; compiled once, without the protector.
add_library(kovrane_stack_guard OBJECT ${CMAKE_CURRENT_LIST_DIR}/stack_guard.cpp)
target_compile_options(kovrane_stack_guard PRIVATE -Wall -Wextra -Werror -Wshadow -Wundef -fno-stack-protector)

# The product's layers, bottom to top, each a folder of product/:
#   interfaces  the vendor libraries' records and entry points
#   core        DriverState, the library slot, the frame trace
#   config      the Windows-registry configuration and the hardware-registry binding
#   backends    the channel-interface and the board-interface back-ends
#   driver      the exports (KOVRANE.dll)
# Each layer sees only itself and the layers below it: its include path is a
# view folder in the build tree that links those folders alone, so an include
# that runs up a layer does not build.

set(KOVRANE_LAYERS interfaces core config backends driver)
set(KOVRANE_LAYER_VIEWS ${CMAKE_BINARY_DIR}/layer-views)

# Creates the view of <layer> and gives its folder path in <out_var>.
function(kovrane_layer_view layer out_var)
    list(FIND KOVRANE_LAYERS ${layer} top)
    if(top LESS 0)
        message(FATAL_ERROR "unknown layer ${layer}")
    endif()
    set(view ${KOVRANE_LAYER_VIEWS}/${layer})
    file(REMOVE_RECURSE ${view})
    file(MAKE_DIRECTORY ${view})
    foreach(index RANGE ${top})
        list(GET KOVRANE_LAYERS ${index} below)
        file(CREATE_LINK ${PROJECT_SOURCE_DIR}/product/${below} ${view}/${below} SYMBOLIC)
    endforeach()
    set(${out_var} ${view} PARENT_SCOPE)
endfunction()

# The compile settings of every part of the product.
function(kovrane_product_settings target)
    target_compile_definitions(${target} PRIVATE WIN32_LEAN_AND_MEAN NOMINMAX)
    # The driver throws nothing: no exception runtime inside a DLL that hosts
    # load and free for months.
    target_compile_options(${target} PRIVATE -fno-exceptions -fno-rtti)
    kovrane_strict(${target})
endfunction()

# kovrane_layer(<layer> <source>...): the static library kovrane_<layer>,
# linked with the layer just below. Without sources, a header-only layer.
function(kovrane_layer layer)
    kovrane_layer_view(${layer} view)
    set(target kovrane_${layer})
    list(FIND KOVRANE_LAYERS ${layer} index)
    if(ARGN)
        add_library(${target} STATIC ${ARGN})
        target_include_directories(${target} PUBLIC ${view})
        kovrane_product_settings(${target})
        set(scope PUBLIC)
    else()
        add_library(${target} INTERFACE)
        target_include_directories(${target} INTERFACE ${view})
        set(scope INTERFACE)
    endif()
    if(index GREATER 0)
        math(EXPR below_index "${index} - 1")
        list(GET KOVRANE_LAYERS ${below_index} below)
        target_link_libraries(${target} ${scope} kovrane_${below})
    endif()
endfunction()

# A relative include ("../x.h") would step around the views.
foreach(layer IN LISTS KOVRANE_LAYERS)
    file(GLOB_RECURSE sources ${PROJECT_SOURCE_DIR}/product/${layer}/*.h ${PROJECT_SOURCE_DIR}/product/${layer}/*.cpp)
    foreach(source IN LISTS sources)
        file(STRINGS ${source} relative REGEX "^[ \t]*#[ \t]*include[ \t]*\"\\.\\.")
        if(relative)
            message(FATAL_ERROR "${source}: includes by a relative path; name the layer folder instead")
        endif()
    endforeach()
endforeach()

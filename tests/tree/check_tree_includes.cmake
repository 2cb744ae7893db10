# Proves that the includes of the whole tree run one way: no files form an
# include circle, and no include runs up, from a room to one that it may not
# include. A header and the source of the same name are one unit for the
# circles: x.cpp including y.h, and y.cpp including x.h, is a circle. Every
# .h and .cpp under ROOT is read; an include is followed when it names a file
# of the tree (beside the including file, from the top of the tree, or through
# the product's layer views as "core/...", "config/"...).
#   cmake -DROOT=<folder> -P check_tree_includes.cmake
#
# The rooms, each with the rooms it may include, comma-separated (a room
# always includes itself; "product" stands for all of its layers). A file
# belongs to the room of the longest folder that holds it; a room whose folder
# does not exist is left out. Files outside every room are read for circles
# only.
cmake_minimum_required(VERSION 3.25)

set(rooms
    product/interfaces  ""
    product/core        "product/interfaces"
    product/config      "product/core,product/interfaces"
    product/backends    "product/config,product/core,product/interfaces"
    product/driver      "product/backends,product/config,product/core,product/interfaces"
    toolkit             "product/interfaces"
    canopen             "toolkit"
    field/loader        "toolkit,product"
    field/doctor        "field/loader,toolkit,product"
    field/console       "field/doctor,field/loader,canopen,toolkit,product"
    field/trace         "toolkit,product"
    sim/hub             ""
    sim/frames          "sim/hub,toolkit"
    sim/attach          "sim/hub,toolkit"
    sim/standins        "sim/hub,sim/frames,toolkit,canopen"
    sim/node            "sim/hub,sim/frames,sim/attach,toolkit,canopen"
    sim/buslog          "sim/hub,sim/frames,sim/attach,toolkit,canopen"
    sim/bridge          "sim/hub,sim/frames,sim/attach,toolkit,canopen"
    sim/busctl          "sim/hub,sim/frames,sim/attach,toolkit,canopen"
    harness             "product,sim/hub,toolkit,field/loader"
    quality             "*"
    tests               "*"
)
set(layer_views interfaces core config backends driver) # "<layer>/..." names product/<layer>/...
# One include style: every include of a file of the tree names its path from
# the top ("sim/hub/bus.h"), or through a product layer's view ("core/...");
# one by the bare name of a file beside it fails.
# Folders whose files may form a circle among themselves; a circle there is
# listed but does not fail the check. None today: keep it so.
set(circles_tolerated_in "")

if(DEFINED ROOMS)
    set(rooms ${ROOMS}) # a probe's own table
endif()

# The rooms that exist, as folder -> allowed (variables allowed_<index>).
set(room_folders "")
list(LENGTH rooms room_entries)
math(EXPR last_entry "${room_entries} - 1")
foreach(index RANGE 0 ${last_entry} 2)
    list(GET rooms ${index} folder)
    math(EXPR next "${index} + 1")
    list(GET rooms ${next} allowed)
    if(IS_DIRECTORY ${ROOT}/${folder})
        list(APPEND room_folders ${folder})
        string(REPLACE "," ";" allowed_${folder} "${allowed}")
    endif()
endforeach()

function(room_of file out)
    set(best "")
    string(LENGTH "" best_length)
    foreach(folder IN LISTS room_folders)
        string(LENGTH "${folder}" length)
        string(SUBSTRING "${file}" 0 ${length} head)
        math(EXPR after "${length}")
        string(LENGTH "${file}" file_length)
        if(head STREQUAL folder AND file_length GREATER length AND length GREATER best_length)
            string(SUBSTRING "${file}" ${after} 1 slash)
            if(slash STREQUAL "/")
                set(best ${folder})
                set(best_length ${length})
            endif()
        endif()
    endforeach()
    set(${out} "${best}" PARENT_SCOPE)
endfunction()

# True when a room (or its folder's parent room, e.g. "product") is allowed.
function(arrow_allowed from to out)
    set(ok FALSE)
    if(from STREQUAL to)
        set(ok TRUE)
    endif()
    foreach(allowed IN LISTS allowed_${from})
        if(allowed STREQUAL "*" OR allowed STREQUAL to)
            set(ok TRUE)
        else()
            string(LENGTH "${allowed}/" length)
            string(SUBSTRING "${to}/" 0 ${length} head)
            if(head STREQUAL "${allowed}/")
                set(ok TRUE)
            endif()
        endif()
    endforeach()
    set(${out} ${ok} PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${ROOT} ${ROOT}/*.h ${ROOT}/*.cpp)
list(FILTER files EXCLUDE REGEX "^(build|\\.git)/")
set(units "")
set(upward "")
set(bare "")
set(edge_count 0)
foreach(file IN LISTS files)
    get_filename_component(folder ${file} DIRECTORY)
    string(REGEX REPLACE "\\.(h|cpp)$" "" unit ${file})
    list(APPEND units ${unit})
    file(STRINGS ${ROOT}/${file} lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"[^\"]+\"")
    foreach(line IN LISTS lines)
        string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*" "\\1" name "${line}")
        set(target "")
        string(REGEX MATCH "^[^/]+" first "${name}")
        if(EXISTS ${ROOT}/${name} AND NOT IS_DIRECTORY ${ROOT}/${name})
            set(target ${name})
        elseif(first IN_LIST layer_views AND EXISTS ${ROOT}/product/${name})
            set(target product/${name})
        elseif(folder AND EXISTS ${ROOT}/${folder}/${name} AND NOT IS_DIRECTORY ${ROOT}/${folder}/${name})
            set(target ${folder}/${name})
            list(APPEND bare "${file} includes \"${name}\": name it from the top, \"${folder}/${name}\"")
        endif()
        if(target)
            cmake_path(NORMAL_PATH target)
            string(REGEX REPLACE "\\.(h|cpp)$" "" target_unit ${target})
            if(NOT target_unit STREQUAL unit)
                list(APPEND deps_${unit} ${target_unit})
            endif()
            math(EXPR edge_count "${edge_count} + 1")
            room_of(${file} from)
            room_of(${target} to)
            if(from AND to)
                arrow_allowed(${from} ${to} ok)
                if(NOT ok)
                    list(APPEND upward "${file} (${from}) includes ${target} (${to})")
                endif()
            endif()
        endif()
    endforeach()
endforeach()
list(REMOVE_DUPLICATES units)

# Circles: files that include nothing still left are taken away until none
# is; every file left then includes another one left, so a walk from any of
# them comes back to a file it has passed: that is a circle. Its files are
# taken away in turn, and the rest looked at again.
macro(prune_acyclic)
    set(changed TRUE)
    while(changed)
        set(changed FALSE)
        set(still "")
        foreach(file IN LISTS left)
            set(keeps FALSE)
            foreach(dep IN LISTS deps_${file})
                if(dep IN_LIST left)
                    set(keeps TRUE)
                    break()
                endif()
            endforeach()
            if(keeps)
                list(APPEND still ${file})
            else()
                set(changed TRUE)
            endif()
        endforeach()
        set(left ${still})
    endwhile()
endmacro()

set(left ${units})
set(circles "")
prune_acyclic()
while(left)
    list(GET left 0 at)
    set(walk "")
    while(NOT at IN_LIST walk)
        list(APPEND walk ${at})
        foreach(dep IN LISTS deps_${at})
            if(dep IN_LIST left)
                set(at ${dep})
                break()
            endif()
        endforeach()
    endwhile()
    list(FIND walk ${at} start)
    list(SUBLIST walk ${start} -1 circle)
    list(REMOVE_ITEM left ${circle})
    list(APPEND circle ${at})
    list(JOIN circle " -> " text)
    list(APPEND circles "${text}")
    prune_acyclic()
endwhile()

set(failures "")
set(tolerated "")
foreach(circle IN LISTS circles)
    # Tolerated when every unit of the circle lies in one tolerated folder.
    string(REPLACE " -> " ";" circle_units "${circle}")
    set(inside FALSE)
    foreach(folder IN LISTS circles_tolerated_in)
        set(all_inside TRUE)
        foreach(unit IN LISTS circle_units)
            string(FIND "${unit}" "${folder}/" at)
            if(NOT at EQUAL 0)
                set(all_inside FALSE)
            endif()
        endforeach()
        if(all_inside)
            set(inside TRUE)
        endif()
    endforeach()
    if(inside)
        list(APPEND tolerated "${circle}")
    else()
        list(APPEND failures "include circle: ${circle}")
    endif()
endforeach()
foreach(arrow IN LISTS upward)
    list(APPEND failures "include that runs up: ${arrow}")
endforeach()
foreach(include IN LISTS bare)
    list(APPEND failures "include by a bare name: ${include}")
endforeach()
list(LENGTH files file_count)
if(file_count EQUAL 0)
    list(APPEND failures "no sources found under ${ROOT}")
endif()
if(failures)
    list(JOIN failures "\n  " text)
    message(FATAL_ERROR "the tree's includes:\n  ${text}")
endif()
foreach(circle IN LISTS tolerated)
    message(STATUS "include circle, tolerated for now: ${circle}")
endforeach()
list(JOIN room_folders ", " present)
message(STATUS "${file_count} files, ${edge_count} includes: no circle (but those tolerated), none runs up (rooms: ${present})")

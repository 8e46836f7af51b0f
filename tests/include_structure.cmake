# Checks the include structure of src/ (run as `cmake -DSOURCE_DIR=... -P`):
#
# - each layer includes only itself and the layers below it: math and platform
#   stand alone, mechanics and geometry build on them, the rigid-body engine
#   (dynamics) on geometry, and the faces (world, module, capi) on all of them;
# - the folders include one another without a cycle, save the pairs below
#   that are one concept seen from two sides: a body lists its colliders while
#   a collider set attaches to bodies, and the narrow phase wakes islands while
#   islands are built from the narrow phase's contact graph. Such a pair may
#   include each other, but no cycle through a third folder may pass through
#   it. A folder is dynamics/<folder> or geometry/<folder> with its subfolders
#   counted in, save that the queries are many concepts, so each
#   geometry/query/<folder> stands on its own and the files directly in
#   geometry/query form one more folder; any other folder of src/ (a face,
#   mechanics, math, platform) is one folder whole.
cmake_minimum_required(VERSION 3.20)

set(allowed_layers_math math)
set(allowed_layers_platform platform)
set(allowed_layers_mechanics mechanics math platform)
set(allowed_layers_geometry geometry math platform)
set(allowed_layers_dynamics dynamics geometry math platform)
set(mutual_folders_allowed "dynamics/body|dynamics/collider" "dynamics/island|dynamics/narrow_phase")

# The folder `path` (relative to src/) belongs to, or "" for a path outside
# src/'s folders.
function(include_folder path out)
  set(folder "")
  foreach(pattern IN ITEMS "^geometry/query/[^/]+/" "^(dynamics|geometry)/[^/]+/" "^[^/]+/")
    if(path MATCHES "${pattern}")
      string(REGEX REPLACE "/$" "" folder "${CMAKE_MATCH_0}")
      break()
    endif()
  endforeach()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

# The shortest include path from folder `from` to folder `to`, both ends
# listed, or "" when there is none. With `skip_direct`, the path may not be
# the one step from `from` to `to`. Reads `successors_<folder>`.
function(shortest_include_path from to skip_direct out)
  set(queue "${from}")
  set(reached "${from}")
  while(queue)
    list(POP_FRONT queue node)
    foreach(next IN LISTS successors_${node})
      if(next IN_LIST reached)
        continue()
      endif()
      if(skip_direct AND node STREQUAL from AND next STREQUAL to)
        continue()
      endif()
      list(APPEND reached "${next}")
      set(parent_${next} "${node}")
      if(next STREQUAL to)
        set(path "${to}")
        while(NOT next STREQUAL from)
          set(next "${parent_${next}}")
          list(PREPEND path "${next}")
        endwhile()
        set(${out} "${path}" PARENT_SCOPE)
        return()
      endif()
      list(APPEND queue "${next}")
    endforeach()
  endwhile()
  set(${out} "" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.cpp)
set(problems "")
set(edges "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  include_folder("${file}" from_folder)
  file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "^#include \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]+" included_layer "${included}")
    if(DEFINED allowed_layers_${layer} AND NOT included STREQUAL "${included_layer}")
      if(NOT included_layer IN_LIST allowed_layers_${layer})
        list(APPEND problems "${file} includes ${included}: ${layer} may not include ${included_layer}")
      endif()
    endif()
    include_folder("${included}" to_folder)
    if(from_folder AND to_folder AND NOT from_folder STREQUAL to_folder)
      list(APPEND edges "${from_folder}>${to_folder}")
      string(MAKE_C_IDENTIFIER "example_${from_folder}>${to_folder}" example)
      set(${example} "${file} includes ${included}")
    endif()
  endforeach()
endforeach()

list(REMOVE_DUPLICATES edges)
foreach(edge IN LISTS edges)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  list(APPEND successors_${a} "${b}")
endforeach()

# Every edge closed into the shortest cycle through it, each cycle reported
# once, from its first folder in name order. An allowed pair's edge only
# closes through another folder.
set(cycles "")
foreach(edge IN LISTS edges)
  string(REPLACE ">" ";" ends "${edge}")
  list(GET ends 0 a)
  list(GET ends 1 b)
  set(allowed_pair FALSE)
  if("${a}|${b}" IN_LIST mutual_folders_allowed OR "${b}|${a}" IN_LIST mutual_folders_allowed)
    set(allowed_pair TRUE)
  endif()
  shortest_include_path("${b}" "${a}" ${allowed_pair} way_back)
  if(way_back STREQUAL "")
    continue()
  endif()
  # a, b, ..., the folder before a.
  list(POP_BACK way_back)
  set(cycle "${a}" ${way_back})
  set(by_name ${cycle})
  list(SORT by_name)
  list(GET by_name 0 first)
  list(FIND cycle "${first}" at)
  list(SUBLIST cycle ${at} -1 rotated)
  list(SUBLIST cycle 0 ${at} head)
  list(APPEND rotated ${head})
  list(JOIN rotated " > " key)
  if(key IN_LIST cycles)
    continue()
  endif()
  list(APPEND cycles "${key}")
  list(APPEND rotated "${first}")
  list(LENGTH rotated count)
  math(EXPR last "${count} - 2")
  set(examples "")
  foreach(i RANGE ${last})
    math(EXPR j "${i} + 1")
    list(GET rotated ${i} from)
    list(GET rotated ${j} to)
    string(MAKE_C_IDENTIFIER "example_${from}>${to}" example)
    list(APPEND examples "${${example}}")
  endforeach()
  list(JOIN examples "\n    " examples)
  list(APPEND problems "include cycle ${key} > ${first}:\n    ${examples}")
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Include structure broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "Include structure holds over ${count} files.")

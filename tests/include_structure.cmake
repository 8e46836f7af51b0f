# Checks the include structure of src/ (run as `cmake -DSOURCE_DIR=... -P`):
#
# - each layer includes only itself and the layers below it: math and platform
#   stand alone, mechanics and geometry build on them, the rigid-body engine
#   (dynamics) on geometry, and the faces (world, module, capi) on all of them;
# - no two folders of the engine include each other, except the pairs below
#   that are one concept seen from two sides: a body lists its colliders while
#   a collider set attaches to bodies, and the narrow phase wakes islands while
#   islands are built from the narrow phase's contact graph. A folder is
#   dynamics/<folder> or geometry/<folder> with its subfolders counted in, save
#   that the queries are many concepts, so each geometry/query/<folder> stands
#   on its own and the files directly in geometry/query form one more folder.
cmake_minimum_required(VERSION 3.20)

set(allowed_layers_math math)
set(allowed_layers_platform platform)
set(allowed_layers_mechanics mechanics math platform)
set(allowed_layers_geometry geometry math platform)
set(allowed_layers_dynamics dynamics geometry math platform)
set(mutual_folders_allowed "dynamics/body|dynamics/collider" "dynamics/island|dynamics/narrow_phase")

# The engine folder `path` (relative to src/) belongs to, or "" outside the engine.
function(engine_folder path out)
  set(folder "")
  foreach(pattern IN ITEMS "^geometry/query/[^/]+/" "^(dynamics|geometry)/[^/]+/")
    if(path MATCHES "${pattern}")
      string(REGEX REPLACE "/$" "" folder "${CMAKE_MATCH_0}")
      break()
    endif()
  endforeach()
  set(${out} "${folder}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE files RELATIVE ${SOURCE_DIR}/src ${SOURCE_DIR}/src/*.hpp ${SOURCE_DIR}/src/*.cpp)
set(problems "")
set(edges "")
foreach(file IN LISTS files)
  string(REGEX MATCH "^[^/]+" layer "${file}")
  engine_folder("${file}" from_folder)
  file(STRINGS ${SOURCE_DIR}/src/${file} lines REGEX "^#include \"")
  foreach(line IN LISTS lines)
    string(REGEX REPLACE "^#include \"([^\"]+)\".*$" "\\1" included "${line}")
    string(REGEX MATCH "^[^/]+" included_layer "${included}")
    if(DEFINED allowed_layers_${layer} AND NOT included STREQUAL "${included_layer}")
      if(NOT included_layer IN_LIST allowed_layers_${layer})
        list(APPEND problems "${file} includes ${included}: ${layer} may not include ${included_layer}")
      endif()
    endif()
    engine_folder("${included}" to_folder)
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
  if(a STRGREATER b OR NOT "${b}>${a}" IN_LIST edges)
    continue()
  endif()
  if("${a}|${b}" IN_LIST mutual_folders_allowed)
    continue()
  endif()
  string(MAKE_C_IDENTIFIER "example_${a}>${b}" forward)
  string(MAKE_C_IDENTIFIER "example_${b}>${a}" backward)
  list(APPEND problems "${a} and ${b} include each other: ${${forward}}, and ${${backward}}")
endforeach()

if(problems)
  list(JOIN problems "\n  " text)
  message(FATAL_ERROR "Include structure broken:\n  ${text}")
endif()
list(LENGTH files count)
message(STATUS "Include structure holds over ${count} files.")

# Runs the include check (`CHECK`, tests/include_structure.cmake) over small
# trees of its own under `WORK_DIR`, one a case, and compares what it says
# (run as `cmake -DCHECK=... -DWORK_DIR=... -P`).
cmake_minimum_required(VERSION 3.20)

set(failures "")

# Case `name`: a tree of one header per file named in the "file>included"
# pairs of ARGN (paths below src/), each including what its pairs name. The
# check must hold when `expected` is "holds", else fail with `expected` in its
# output, word for word.
function(check_case name expected)
  string(MAKE_C_IDENTIFIER "${name}" dir)
  set(root "${WORK_DIR}/${dir}")
  file(REMOVE_RECURSE "${root}")
  foreach(pair IN LISTS ARGN)
    string(REPLACE ">" ";" ends "${pair}")
    list(GET ends 0 file)
    list(GET ends 1 included)
    file(APPEND "${root}/src/${file}" "#include \"${included}\"\n")
  endforeach()
  execute_process(COMMAND "${CMAKE_COMMAND}" -DSOURCE_DIR=${root} -P "${CHECK}"
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(APPEND out "${err}")
  if(expected STREQUAL "holds")
    if(NOT status EQUAL 0)
      list(APPEND failures "${name}: expected to hold, got\n${out}")
    endif()
  elseif(status EQUAL 0)
    list(APPEND failures "${name}: expected to fail with \"${expected}\", held")
  else()
    # The message arrives wrapped and indented: compared word for word.
    string(REGEX REPLACE "[ \n]+" " " flat "${out}")
    string(FIND "${flat}" "${expected}" found)
    if(found EQUAL -1)
      list(APPEND failures "${name}: expected \"${expected}\" in\n${out}")
    endif()
  endif()
  set(failures "${failures}" PARENT_SCOPE)
endfunction()

check_case("folders in a chain" holds
           "dynamics/solver/a.hpp>dynamics/joint/b.hpp" "dynamics/joint/b.hpp>dynamics/body/c.hpp"
           "dynamics/body/c.hpp>geometry/shape/d.hpp" "world/w.cpp>dynamics/solver/a.hpp")
check_case("a folder's subfolders counted in" holds
           "dynamics/solver/a.hpp>dynamics/solver/joint/b.hpp" "dynamics/solver/joint/b.hpp>dynamics/solver/c.hpp")
check_case("a pair allowed to include each other" holds
           "dynamics/body/a.hpp>dynamics/collider/b.hpp" "dynamics/collider/b.hpp>dynamics/body/c.hpp")
check_case("a layer including one above it" "geometry/shape/a.hpp includes dynamics/body/b.hpp: geometry may not include dynamics"
           "geometry/shape/a.hpp>dynamics/body/b.hpp")
check_case("two folders including each other"
           "include cycle dynamics/ccd > dynamics/solver > dynamics/ccd: dynamics/ccd/a.hpp includes dynamics/solver/b.hpp dynamics/solver/b.hpp includes dynamics/ccd/c.hpp"
           "dynamics/ccd/a.hpp>dynamics/solver/b.hpp" "dynamics/solver/b.hpp>dynamics/ccd/c.hpp")
check_case("three folders in a cycle, named in include order"
           "include cycle dynamics/body > dynamics/solver > dynamics/joint > dynamics/body: dynamics/body/a.hpp includes dynamics/solver/b.hpp dynamics/solver/b.hpp includes dynamics/joint/c.hpp dynamics/joint/c.hpp includes dynamics/body/d.hpp"
           "dynamics/body/a.hpp>dynamics/solver/b.hpp" "dynamics/solver/b.hpp>dynamics/joint/c.hpp"
           "dynamics/joint/c.hpp>dynamics/body/d.hpp")
# The cycle closes over one of the allowed pair's includes: a check that
# passed over the pair's includes would miss it.
check_case("a cycle through an allowed pair and a third folder"
           "include cycle dynamics/body > dynamics/data > dynamics/collider > dynamics/body: dynamics/body/a.hpp includes dynamics/data/d.hpp dynamics/data/d.hpp includes dynamics/collider/c.hpp dynamics/collider/c.hpp includes dynamics/body/b.hpp"
           "dynamics/body/a.hpp>dynamics/collider/c.hpp" "dynamics/collider/c.hpp>dynamics/body/b.hpp"
           "dynamics/body/a.hpp>dynamics/data/d.hpp" "dynamics/data/d.hpp>dynamics/collider/c.hpp")
check_case("query folders standing on their own"
           "include cycle geometry/query/epa > geometry/query/gjk > geometry/query/epa: geometry/query/epa/a.hpp includes geometry/query/gjk/b.hpp geometry/query/gjk/b.hpp includes geometry/query/epa/c.hpp"
           "geometry/query/epa/a.hpp>geometry/query/gjk/b.hpp" "geometry/query/gjk/b.hpp>geometry/query/epa/c.hpp")
check_case("faces in a cycle"
           "include cycle capi > world > capi: capi/a.cpp includes world/b.hpp world/b.hpp includes capi/c.hpp"
           "capi/a.cpp>world/b.hpp" "world/b.hpp>capi/c.hpp")

file(REMOVE_RECURSE "${WORK_DIR}")
if(failures)
  list(JOIN failures "\n" text)
  message(FATAL_ERROR "${text}")
endif()
message(STATUS "The include check answers every case.")

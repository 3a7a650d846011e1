# One static library per source folder. Portable files are globbed; platform
# twins (x_win32.cpp / x_posix.cpp) are taken only for the current target.
#
# Layers: a library sees only the folders of the libraries it names in DEPS
# (and theirs, since their headers include them), through an include view of
# links made for it in the build folder. An include against the direction
# (say, coders including "engine/...") finds no such file and fails to build.

# Makes the include view of target: links to its own folder and to every
# folder its project dependencies see. Their libraries link PRIVATE.
function(dova_layer target folder)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  set(folders ${folder})
  foreach(dep ${ARG_DEPS})
    if(TARGET ${dep})
      get_target_property(dep_folders ${dep} DOVA_FOLDERS)
      if(dep_folders)
        list(APPEND folders ${dep_folders})
      endif()
    endif()
  endforeach()
  list(REMOVE_DUPLICATES folders)
  set_property(TARGET ${target} PROPERTY DOVA_FOLDERS "${folders}")
  set(view ${CMAKE_BINARY_DIR}/include_views/${target})
  file(REMOVE_RECURSE ${view})
  file(MAKE_DIRECTORY ${view})
  foreach(f ${folders})
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/${f} ${view}/${f} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${view})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} Threads::Threads)
endfunction()

function(dova_library name)
  cmake_parse_arguments(ARG "" "DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.c)
  list(FILTER sources EXCLUDE REGEX "${DOVA_OTHER_SUFFIX}\\.cpp$")
  if(NOT sources)
    set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_empty.cpp)
    file(WRITE ${stub} "// ${name} has no sources yet\n")
    set(sources ${stub})
  endif()
  add_library(${name} STATIC ${sources})
  # A library in a subfolder (paq/dormant) belongs to its top folder's layer.
  file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${ARG_DIR})
  string(REGEX REPLACE "/.*" "" folder "${folder}")
  dova_layer(${name} ${folder} DEPS ${ARG_DEPS})
endfunction()

# One test binary per folder of tests/, linked with the libraries it tests,
# run by ctest as SHARDS gtest shards (8 unless given).
function(dova_test_folder folder)
  cmake_parse_arguments(ARG "" "SHARDS" "DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/${folder}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "${DOVA_OTHER_SUFFIX}\\.cpp$")
  list(FILTER sources EXCLUDE REGEX "_tool\\.cpp$|_fuzz\\.cpp$")
  if(NOT sources)
    return()
  endif()
  set(target test_${folder})
  add_executable(${target} ${sources})
  target_link_libraries(${target} PRIVATE ${ARG_DEPS} dova_testsupport dova_test_main)
  # Each binary runs as several gtest shards so ctest -j spreads the slow
  # ones (sanitizers, wine) over the cores.
  set(shards 8)
  if(ARG_SHARDS)
    set(shards ${ARG_SHARDS})
  endif()
  set_property(TARGET ${target} PROPERTY DOVA_SHARDS ${shards})
  math(EXPR last "${shards} - 1")
  foreach(i RANGE 0 ${last})
    add_test(NAME ${target}/${i} COMMAND ${target})
    set_tests_properties(${target}/${i} PROPERTIES
      ENVIRONMENT "DOVA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;GTEST_TOTAL_SHARDS=${shards};GTEST_SHARD_INDEX=${i}"
      TIMEOUT 900)
  endforeach()
endfunction()

# A test that holds much memory. A build's own ctest run counts it as
# PROCESSORS processors, which keeps a run on every core to a few of them at
# once. The pool of scripts/test-all.sh (cmake/test-pool.cmake) shares out
# the machine's memory instead: there the test takes GIB gibibytes of it and
# THREADS processors, what it runs on.
function(dova_memory_test test)
  cmake_parse_arguments(ARG "" "PROCESSORS;THREADS;GIB" "" ${ARGN})
  set_tests_properties(${test} PROPERTIES PROCESSORS ${ARG_PROCESSORS}
    RESOURCE_GROUPS "memory:${ARG_GIB}" DOVA_POOL_PROCESSORS ${ARG_THREADS})
endfunction()

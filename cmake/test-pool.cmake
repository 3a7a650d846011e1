# Writes one ctest folder that builds several configured builds and runs all
# their tests in one pool, so that ctest keeps every core busy across them:
# a build runs beside the tests of the builds already done, the slowest tests
# start first (by the cost data), and the builds' tails overlap.
#   cmake -DSOURCE=<project> -DBUILDS=<name:processors;...> -DPOOL=<folder>
#         [-DSEED_COSTS=<file>] -P test-pool.cmake
# Each build <name>, configured in <project>/build/<name>, becomes a step
# <name>/build that runs ninja on the given number of processors, and each of
# its tests becomes <name>/<test>, as the build defines it, needing that
# step. The Windows build's tests also need windows/wineprefix, which makes
# the shared wine prefix before any of them starts. Tests of the sanitizer
# build (asan) run with the leak check on unless they set ASAN_OPTIONS.
# SEED_COSTS, a ctest cost file, becomes the pool's cost data while the pool
# has none of its own, so that a first run too starts the slowest first.
# Run the pool with --resource-spec-file <folder>/resources.json, which
# shares out the machine's memory among the tests that claim much of it.
#
# The tests are read from the builds' CTestTestfile.cmake files, which name
# the programs whether or not they are built yet (ctest's own listing leaves
# out a test whose program is missing).
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE BUILDS POOL)
  if(NOT DEFINED ${var})
    message(FATAL_ERROR "test-pool.cmake: ${var} is not set")
  endif()
endforeach()

# Properties whose values name tests, fixtures or locks of the same build.
set(scoped_properties DEPENDS FIXTURES_SETUP FIXTURES_CLEANUP FIXTURES_REQUIRED RESOURCE_LOCK)

function(quoted out value)
  # A bracket argument keeps the value whole, semicolons and quotes included.
  set(${out} "[==[${value}]==]" PARENT_SCOPE)
endfunction()

function(emit line)
  set_property(GLOBAL APPEND_STRING PROPERTY pool_text "${line}\n")
endfunction()

# The commands of a CTestTestfile.cmake, run with the variables build,
# current_dir (the folder of the file, the tests' default working folder),
# required (the fixtures every test of the build needs) and defaults (the
# build's environment). ctest adds to a test's ENVIRONMENT and fixtures on
# each setting, and the last setting of a variable wins, so the test's own
# settings, which follow, keep their meaning.
function(subdirs)
  set(parent "${current_dir}")
  foreach(sub ${ARGV})
    set(current_dir "${parent}/${sub}")
    if(EXISTS "${current_dir}/CTestTestfile.cmake")
      include("${current_dir}/CTestTestfile.cmake")
    endif()
  endforeach()
endfunction()

function(add_test name)
  set_property(GLOBAL APPEND PROPERTY pool_names "${build}/${name}")
  quoted(test "${build}/${name}")
  set(line "add_test(${test}")
  math(EXPR last "${ARGC} - 1")
  foreach(i RANGE 1 ${last})
    quoted(arg "${ARGV${i}}")
    string(APPEND line " ${arg}")
  endforeach()
  emit("${line})")
  quoted(dir "${current_dir}")
  quoted(fixtures "${required}")
  set(line "set_tests_properties(${test} PROPERTIES WORKING_DIRECTORY ${dir} FIXTURES_REQUIRED ${fixtures}")
  if(defaults)
    quoted(environment "${defaults}")
    string(APPEND line " ENVIRONMENT ${environment}")
  endif()
  emit("${line})")
endfunction()

function(set_tests_properties)
  set(names "")
  set(i 0)
  while(i LESS ARGC AND NOT ARGV${i} STREQUAL "PROPERTIES")
    list(APPEND names "${build}/${ARGV${i}}")
    math(EXPR i "${i} + 1")
  endwhile()
  set(properties "")
  set(pool_processors "")
  math(EXPR i "${i} + 1")
  while(i LESS ARGC)
    set(pname "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    set(value "${ARGV${i}}")
    math(EXPR i "${i} + 1")
    if(pname MATCHES "^_")
      continue()  # ctest's own bookkeeping (backtraces)
    elseif(pname STREQUAL "DOVA_POOL_PROCESSORS")
      set(pool_processors " PROCESSORS ${value}")
      continue()
    endif()
    if(pname IN_LIST scoped_properties)
      list(TRANSFORM value PREPEND "${build}/")
    endif()
    quoted(value "${value}")
    string(APPEND properties " ${pname} ${value}")
  endwhile()
  foreach(name ${names})
    quoted(test "${name}")
    emit("set_tests_properties(${test} PROPERTIES${properties}${pool_processors})")
  endforeach()
endfunction()

set_property(GLOBAL PROPERTY pool_text "# Made by cmake/test-pool.cmake from the builds ${BUILDS}.\n")
set_property(GLOBAL PROPERTY pool_names "")
foreach(entry ${BUILDS})
  string(REPLACE ":" ";" entry "${entry}")
  list(GET entry 0 build)
  list(GET entry 1 processors)
  set(dir "${SOURCE}/build/${build}")
  if(NOT EXISTS "${dir}/CTestTestfile.cmake")
    message(FATAL_ERROR "test-pool.cmake: ${dir} is not configured with its tests")
  endif()

  # The build step; no time limit: it takes what it takes.
  quoted(step "${build}/build")
  quoted(dir_q "${dir}")
  emit("add_test(${step} [==[${CMAKE_COMMAND}]==] --build ${dir_q} -j ${processors})")
  emit("set_tests_properties(${step} PROPERTIES PROCESSORS ${processors} TIMEOUT 0 FIXTURES_SETUP ${step})")
  set(required "${build}/build")
  if(build STREQUAL "windows")
    # Wine makes a missing prefix on first use; made here once, before tests
    # start side by side in it. Its own run needs nothing of the build.
    quoted(prefix "${build}/wineprefix")
    emit("add_test(${prefix} sh -c [==[sh '${SOURCE}/cmake/wine-run.sh' cmd /c exit 0 >/dev/null 2>&1 || true]==])")
    emit("set_tests_properties(${prefix} PROPERTIES FIXTURES_SETUP ${prefix})")
    list(APPEND required "${build}/wineprefix")
  endif()
  set(defaults "")
  if(build STREQUAL "asan")
    set(defaults "ASAN_OPTIONS=detect_leaks=1")
  endif()

  get_property(before GLOBAL PROPERTY pool_names)
  list(LENGTH before before)
  set(current_dir "${dir}")
  include("${dir}/CTestTestfile.cmake")
  get_property(after GLOBAL PROPERTY pool_names)
  list(LENGTH after after)
  if(after EQUAL before)
    message(FATAL_ERROR "test-pool.cmake: ${dir} has no tests")
  endif()
endforeach()

get_property(text GLOBAL PROPERTY pool_text)
file(MAKE_DIRECTORY "${POOL}")
file(WRITE "${POOL}/CTestTestfile.cmake" "${text}")
# The memory the tests of dova_memory_test (cmake/DovaLibrary.cmake) share,
# in gibibytes: three eighths of the machine's (on 24 GiB, eight test_paq
# shards at once, as a build's own run on 32 processors allows), the rest
# left to the other tests, whose PAQ worker children take their share by the
# memory they find free.
file(STRINGS /proc/meminfo total REGEX "^MemTotal:")
string(REGEX REPLACE "[^0-9]" "" total "${total}")
math(EXPR memory "${total} * 3 / 8 / 1048576")
if(memory LESS 2)
  set(memory 2)
endif()
file(WRITE "${POOL}/resources.json"
  "{\"version\": {\"major\": 1, \"minor\": 0}, \"local\": [{\"memory\": [{\"id\": \"0\", \"slots\": ${memory}}]}]}\n")

set(costs "${POOL}/Testing/Temporary/CTestCostData.txt")
if(SEED_COSTS AND EXISTS "${SEED_COSTS}" AND NOT EXISTS "${costs}")
  file(MAKE_DIRECTORY "${POOL}/Testing/Temporary")
  file(COPY_FILE "${SEED_COSTS}" "${costs}")
endif()

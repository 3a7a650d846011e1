# Third-party code is never kept in the tree: GoogleTest comes from Debian's
# googletest package, zlib from zlib1g-dev on Linux, and the LZMA SDK (both
# targets) and zlib (Windows) are built from Debian's source packages, fetched
# once into DOVA_DEPS_DIR.
set(DOVA_DEPS_DIR "${CMAKE_BINARY_DIR}/deps" CACHE PATH "Where fetched Debian source packages are kept")

# Fetches the pinned version of a Debian source package into dir once, and
# says which version the build uses; a folder that holds another version (the
# first line of its debian/changelog) stops the configure.
function(dova_fetch_source pkg pin dir)
  if(NOT EXISTS "${dir}/.fetched")
    message(STATUS "Fetching Debian source package ${pkg} ${pin}")
    execute_process(
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/fetch-debian-source.sh ${pkg} "${pin}" ${dir}
      RESULT_VARIABLE rc)
    if(NOT rc EQUAL 0)
      message(FATAL_ERROR "Could not fetch the Debian source package ${pkg} ${pin} (the line above says why)")
    endif()
  endif()
  file(STRINGS "${dir}/debian/changelog" first LIMIT_COUNT 1)
  string(REGEX MATCH "^[^ ]+ \\(([^)]+)\\)" matched "${first}")
  set(version "${CMAKE_MATCH_1}")
  if(NOT version STREQUAL pin)
    message(FATAL_ERROR "${dir} holds ${pkg} ${version}, but the build pins ${pin}: remove that folder to fetch the pinned version")
  endif()
  message(STATUS "Using Debian source package ${pkg} ${version} from ${dir}")
endfunction()

# LZMA SDK: the C sources of Debian's 7zip source package.
set(DOVA_LZMA_SRC "${DOVA_DEPS_DIR}/7zip")
dova_fetch_source(7zip "22.01+really26.02+dfsg-0+deb12u1" ${DOVA_LZMA_SRC})
set(lzma_files 7zStream.c Alloc.c CpuArch.c LzFind.c LzFindMt.c LzFindOpt.c LzmaEnc.c LzmaDec.c
  Lzma2Enc.c Lzma2Dec.c MtCoder.c MtDec.c Threads.c)
list(TRANSFORM lzma_files PREPEND "${DOVA_LZMA_SRC}/C/")
add_library(lzma_sdk STATIC ${lzma_files})
target_include_directories(lzma_sdk SYSTEM PUBLIC "${DOVA_LZMA_SRC}/C")
# The SDK stores through unaligned pointers and shifts negative values on
# purpose; the undefined-behaviour checks are for our code.
target_compile_options(lzma_sdk PRIVATE -w -O2 -fno-sanitize=undefined)
target_link_libraries(lzma_sdk PUBLIC Threads::Threads)

# zlib
if(WIN32)
  set(DOVA_ZLIB_SRC "${DOVA_DEPS_DIR}/zlib")
  dova_fetch_source(zlib "1:1.2.13.dfsg-1" ${DOVA_ZLIB_SRC})
  set(zlib_files adler32.c compress.c crc32.c deflate.c gzclose.c gzlib.c gzread.c
    gzwrite.c infback.c inffast.c inflate.c inftrees.c trees.c uncompr.c zutil.c)
  list(TRANSFORM zlib_files PREPEND "${DOVA_ZLIB_SRC}/")
  add_library(zlib_static STATIC ${zlib_files})
  target_include_directories(zlib_static SYSTEM PUBLIC "${DOVA_ZLIB_SRC}")
  target_compile_options(zlib_static PRIVATE -w -O2)
  add_library(ZLIB::ZLIB ALIAS zlib_static)
else()
  find_package(ZLIB REQUIRED)
endif()

# GoogleTest from the sources Debian installs, so both targets use the same.
if(DOVA_TESTS)
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  set(gtest_disable_pthreads OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL SYSTEM)
  # Third-party code: its warnings are not ours to fix.
  target_compile_options(gtest PRIVATE -w)
  target_compile_options(gtest_main PRIVATE -w)
  if(NOT TARGET GTest::gtest_main)
    add_library(GTest::gtest ALIAS gtest)
    add_library(GTest::gtest_main ALIAS gtest_main)
  endif()
endif()

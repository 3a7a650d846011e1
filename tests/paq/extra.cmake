# The coder's decode fuzz entry replayed over its seeds. On Linux it is built
# from the coder's sources with AddressSanitizer and UBSan, whatever the
# build's own flags.
if(WIN32)
  add_executable(paq_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/paq_test_data.cpp)
  target_include_directories(paq_decode_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(paq_decode_fuzz PRIVATE paq util)
  target_include_directories(paq_decode_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
else()
  file(GLOB paq_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/paq/*.cpp ${PROJECT_SOURCE_DIR}/paq/core/*.cpp ${PROJECT_SOURCE_DIR}/paq/dormant/*.cpp)
  # Platform twins: only the POSIX side belongs in this Linux-only target.
  list(FILTER paq_fuzz_sources EXCLUDE REGEX "_win32\\.cpp$")
  add_executable(paq_decode_fuzz ${CMAKE_CURRENT_LIST_DIR}/decode_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/paq_test_data.cpp ${paq_fuzz_sources})
  target_include_directories(paq_decode_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(paq_decode_fuzz PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
  target_link_options(paq_decode_fuzz PRIVATE -fsanitize=address,undefined)
  target_link_libraries(paq_decode_fuzz PRIVATE util Threads::Threads)
endif()
# The sanitizer build's replay would be the same run as the plain Linux
# build's, and it is the slowest test: it is replayed there only, and the
# sanitizer build makes the program only when asked to.
if(DOVA_SANITIZE AND NOT WIN32)
  set_target_properties(paq_decode_fuzz PROPERTIES EXCLUDE_FROM_ALL ON)
endif()
if(WIN32 OR NOT DOVA_SANITIZE)
  add_test(NAME paq_decode_fuzz COMMAND paq_decode_fuzz)
  # A coder holds hundreds of MiB: the fuzz replay runs beside at most a few
  # other coder tests (see the shard properties below).
  set_tests_properties(paq_decode_fuzz PROPERTIES TIMEOUT 900
    ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=4096:hard_rss_limit_mb=6144:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  dova_memory_test(paq_decode_fuzz PROCESSORS 4 THREADS 3 GIB 2)
endif()

# Every test_paq shard builds coders of up to about 700 MiB each: counting
# each as four processors keeps a -j32 run to eight at a time and a -j8 run
# to two. Most of its tests run one coder at a time, and most shards stay
# under 1 GiB.
if(TARGET test_paq)
  get_target_property(shards test_paq DOVA_SHARDS)
  math(EXPR last "${shards} - 1")
  foreach(i RANGE 0 ${last})
    dova_memory_test(test_paq/${i} PROCESSORS 4 THREADS 1 GIB 1)
  endforeach()
endif()

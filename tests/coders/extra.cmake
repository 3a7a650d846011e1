# The PaqBlock fuzz entry replayed over its seed corpus. On Linux it is built
# from the coders' sources with AddressSanitizer and UBSan, whatever the
# build's own flags; ASan's allocator caps memory.
set(paq_fuzz_support ${CMAKE_CURRENT_LIST_DIR}/paq_block_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/paq_test_blocks.cpp)
if(WIN32)
  add_executable(paq_block_fuzz ${paq_fuzz_support})
  target_link_libraries(paq_block_fuzz PRIVATE coders)
else()
  file(GLOB paq_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/coders/*.cpp ${PROJECT_SOURCE_DIR}/paq/paq_segment.cpp)
  list(FILTER paq_fuzz_sources EXCLUDE REGEX "${DOVA_OTHER_SUFFIX}\\.cpp$")
  add_executable(paq_block_fuzz ${paq_fuzz_support} ${paq_fuzz_sources})
  target_include_directories(paq_block_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(paq_block_fuzz PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
  target_link_options(paq_block_fuzz PRIVATE -fsanitize=address,undefined)
  target_link_libraries(paq_block_fuzz PRIVATE splitters util lzma_sdk Threads::Threads)
endif()
target_include_directories(paq_block_fuzz PRIVATE ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME paq_block_fuzz COMMAND paq_block_fuzz --rounds 300)
set_tests_properties(paq_block_fuzz PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=2048:hard_rss_limit_mb=3072:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

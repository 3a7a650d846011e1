# The image block fuzz entry replayed over its seed corpus. On Linux it is
# built from the coders' sources with AddressSanitizer and UBSan, whatever the
# build's own flags; ASan's allocator caps memory.
set(img_fuzz_support ${CMAKE_CURRENT_LIST_DIR}/img_block_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/img_test_images.cpp)
if(WIN32)
  add_executable(img_block_fuzz ${img_fuzz_support})
  target_link_libraries(img_block_fuzz PRIVATE coders format util)
else()
  file(GLOB img_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/coders/*.cpp)
  list(FILTER img_fuzz_sources EXCLUDE REGEX "${DOVA_OTHER_SUFFIX}\\.cpp$")
  add_executable(img_block_fuzz ${img_fuzz_support} ${img_fuzz_sources})
  target_compile_options(img_block_fuzz PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
  target_link_options(img_block_fuzz PRIVATE -fsanitize=address,undefined)
  target_link_libraries(img_block_fuzz PRIVATE format util lzma_sdk Threads::Threads)
endif()
target_include_directories(img_block_fuzz PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
add_test(NAME img_block_fuzz COMMAND img_block_fuzz --rounds 150)
set_tests_properties(img_block_fuzz PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=2048:hard_rss_limit_mb=3072:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

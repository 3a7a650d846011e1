# The fuzz entry of the PNG worker's request parser and the PNG join from
# parts, replayed over seeds made in code (sanitized in the sanitizer build).
add_executable(png_request_fuzz ${CMAKE_CURRENT_LIST_DIR}/png_request_fuzz.cpp)
target_link_libraries(png_request_fuzz PRIVATE workers dova_testsupport)
add_test(NAME png_request_fuzz COMMAND png_request_fuzz --rounds 200)
set_tests_properties(png_request_fuzz PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=2048:hard_rss_limit_mb=3072:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

# Tools and fuzz entries of the deflate library, built with the tests.
add_executable(deflate_tool ${CMAKE_CURRENT_LIST_DIR}/deflate_tool.cpp)
target_link_libraries(deflate_tool PRIVATE deflate)

# The recipe fuzz entry replayed over its seed corpus. On Linux it is built
# from the library's sources with AddressSanitizer and UBSan, whatever the
# build's own flags; ASan's allocator caps memory.
if(WIN32)
  add_executable(deflate_recipe_fuzz ${CMAKE_CURRENT_LIST_DIR}/recipe_fuzz.cpp ${PROJECT_SOURCE_DIR}/testdata/deflate_test_data.cpp)
  target_include_directories(deflate_recipe_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(deflate_recipe_fuzz PRIVATE deflate ZLIB::ZLIB)
else()
  file(GLOB deflate_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/deflate/*.cpp)
  add_executable(deflate_recipe_fuzz ${CMAKE_CURRENT_LIST_DIR}/recipe_fuzz.cpp ${PROJECT_SOURCE_DIR}/testdata/deflate_test_data.cpp ${deflate_fuzz_sources})
  target_include_directories(deflate_recipe_fuzz PRIVATE ${PROJECT_SOURCE_DIR})
  target_compile_options(deflate_recipe_fuzz PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
  target_link_options(deflate_recipe_fuzz PRIVATE -fsanitize=address,undefined)
  target_link_libraries(deflate_recipe_fuzz PRIVATE util ZLIB::ZLIB Threads::Threads)
endif()
add_test(NAME deflate_recipe_fuzz COMMAND deflate_recipe_fuzz --rounds 300)
set_tests_properties(deflate_recipe_fuzz PROPERTIES TIMEOUT 300
  ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=2048:hard_rss_limit_mb=3072:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")

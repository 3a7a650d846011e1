# The engine tests read archives back through the record lister of tools/.
if(TARGET test_engine)
  target_link_libraries(test_engine PRIVATE dova_archive_records)
endif()

# The archive fuzz entry (reader and record lister) replayed over its seed
# corpus in every build; under DOVA_SANITIZE the libraries it reads with carry
# AddressSanitizer and UBSan, whose allocator caps the memory of one input.
# With DOVA_LIBFUZZER (clang, sources built with -fsanitize=fuzzer-no-link) it
# is a libFuzzer target for long runs by hand instead.
add_executable(engine_archive_fuzz ${CMAKE_CURRENT_LIST_DIR}/archive_fuzz.cpp)
target_link_libraries(engine_archive_fuzz PRIVATE dova_testsupport dova_archive_records engine coders format splitters testdata util)
if(DOVA_LIBFUZZER)
  target_compile_definitions(engine_archive_fuzz PRIVATE DOVA_LIBFUZZER)
  target_link_options(engine_archive_fuzz PRIVATE -fsanitize=fuzzer)
else()
  add_test(NAME engine_archive_fuzz COMMAND engine_archive_fuzz --rounds 300)
  set_tests_properties(engine_archive_fuzz PROPERTIES TIMEOUT 900
    ENVIRONMENT "DOVA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp;ASAN_OPTIONS=malloc_limit_mb=4096:hard_rss_limit_mb=4096:allocator_may_return_null=1:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endif()

# The coders' fuzz entries (image block, PaqBlock) replayed over their seed
# corpora. On Linux each is built from the coders' sources with
# AddressSanitizer and UBSan, whatever the build's own flags; ASan's allocator
# caps memory.
# The PAQ backend's launcher (never started by the fuzz entries) comes along
# from workers/.
file(GLOB coders_fuzz_sources CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/coders/*.cpp ${PROJECT_SOURCE_DIR}/paq/paq_segment.cpp
  ${PROJECT_SOURCE_DIR}/workers/child_process*.cpp ${PROJECT_SOURCE_DIR}/workers/paq_gate.cpp
  ${PROJECT_SOURCE_DIR}/workers/paq_launcher.cpp ${PROJECT_SOURCE_DIR}/workers/paq_worker_protocol.cpp)
list(FILTER coders_fuzz_sources EXCLUDE REGEX "${DOVA_OTHER_SUFFIX}\\.cpp$")

function(dova_coders_fuzz name rounds)
  set(support ${ARGN})
  if(WIN32)
    add_executable(${name} ${support})
    target_link_libraries(${name} PRIVATE coders format util)
  else()
    add_executable(${name} ${support} ${coders_fuzz_sources})
    target_compile_options(${name} PRIVATE -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer -O1)
    target_link_options(${name} PRIVATE -fsanitize=address,undefined)
    target_link_libraries(${name} PRIVATE format util lzma_sdk Threads::Threads)
  endif()
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR} ${PROJECT_SOURCE_DIR}/tests)
  add_test(NAME ${name} COMMAND ${name} --rounds ${rounds})
  set_tests_properties(${name} PROPERTIES TIMEOUT 300
    ENVIRONMENT "ASAN_OPTIONS=malloc_limit_mb=2048:hard_rss_limit_mb=3072:detect_leaks=1;UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
endfunction()

dova_coders_fuzz(img_block_fuzz 150 ${CMAKE_CURRENT_LIST_DIR}/img_block_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/img_test_images.cpp)
dova_coders_fuzz(paq_block_fuzz 300 ${CMAKE_CURRENT_LIST_DIR}/paq_block_fuzz.cpp ${CMAKE_CURRENT_LIST_DIR}/paq_test_blocks.cpp)

# The end-to-end tests run the real program and compare with the golden
# expectations kept beside them.
if(TARGET test_app)
  add_dependencies(test_app varidiri)
  target_compile_definitions(test_app PRIVATE
    VARIDIRI_EXE="$<TARGET_FILE:varidiri>"
    DOVA_APP_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
    DOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The window harness: a Windows program that starts varidiri.exe in its test
# mode, drives the window from outside and checks what it shows. It needs a
# display, so its ctest entry runs it under xvfb-run and wine.
if(WIN32 AND TARGET varidiri)
  file(GLOB harness_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ui_harness/*.cpp)
  add_executable(ui_harness ${harness_sources})
  target_include_directories(ui_harness PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(ui_harness PRIVATE ZLIB::ZLIB comctl32 user32 gdi32 advapi32)
  target_link_options(ui_harness PRIVATE -municode)
  add_dependencies(ui_harness varidiri)
  find_program(DOVA_XVFB_RUN xvfb-run)
  if(DOVA_XVFB_RUN)
    add_test(NAME window_harness
      COMMAND ${DOVA_XVFB_RUN} -a -s "-screen 0 1280x1024x24"
              sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:ui_harness> $<TARGET_FILE:varidiri>
              ${CMAKE_BINARY_DIR}/test-tmp/window-harness --shots ${CMAKE_BINARY_DIR}/window-shots/100)
    set_tests_properties(window_harness PROPERTIES TIMEOUT 600 RESOURCE_LOCK wine_display)
  endif()
endif()

# The window made inside a test process (test mode), with hand-built drops
# and estimate results; it needs a display as well.
if(WIN32 AND TARGET app)
  file(GLOB window_gui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/window_gui/*.cpp)
  add_executable(test_app_window ${window_gui_sources})
  target_link_libraries(test_app_window PRIVATE app dova_testsupport GTest::gtest_main)
  if(DOVA_XVFB_RUN)
    add_test(NAME test_app_window
      COMMAND ${DOVA_XVFB_RUN} -a sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh $<TARGET_FILE:test_app_window>)
    set_tests_properties(test_app_window PROPERTIES TIMEOUT 300
      ENVIRONMENT "DOVA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endif()
endif()

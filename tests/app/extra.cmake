# The end-to-end tests run the real program and compare with the golden
# expectations kept beside them.
if(TARGET test_app)
  add_dependencies(test_app varidiri)
  target_link_libraries(test_app PRIVATE dova_archive_records)
  target_compile_definitions(test_app PRIVATE
    VARIDIRI_EXE="$<TARGET_FILE:varidiri>"
    DOVA_APP_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
    DOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

# The window harness: a Windows program that starts varidiri.exe in its test
# mode, drives the window from outside and checks what it shows. Tests that
# open windows run under Xvfb in wine prefixes of their own
# (ui_harness/run_display.sh): the 96 DPI ones one after the other in one
# prefix, the 150 % run in another.
set(dova_run_display sh ${CMAKE_CURRENT_LIST_DIR}/ui_harness/run_display.sh ${PROJECT_SOURCE_DIR}/cmake/wine-run.sh)
find_program(DOVA_XVFB_RUN xvfb-run)
if(WIN32 AND TARGET varidiri)
  file(GLOB harness_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/ui_harness/*.cpp)
  add_executable(ui_harness ${harness_sources})
  target_include_directories(ui_harness PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(ui_harness PRIVATE ZLIB::ZLIB comctl32 user32 gdi32 advapi32)
  target_link_options(ui_harness PRIVATE -municode)
  add_dependencies(ui_harness varidiri)
  if(DOVA_XVFB_RUN)
    add_test(NAME window_harness
      COMMAND ${dova_run_display} ${CMAKE_BINARY_DIR}/wineprefix-ui 96 $<TARGET_FILE:ui_harness>
              $<TARGET_FILE:varidiri> ${CMAKE_BINARY_DIR}/test-tmp/window-harness
              --shots ${CMAKE_BINARY_DIR}/window-shots/100)
    set_tests_properties(window_harness PROPERTIES TIMEOUT 600 RESOURCE_LOCK wineprefix_ui)
    add_test(NAME window_harness_150
      COMMAND ${dova_run_display} ${CMAKE_BINARY_DIR}/wineprefix-ui-150 144 $<TARGET_FILE:ui_harness>
              $<TARGET_FILE:varidiri> ${CMAKE_BINARY_DIR}/test-tmp/window-harness-150
              --shots ${CMAKE_BINARY_DIR}/window-shots/150 --dpi 144 pack-normal unpack mixed stop association)
    set_tests_properties(window_harness_150 PROPERTIES TIMEOUT 600)
  endif()
endif()

# The window made inside a test process (test mode), with hand-built drops
# and estimate results.
if(WIN32 AND TARGET app)
  file(GLOB window_gui_sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_LIST_DIR}/window_gui/*.cpp)
  add_executable(test_app_window ${window_gui_sources})
  target_link_libraries(test_app_window PRIVATE app dova_testsupport GTest::gtest_main)
  if(DOVA_XVFB_RUN)
    add_test(NAME test_app_window
      COMMAND ${dova_run_display} ${CMAKE_BINARY_DIR}/wineprefix-ui 96 $<TARGET_FILE:test_app_window>)
    set_tests_properties(test_app_window PROPERTIES TIMEOUT 300 RESOURCE_LOCK wineprefix_ui
      ENVIRONMENT "DOVA_TEST_TMP=${CMAKE_BINARY_DIR}/test-tmp")
  endif()
endif()

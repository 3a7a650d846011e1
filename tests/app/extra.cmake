# The end-to-end tests run the real program and compare with the golden
# expectations kept beside them.
if(TARGET test_app)
  add_dependencies(test_app varidiri)
  target_compile_definitions(test_app PRIVATE
    VARIDIRI_EXE="$<TARGET_FILE:varidiri>"
    DOVA_APP_GOLDEN_DIR="${CMAKE_CURRENT_LIST_DIR}/golden"
    DOVA_SOURCE_DIR="${PROJECT_SOURCE_DIR}")
endif()

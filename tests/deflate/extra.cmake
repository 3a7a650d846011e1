# Tools and fuzz entries of the deflate library, built with the tests.
add_executable(deflate_tool ${CMAKE_CURRENT_LIST_DIR}/deflate_tool.cpp)
target_link_libraries(deflate_tool PRIVATE deflate)

# The kernel stand-in's buffered files against stdio, and the plane
# decoders reading through them; linked with the real stand-in, not the
# test kernel. (The fast-path tests, perf_paths_test.cpp, are part of
# unit_tests.)
add_executable(kernel_file_mix ${CMAKE_CURRENT_LIST_DIR}/kernel_file_mix.cpp $<TARGET_OBJECTS:xwdflt_objects>)
target_link_libraries(kernel_file_mix PRIVATE zelkorn GTest::gtest_main)
target_include_directories(kernel_file_mix PRIVATE ${CMAKE_SOURCE_DIR})
target_compile_options(kernel_file_mix PRIVATE ${XWD_WARNINGS})
target_compile_definitions(kernel_file_mix PRIVATE FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                                  TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}")
add_test(NAME kernel_file_mix COMMAND kernel_file_mix)

if(XWD_SANITIZE)
  add_executable(kernel_file_mix_asan ${CMAKE_CURRENT_LIST_DIR}/kernel_file_mix.cpp
                 $<TARGET_OBJECTS:xwdflt_asan_objects>)
  target_link_libraries(kernel_file_mix_asan PRIVATE zelkorn_asan GTest::gtest_main)
  target_include_directories(kernel_file_mix_asan PRIVATE ${CMAKE_SOURCE_DIR})
  target_compile_options(kernel_file_mix_asan PRIVATE ${XWD_WARNINGS} ${XWD_SAN_FLAGS})
  target_link_options(kernel_file_mix_asan PRIVATE ${XWD_SAN_FLAGS})
  target_compile_definitions(kernel_file_mix_asan PRIVATE FIXTURE_DIR="${CMAKE_SOURCE_DIR}/tests/fixtures"
                                                         TEST_TMP_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  add_test(NAME kernel_file_mix_asan COMMAND kernel_file_mix_asan)
endif()

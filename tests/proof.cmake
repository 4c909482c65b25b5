# The identities that drawing the cells rests on, on the program's own
# functions: the proof test compiles the program in, and so runs on the
# system it is built for alone, natively or through the emulator that
# CMAKE_CROSSCOMPILING_EMULATOR names.
add_executable(proof_test ${CMAKE_CURRENT_LIST_DIR}/proof_test.cpp ${CMAKE_CURRENT_LIST_DIR}/skipped.cpp)
target_link_libraries(proof_test PRIVATE GTest::gtest_main)
target_compile_definitions(proof_test PRIVATE ZEL_VERSION="${PROJECT_VERSION}" ZEL_VECTOR="auto"
                                              ZEL_REPORTS="${ZEL_REPORTS}")
gtest_discover_tests(proof_test NO_PRETTY_VALUES DISCOVERY_TIMEOUT 60)

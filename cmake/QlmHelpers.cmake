# qlm_sources(VAR DIR): the C++ sources of one folder (not recursive).
function(qlm_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# qlm_add_gtest(NAME DIR LIBS...): one test program per test folder; every
# test case becomes its own ctest entry so that `ctest -j` spreads them.
function(qlm_add_gtest name dir)
  qlm_sources(_src ${dir})
  add_executable(${name} ${_src})
  target_link_libraries(${name} PRIVATE ${ARGN} qlm_test_support GTest::gtest GTest::gtest_main)
  gtest_discover_tests(${name}
    DISCOVERY_TIMEOUT 60
    PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    TEST_PREFIX "${name}.")
endfunction()

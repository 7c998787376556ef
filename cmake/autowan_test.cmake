# One GoogleTest executable of the tests, as every test folder builds it:
#
#   autowan_test(TARGET SOURCES file... [LIBS library...] [DEFINES definition...]
#                [PREFIX name] [PROPERTIES name value...])
#
# The executable of the sources, linked with the libraries and GoogleTest's
# main, compiled with the C++ warnings of the tree; its cases become ctest
# tests PREFIX.Suite.Case, listed when ctest starts (in a cross build, by
# running the executable under CMAKE_CROSSCOMPILING_EMULATOR). PREFIX is the
# name of the calling folder unless given; PROPERTIES are set on every case
# (a TIMEOUT, say). What a test needs besides (its own link options, labels,
# include directories) the caller adds to TARGET.
include(GoogleTest)

function(autowan_test target)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "PREFIX" "SOURCES;LIBS;DEFINES;PROPERTIES")
  if(arg_UNPARSED_ARGUMENTS OR NOT arg_SOURCES)
    message(FATAL_ERROR "autowan_test(${target}): SOURCES needed; not understood: ${arg_UNPARSED_ARGUMENTS}")
  endif()
  if(NOT arg_PREFIX)
    get_filename_component(arg_PREFIX ${CMAKE_CURRENT_SOURCE_DIR} NAME)
  endif()
  add_executable(${target} ${arg_SOURCES})
  target_link_libraries(${target} PRIVATE ${arg_LIBS} GTest::gtest_main)
  target_compile_options(${target} PRIVATE ${AUTOWAN_CXX_WARNINGS})
  if(arg_DEFINES)
    target_compile_definitions(${target} PRIVATE ${arg_DEFINES})
  endif()
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}." DISCOVERY_MODE PRE_TEST PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}." DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

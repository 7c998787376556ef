# GoogleTest, the flags of the tests' own code, and one GoogleTest executable
# of the tests, as every test folder builds it:
#
#   autowan_test(TARGET SOURCES file... [LIBS library...] [DEFINES definition...]
#                [PREFIX name] [PROPERTIES name value...])
#
# The executable of the sources, linked with the libraries and GoogleTest's
# main, compiled with the C++ warnings and the test flags of the tree and the
# tests' precompiled header. Its sources are compiled as one (a unity
# build): what they share, GoogleTest's templates above all, is compiled
# once; so names at file level, in the anonymous namespaces too, must differ
# between the sources of one test. Its cases become ctest tests
# PREFIX.Suite.Case, listed when ctest starts (in a cross build, by running
# the executable under CMAKE_CROSSCOMPILING_EMULATOR). PREFIX is the name of
# the calling folder unless given; PROPERTIES are set on every case (a
# TIMEOUT, say). What a test needs besides (its own link options, labels,
# include directories) the caller adds to TARGET.
include(GoogleTest)

# A cross build compiles GoogleTest from its sources for the target
# (Debian's package googletest), once per tree; a native build uses the
# installed one.
if(CMAKE_CROSSCOMPILING)
  set(AUTOWAN_GTEST_SOURCE_DIR /usr/src/googletest CACHE PATH "GoogleTest sources, built for the target")
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
  add_subdirectory(${AUTOWAN_GTEST_SOURCE_DIR} ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
else()
  find_package(GTest REQUIRED)
endif()

# The flags of the tests' own code (tests/ sets them on its whole folder):
# - The tests list directories and read inode numbers of temporary files: on
#   a 32-bit target (under qemu-user, the files of a 64-bit host) only the
#   64-bit file interface holds them.
# - -Og in an optimised native tree: a quarter less compiler time for the
#   native build. The code under test, the stand-ins and the simulator keep
#   the tree's flags; the target trees compile the tests optimised (-Os),
#   where the warnings that need the optimiser look at them.
# - -g1 in a RelWithDebInfo tree: line tables only, which is what valgrind's
#   and the sanitizers' stack traces show of a test (a debugger sees no
#   local variables of the tests' own code); a sixth less compiler time.
set(AUTOWAN_TEST_DEFINITIONS _FILE_OFFSET_BITS=64)
set(AUTOWAN_TEST_OPTIONS)
if(NOT CMAKE_CROSSCOMPILING)
  set(AUTOWAN_TEST_OPTIONS $<$<CONFIG:RelWithDebInfo,Release>:-Og> $<$<CONFIG:RelWithDebInfo>:-g1>)
endif()

# The precompiled header of the test executables: GoogleTest (about a second
# of compiler time per source on its own) and the standard headers the tests
# use most, compiled once per tree by autowan_test_pch and taken by every
# test executable. The executables share it only while their flags are the
# ones it was compiled with, which is why autowan_test() gives all of them
# the same: GCC refuses a header compiled with other flags (-Winvalid-pch,
# an error here) rather than use it. The definitions of DEFINES name nothing
# in these headers, so they do not matter to it. The plug-in, the stand-ins
# and the simulator never see it.
set(AUTOWAN_TEST_PCH_HEADERS <gtest/gtest.h> <algorithm> <cstdio> <cstdlib> <cstring> <optional>
    <string> <string_view> <vector>)
file(CONFIGURE OUTPUT ${CMAKE_BINARY_DIR}/autowan_test_pch.cpp CONTENT "int main() { return 0; }\n")
add_executable(autowan_test_pch EXCLUDE_FROM_ALL ${CMAKE_BINARY_DIR}/autowan_test_pch.cpp)
target_link_libraries(autowan_test_pch PRIVATE GTest::gtest)
target_compile_options(autowan_test_pch PRIVATE ${AUTOWAN_CXX_WARNINGS} ${AUTOWAN_TEST_OPTIONS})
target_compile_definitions(autowan_test_pch PRIVATE ${AUTOWAN_TEST_DEFINITIONS})
target_precompile_headers(autowan_test_pch PRIVATE ${AUTOWAN_TEST_PCH_HEADERS})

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
  target_compile_options(${target} PRIVATE ${AUTOWAN_CXX_WARNINGS} ${AUTOWAN_TEST_OPTIONS})
  target_compile_definitions(${target} PRIVATE ${AUTOWAN_TEST_DEFINITIONS} ${arg_DEFINES})
  target_precompile_headers(${target} REUSE_FROM autowan_test_pch)
  set_target_properties(${target} PROPERTIES UNITY_BUILD ON)
  if(arg_PROPERTIES)
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}." DISCOVERY_MODE PRE_TEST PROPERTIES ${arg_PROPERTIES})
  else()
    gtest_discover_tests(${target} TEST_PREFIX "${arg_PREFIX}." DISCOVERY_MODE PRE_TEST)
  endif()
endfunction()

# Build of the plug-in against musl, the C library of OpenWrt-style
# firmware, with Debian's musl-tools (musl-gcc) on this machine's
# architecture: -DAUTOWAN_PLUGIN_ONLY=ON -DCMAKE_TOOLCHAIN_FILE=cmake/musl.cmake
#
# musl-tools has no C++ compiler. The plug-in needs only C headers and the
# header-only parts of the C++ library (no exceptions, no RTTI, no C++
# runtime), so g++ compiles it with libstdc++'s headers in front of musl's C
# headers, and it is linked as C by musl-gcc against musl alone.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER musl-gcc)
set(CMAKE_CXX_COMPILER g++)
# The compiler checks compile only: a C++ program cannot be linked here.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

execute_process(COMMAND g++ -dumpmachine OUTPUT_VARIABLE AUTOWAN_GNU_TRIPLET OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -dumpversion OUTPUT_VARIABLE AUTOWAN_GXX_VERSION OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND g++ -print-file-name=include OUTPUT_VARIABLE AUTOWAN_GCC_INCLUDE OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "-gnu" "-musl" AUTOWAN_MUSL_TRIPLET "${AUTOWAN_GNU_TRIPLET}")
set(AUTOWAN_MUSL_INCLUDE /usr/include/${AUTOWAN_MUSL_TRIPLET})
if(NOT EXISTS ${AUTOWAN_MUSL_INCLUDE}/stdio.h)
  message(FATAL_ERROR "no musl headers in ${AUTOWAN_MUSL_INCLUDE} (Debian package musl-dev)")
endif()

# libstdc++'s configuration for GNU/Linux tests glibc's version with
# __GLIBC_PREREQ, which musl does not define: no glibc version is met.
set(CMAKE_CXX_FLAGS_INIT "-nostdinc \
-isystem /usr/include/c++/${AUTOWAN_GXX_VERSION} \
-isystem /usr/include/${AUTOWAN_GNU_TRIPLET}/c++/${AUTOWAN_GXX_VERSION} \
-isystem /usr/include/c++/${AUTOWAN_GXX_VERSION}/backward \
-isystem ${AUTOWAN_MUSL_INCLUDE} \
-isystem ${AUTOWAN_GCC_INCLUDE} \
'-D__GLIBC_PREREQ(major,minor)=0'")

# The C library to check the plug-in's undefined symbols against.
set(AUTOWAN_MUSL_LIBC /usr/lib/${AUTOWAN_MUSL_TRIPLET}/libc.so CACHE FILEPATH "The musl C library")

# The plug-in with a vendor's cross compiler (an SDK's
# mips-openwrt-linux-musl-gcc and -g++, say): copy this file beside your
# SDK, set its two settings, and build the plug-in alone as it is shipped:
#
#   cmake -S libautowan -B build-gw -DCMAKE_TOOLCHAIN_FILE=$PWD/vendor-cross.cmake \
#         -DAUTOWAN_PLUGIN_ONLY=ON
#   cmake --build build-gw && cmake --install build-gw --strip --prefix /usr ...
#
# The two settings may also be given with -D on that command line. Nothing
# else needs setting: the build type defaults to MinSizeRel, the page size
# to 4 KB, and the size options of src/CMakeLists.txt (link-time
# optimisation, -fipa-pta, -fno-guess-branch-probability) come with any
# GCC, as for the gateway files cmake/mips-linux-gnu.cmake and
# cmake/arm-linux-gnueabihf.cmake. The plug-in needs the C library only:
# the C++ compiler compiles it (no exceptions, no RTTI, no C++ runtime) and
# it is linked as C.

# What comes before gcc and g++ in the names of the compilers: a path and a
# triplet with its dash (/opt/sdk/bin/mips-openwrt-linux-musl-).
set(AUTOWAN_CROSS_PREFIX "/opt/sdk/toolchain/bin/mips-openwrt-linux-musl-" CACHE STRING
    "The cross compilers' path and name up to gcc / g++")
# The target's root as the SDK stages it (usr/include, lib/libc.so); empty
# for a compiler that knows its own (Debian's cross compilers).
set(AUTOWAN_CROSS_SYSROOT "/opt/sdk/staging_dir/target" CACHE PATH
    "The target's root for headers and the C library; empty: the compiler's own")

# ---- Nothing to change below ----------------------------------------------
# The compiler checks configure a project of their own: the two settings
# go with them.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES AUTOWAN_CROSS_PREFIX AUTOWAN_CROSS_SYSROOT)
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_C_COMPILER ${AUTOWAN_CROSS_PREFIX}gcc)
set(CMAKE_CXX_COMPILER ${AUTOWAN_CROSS_PREFIX}g++)
if(AUTOWAN_CROSS_SYSROOT)
  set(CMAKE_SYSROOT ${AUTOWAN_CROSS_SYSROOT})
  set(CMAKE_FIND_ROOT_PATH ${AUTOWAN_CROSS_SYSROOT})
endif()
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# An SDK's C++ compiler may come without a C++ library to link a test
# program with: the compiler checks compile only.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)
# The plug-in as it is shipped: optimised for size, with no debug
# information (cmake --install --strip removes the symbol table too).
set(CMAKE_BUILD_TYPE MinSizeRel CACHE STRING "The build type")
# Gateway kernels use 4 KB pages: the plug-in's segments are aligned to 4 KB
# instead of the toolchain's 64 KB (MIPS). A kernel with larger pages needs
# -DAUTOWAN_MAX_PAGE_SIZE=16384 (or 65536), or empty for the default.
set(AUTOWAN_MAX_PAGE_SIZE 4096 CACHE STRING "Largest page size the plug-in is linked for")
# GCC notes on ARM that it passes some arguments differently since GCC 7.1;
# that matters only beside objects of older compilers.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

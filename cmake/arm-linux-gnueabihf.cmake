# Cross build for a 32-bit ARM (little-endian, hard float) gateway with Debian's cross
# toolchain. The tests run under qemu-user with the target's C and C++
# libraries from /usr/arm-linux-gnueabihf. The simulator's YAML library is
# Debian's armhf package (libyaml-dev:armhf, multiarch): its library and .pc
# file lie in /usr/lib/arm-linux-gnueabihf, its header in the shared
# /usr/include.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf /usr/lib/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# pkg-config reads the target's .pc files, never the build machine's.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/arm-linux-gnueabihf/pkgconfig:/usr/share/pkgconfig)
# The dynamic linker comes from /usr/arm-linux-gnueabihf, and so must the C
# library: the library path puts the toolchain's libraries before the
# multiarch directory, where libyaml-0.so.2 is found and where Debian's
# armhf libc6 (pulled in by libyaml) would otherwise be taken.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf
    -E LD_LIBRARY_PATH=/usr/arm-linux-gnueabihf/lib)
# The Debian architecture of a package made with cpack.
set(AUTOWAN_DEB_ARCHITECTURE armhf)
# Gateway kernels use 4 KB pages: the plug-in's segments are aligned to 4 KB
# instead of the toolchain's 64 KB. A kernel with larger pages needs
# -DAUTOWAN_MAX_PAGE_SIZE=16384 (or 65536), or empty for the default.
set(AUTOWAN_MAX_PAGE_SIZE 4096 CACHE STRING "Largest page size the plug-in is linked for")
# GCC notes on ARM that it passes some arguments (the simulator's vector
# iterators) differently since GCC 7.1; that matters only beside objects of
# older compilers, and the notes would bury the build's output.
set(CMAKE_CXX_FLAGS_INIT -Wno-psabi)

# Cross build for a 32-bit ARM (little-endian, hard float) gateway with Debian's cross
# toolchain. The tests run under qemu-user with the target's C and C++
# libraries from /usr/arm-linux-gnueabihf.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(CMAKE_FIND_ROOT_PATH /usr/arm-linux-gnueabihf)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm -L /usr/arm-linux-gnueabihf)
# The Debian architecture of a package made with cpack.
set(AUTOWAN_DEB_ARCHITECTURE armhf)
# Gateway kernels use 4 KB pages: the plug-in's segments are aligned to 4 KB
# instead of the toolchain's 64 KB. A kernel with larger pages needs
# -DAUTOWAN_MAX_PAGE_SIZE=16384 (or 65536), or empty for the default.
set(AUTOWAN_MAX_PAGE_SIZE 4096 CACHE STRING "Largest page size the plug-in is linked for")

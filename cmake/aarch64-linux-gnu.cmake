# The arm64 tree (make arm64): clang for 64-bit ARM, over GCC's arm64 C++
# runtime and binutils from Debian's cross packages (Debian's
# g++-aarch64-linux-gnu conflicts with g++-multilib, which the host ABI's
# Linux tree needs), the tool's libraries from the arm64 packages
# (multiarch, /usr/lib/aarch64-linux-gnu). Its programs run under
# qemu-user, ctest's too, with the arm64 loader and libraries of those
# packages (/lib/ld-linux-aarch64.so.1).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET aarch64-linux-gnu)
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)

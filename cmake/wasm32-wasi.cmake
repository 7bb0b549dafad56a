# WebAssembly for the page (make web): Debian's clang with its wasm32
# target, lld and wasi-libc (libc++ for the page's own code). wasm32 is
# ILP32, as the host ABI is. No system interface is used: the page's
# kernel serves files from its memory.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)
# The compilers' checks link a program; a library of no program of ours.
set(CMAKE_TRY_COMPILE_TARGET_TYPE STATIC_LIBRARY)

# toolchain.cmake: builds against an older system root with the host's clang,
# so that the programs need no newer glibc than the root has. The root is
# ARQ_SYSROOT (a folder; ./dev portable makes a Debian 11 one); its GCC's C++
# library and GCC's runtime are linked in statically.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
if(NOT ARQ_SYSROOT AND DEFINED ENV{ARQ_SYSROOT})
  set(ARQ_SYSROOT $ENV{ARQ_SYSROOT})
endif()
set(ENV{ARQ_SYSROOT} ${ARQ_SYSROOT})  # for the compiler checks, which read this file again
set(CMAKE_SYSROOT ${ARQ_SYSROOT})
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_CXX_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_ASM_COMPILER_TARGET x86_64-linux-gnu)
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
foreach(kind EXE SHARED MODULE)
  set(CMAKE_${kind}_LINKER_FLAGS_INIT "-static-libstdc++ -static-libgcc")
endforeach()

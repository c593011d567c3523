# Second cross build for x86-64 Windows: Debian's clang and lld against the same MinGW-w64 headers,
# CRT and posix-thread libstdc++ that the GCC build (mingw-w64-x86_64.cmake) uses.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(TOOLCHAIN_PREFIX x86_64-w64-mingw32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_CXX_COMPILER_TARGET ${TOOLCHAIN_PREFIX})
set(CMAKE_RC_COMPILER ${TOOLCHAIN_PREFIX}-windres)
set(CMAKE_FIND_ROOT_PATH /usr/${TOOLCHAIN_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)

# The MinGW-w64 folder as the root keeps the host's own headers out of the search. clang 14 does not
# recognise Debian's "12-posix" GCC folder, so libstdc++ is named here: its headers for the compile
# and its libraries for the link. -pthread links winpthread, which the posix thread model of
# libstdc++ and libgcc needs.
set(CMAKE_SYSROOT /usr/${TOOLCHAIN_PREFIX})
execute_process(COMMAND ${TOOLCHAIN_PREFIX}-g++-posix -print-libgcc-file-name
  OUTPUT_VARIABLE MURETA_LIBGCC OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
get_filename_component(MURETA_GCC_DIR "${MURETA_LIBGCC}" DIRECTORY)
set(CMAKE_CXX_STANDARD_INCLUDE_DIRECTORIES ${MURETA_GCC_DIR}/include/c++
  ${MURETA_GCC_DIR}/include/c++/${TOOLCHAIN_PREFIX} ${MURETA_GCC_DIR}/include/c++/backward)
set(CMAKE_EXE_LINKER_FLAGS_INIT "-fuse-ld=lld -pthread -L${MURETA_GCC_DIR}")

# Test executables run under Wine.
# Through a wrapper that says why Wine ended a program that ended badly.
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run.sh)

# The static program for the original Pentium: the cross compiler and the sysroot that
# scripts/build-i586-toolchain builds once per machine (make i586 runs it first), whose C library,
# libgcc, libstdc++ and libtinfo are all built for the Pentium. Every program is linked statically.
execute_process(COMMAND ${CMAKE_CURRENT_LIST_DIR}/build-i586-toolchain --print-dir
                OUTPUT_VARIABLE toolchain OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
if(NOT EXISTS ${toolchain}/bin/i586-linux-gnu-g++)
  message(FATAL_ERROR "no tool chain for the Pentium in ${toolchain}: run scripts/build-i586-toolchain")
endif()

set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i586)
set(CMAKE_SYSROOT ${toolchain}/sysroot)
set(CMAKE_C_COMPILER ${toolchain}/bin/i586-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER ${toolchain}/bin/i586-linux-gnu-g++)
set(CMAKE_ASM_COMPILER ${toolchain}/bin/i586-linux-gnu-gcc)
set(CMAKE_C_FLAGS_INIT "-march=pentium -mtune=pentium")
set(CMAKE_CXX_FLAGS_INIT "-march=pentium -mtune=pentium")
set(CMAKE_ASM_FLAGS_INIT "-march=pentium -mtune=pentium")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# pkg-config reads the sysroot's .pc files only (libtinfo's).
set(ENV{PKG_CONFIG_LIBDIR} ${CMAKE_SYSROOT}/usr/lib/pkgconfig)
set(ENV{PKG_CONFIG_SYSROOT_DIR} ${CMAKE_SYSROOT})
set(ENV{PKG_CONFIG_PATH} "")

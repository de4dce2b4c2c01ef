# 32-bit x86 build for the original Pentium: code generated for the i586 (no CMOV, SSE or MMX),
# the libraries of Debian's i386 architecture (multiarch, scripts/install-deps). 32-bit programs
# run natively on x86-64 Linux, so this is no cross build: the test programs run as they are.
set(CMAKE_C_FLAGS_INIT "-m32 -march=pentium")
set(CMAKE_CXX_FLAGS_INIT "-m32 -march=pentium")
set(CMAKE_ASM_FLAGS_INIT "-m32 -march=pentium")
set(CMAKE_EXE_LINKER_FLAGS_INIT "-m32")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-m32")
set(CMAKE_LIBRARY_ARCHITECTURE i386-linux-gnu)

# pkg-config reads the i386 .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

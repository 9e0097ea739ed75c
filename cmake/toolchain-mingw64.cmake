# Cross-builds the DSP library and its tests (-DTW_DSP_ONLY=ON) for 64-bit Windows with Debian's
# MinGW-w64 GCC (POSIX threads, which GoogleTest needs), linked statically so that the tests run
# under Wine without the MinGW runtime's DLLs. TW_CROSS_PREFIX names a folder holding GoogleTest
# built for the target (scripts/cross makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
include(${CMAKE_CURRENT_LIST_DIR}/CrossCommon.cmake)
tw_cross_setup(/usr/x86_64-w64-mingw32 "-static -static-libgcc -static-libstdc++")

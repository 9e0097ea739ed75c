# Cross-builds the DSP library and its tests (-DTW_DSP_ONLY=ON) for 64-bit ARM Linux with Debian's
# aarch64 GCC, linked statically so that qemu-user runs the tests without the target's shared
# libraries. TW_CROSS_PREFIX names a folder holding GoogleTest built for the target and, in its
# include/, SIMDe (scripts/cross makes it).
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
include(${CMAKE_CURRENT_LIST_DIR}/CrossCommon.cmake)
tw_cross_setup(/usr/aarch64-linux-gnu "-static")

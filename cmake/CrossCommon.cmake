# What both cross toolchain files share: libraries, headers and packages only from the target's
# own folder and TW_CROSS_PREFIX, programs from the build machine, a static link, and test
# discovery deferred to when the tests run (a foreign binary cannot run right after linking).
macro(tw_cross_setup targetRoot linkFlags)
    # Toolchain files are read again for CMake's own trial builds, which see only the variables
    # listed here.
    list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES TW_CROSS_PREFIX)
    set(CMAKE_FIND_ROOT_PATH ${targetRoot} ${TW_CROSS_PREFIX})
    set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
    set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
    set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
    if(TW_CROSS_PREFIX)
        set(CMAKE_CXX_FLAGS_INIT "-isystem ${TW_CROSS_PREFIX}/include")
    endif()
    set(CMAKE_EXE_LINKER_FLAGS_INIT "${linkFlags}")
    set(CMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE PRE_TEST)
endmacro()

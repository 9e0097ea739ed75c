# Locates the JUCE copy that scripts/fetch-juce.sh extracted into the per-user cache and makes
# its CMake package and the juceaide tool available. Fails with a clear message otherwise.
set(TARNWELL_JUCE_VERSION "8.0.6")
if(DEFINED ENV{TARNWELL_CACHE})
    set(_tw_cache "$ENV{TARNWELL_CACHE}")
elseif(DEFINED ENV{XDG_CACHE_HOME})
    set(_tw_cache "$ENV{XDG_CACHE_HOME}/tarnwell")
else()
    set(_tw_cache "$ENV{HOME}/.cache/tarnwell")
endif()
set(TARNWELL_JUCE_ROOT "${_tw_cache}/juce-${TARNWELL_JUCE_VERSION}" CACHE PATH "Extracted JUCE packages")
set(_tw_env "${TARNWELL_JUCE_ROOT}/paths.env")
if(NOT EXISTS "${_tw_env}")
    message(FATAL_ERROR "JUCE ${TARNWELL_JUCE_VERSION} not found in ${TARNWELL_JUCE_ROOT}: run scripts/setup first")
endif()
file(STRINGS "${_tw_env}" _tw_lines)
foreach(_line IN LISTS _tw_lines)
    if(_line MATCHES "^([A-Z_]+)=(.*)$")
        set(_TW_${CMAKE_MATCH_1} "${CMAKE_MATCH_2}")
    endif()
endforeach()
if(NOT _TW_JUCE_VERSION STREQUAL TARNWELL_JUCE_VERSION)
    message(FATAL_ERROR "Expected JUCE ${TARNWELL_JUCE_VERSION} in ${TARNWELL_JUCE_ROOT}, found '${_TW_JUCE_VERSION}'")
endif()

# Debian's packaged juceaide needs a newer C library than this system has; the JUCE 7 one runs
# here and serves the binary-data step.
add_executable(juce::juceaide IMPORTED GLOBAL)
set_target_properties(juce::juceaide PROPERTIES IMPORTED_LOCATION "${_TW_JUCEAIDE}")

# On Linux JUCE looks for curl, WebKit/GTK and OpenGL through pkg-config, for features this project
# turns off (JUCE_USE_CURL=0, JUCE_WEB_BROWSER=0) or modules it does not use (juce_opengl), and
# reports each one it misses. It skips a look-up whose target already exists: empty ones stand in.
foreach(_tw_unused JUCE_CURL_LINUX_DEPS JUCE_BROWSER_LINUX_DEPS juce_opengl_LINUX_DEPS)
    add_library(tarnwell_unused_${_tw_unused} INTERFACE)
    add_library(juce::pkgconfig_${_tw_unused} ALIAS tarnwell_unused_${_tw_unused})
endforeach()

find_package(JUCE ${_TW_JUCE_VERSION} EXACT CONFIG REQUIRED PATHS "${_TW_JUCE_CMAKE_DIR}" NO_DEFAULT_PATH)
message(STATUS "Using JUCE ${JUCE_VERSION} from ${TARNWELL_JUCE_ROOT}")

# Debian strips JUCE's bundled codecs and image libraries; use the system's instead.
find_package(PkgConfig REQUIRED)
pkg_check_modules(TW_SYSLIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib freetype2 fontconfig alsa x11)

add_library(tarnwell_juce_config INTERFACE)
target_compile_definitions(tarnwell_juce_config INTERFACE
    JUCE_USE_FLAC=0 JUCE_USE_OGGVORBIS=0 JUCE_WEB_BROWSER=0 JUCE_USE_CURL=0
    JUCE_VST3_CAN_REPLACE_VST2=0 JUCE_REPORT_APP_USAGE=0
    JUCE_MODAL_LOOPS_PERMITTED=1)
target_link_libraries(tarnwell_juce_config INTERFACE PkgConfig::TW_SYSLIBS)

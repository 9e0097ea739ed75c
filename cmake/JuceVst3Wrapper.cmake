# JUCE's VST3 wrapper with this project's changes (cmake/juce-<version>-vst3-wrapper.patch says
# what they are, why, and for which JUCE version): a patched copy in the build folder takes the
# place of JUCE's own file in the VST3 target. The JUCE cache is only read, so a cache fetched
# before the patch existed needs nothing; the copy is made again whenever the patch or JUCE's file
# changes. A wrapper the patch does not fit exactly stops the configure step.
set(_tw_wrapper_original "${JUCE_MODULES_DIR}/juce_audio_plugin_client/juce_audio_plugin_client_VST3.cpp")
set(_tw_wrapper_patch "${CMAKE_SOURCE_DIR}/cmake/juce-${TARNWELL_JUCE_VERSION}-vst3-wrapper.patch")
set(_tw_wrapper_dir "${CMAKE_BINARY_DIR}/juce-vst3-wrapper")
set(TW_VST3_WRAPPER "${_tw_wrapper_dir}/juce_audio_plugin_client_VST3.cpp")
set_property(DIRECTORY "${CMAKE_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
    "${_tw_wrapper_original}" "${_tw_wrapper_patch}")

if(NOT EXISTS "${_tw_wrapper_patch}")
    message(FATAL_ERROR "No VST3 wrapper patch for JUCE ${TARNWELL_JUCE_VERSION} (${_tw_wrapper_patch})")
endif()
find_program(TW_PATCH_PROGRAM patch)
if(NOT TW_PATCH_PROGRAM)
    message(FATAL_ERROR "The 'patch' program is needed to build the VST3 wrapper (apt-get install patch)")
endif()

# JUCE ships the file with CRLF line ends; the patch is written for LF.
file(READ "${_tw_wrapper_original}" _tw_text)
string(REPLACE "\r\n" "\n" _tw_text "${_tw_text}")
file(MAKE_DIRECTORY "${_tw_wrapper_dir}")
file(WRITE "${_tw_wrapper_dir}/original.cpp" "${_tw_text}")
file(REMOVE "${_tw_wrapper_dir}/patched.cpp")
execute_process(
    COMMAND "${TW_PATCH_PROGRAM}" --batch --forward --fuzz=0 --quiet --no-backup-if-mismatch
            --reject-file=- --output=patched.cpp original.cpp "${_tw_wrapper_patch}"
    WORKING_DIRECTORY "${_tw_wrapper_dir}"
    RESULT_VARIABLE _tw_result OUTPUT_VARIABLE _tw_output ERROR_VARIABLE _tw_output)
if(NOT _tw_result EQUAL 0)
    message(FATAL_ERROR "The VST3 wrapper patch does not fit ${_tw_wrapper_original}:\n${_tw_output}")
endif()
# Copied only when it changed, so that a new configure run does not rebuild the wrapper.
file(COPY_FILE "${_tw_wrapper_dir}/patched.cpp" "${TW_VST3_WRAPPER}" ONLY_IF_DIFFERENT)

get_target_property(_tw_sources juce_audio_plugin_client_VST3 INTERFACE_SOURCES)
list(FIND _tw_sources "${_tw_wrapper_original}" _tw_at)
if(_tw_at LESS 0)
    message(FATAL_ERROR "JUCE's VST3 target does not compile ${_tw_wrapper_original}")
endif()
list(REMOVE_AT _tw_sources ${_tw_at})
list(INSERT _tw_sources ${_tw_at} "${TW_VST3_WRAPPER}")
set_target_properties(juce_audio_plugin_client_VST3 PROPERTIES INTERFACE_SOURCES "${_tw_sources}")

# Fixes to the framework's plug-in wrappers, applied at build time.
#
# The module juce_audio_plugin_client (the VST3 and LV2 wrappers around the processor) is copied
# into the build folder, the patches in framework-patches/juce-<version>/ are applied to the copy
# in the order of their file names, and the plug-in modules are built from the copy. The
# framework's own files are never touched. A framework version without a patch folder, or a
# patch that no longer applies, stops the configure step: the fixes must never be lost silently.

function(kelvaro_patch_plugin_client)
    file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" version_lines
         REGEX "^#define JUCE_(MAJOR|MINOR)_VERSION|^#define JUCE_BUILDNUMBER")
    string(REGEX MATCHALL "[0-9]+" version_numbers "${version_lines}")
    list(JOIN version_numbers "." juce_version)

    set(patch_dir "${CMAKE_CURRENT_SOURCE_DIR}/framework-patches/juce-${juce_version}")
    file(GLOB patches "${patch_dir}/*.patch")
    list(SORT patches)

    if(NOT patches)
        message(FATAL_ERROR "Kelvaro: no framework patches for JUCE ${juce_version} (looked in ${patch_dir}). "
                            "Port framework-patches/ to this version before building against it.")
    endif()

    find_program(KELVARO_PATCH_PROGRAM patch REQUIRED)

    set(module juce_audio_plugin_client)
    set(original "${JUCE_MODULES_DIR}/${module}")
    set(copy_root "${CMAKE_BINARY_DIR}/patched-framework")
    set(copy "${copy_root}/${module}")

    # The copy is made again only when the framework, a patch or this file changed, so that a
    # reconfigure does not rebuild the wrappers.
    file(SHA256 "${CMAKE_CURRENT_FUNCTION_LIST_FILE}" mechanism_hash)
    set(fingerprint "${juce_version};${original};${mechanism_hash}")
    foreach(patch IN LISTS patches)
        file(SHA256 "${patch}" patch_hash)
        string(APPEND fingerprint ";${patch_hash}")
    endforeach()

    set(stamp "${copy_root}/applied.txt")
    set(applied "")
    if(EXISTS "${stamp}")
        file(READ "${stamp}" applied)
    endif()

    if(NOT applied STREQUAL fingerprint)
        # The copy is a tree of links to the framework's files, with real copies of only the
        # files the patches change: a header reached both through the copy and through the
        # framework's own include path is then one file, which its include guard recognises.
        file(REMOVE_RECURSE "${copy_root}")
        file(MAKE_DIRECTORY "${copy_root}")
        execute_process(COMMAND cp -rs "${original}" "${copy_root}/" RESULT_VARIABLE result)

        if(NOT result EQUAL 0)
            message(FATAL_ERROR "Kelvaro: could not link the framework's ${module} into ${copy_root}")
        endif()

        foreach(patch IN LISTS patches)
            file(STRINGS "${patch}" targets REGEX "^\\+\\+\\+ b/")

            foreach(target IN LISTS targets)
                string(REGEX REPLACE "^\\+\\+\\+ b/([^\t\r]*).*" "\\1" target "${target}")
                file(REMOVE "${copy_root}/${target}")
                file(COPY_FILE "${JUCE_MODULES_DIR}/${target}" "${copy_root}/${target}")
            endforeach()
        endforeach()

        foreach(patch IN LISTS patches)
            execute_process(
                COMMAND "${KELVARO_PATCH_PROGRAM}" -p1 --forward --batch --no-backup-if-mismatch -i "${patch}"
                WORKING_DIRECTORY "${copy_root}"
                RESULT_VARIABLE result
                OUTPUT_VARIABLE output
                ERROR_VARIABLE output)

            if(NOT result EQUAL 0)
                file(REMOVE_RECURSE "${copy_root}")
                message(FATAL_ERROR "Kelvaro: the framework patch ${patch} does not apply to JUCE ${juce_version}:\n${output}")
            endif()
        endforeach()

        file(WRITE "${stamp}" "${fingerprint}")
    endif()

    message(STATUS "Kelvaro: plug-in wrappers built from JUCE ${juce_version} with the fixes in ${patch_dir}")

    # Each format's wrapper is an interface library whose sources the plug-in's module target
    # compiles: point it at the patched copy.
    foreach(format VST3 LV2)
        set(wrapper juce_audio_plugin_client_${format})
        get_target_property(sources ${wrapper} INTERFACE_SOURCES)
        string(REPLACE "${original}/" "${copy}/" patched_sources "${sources}")

        if(patched_sources STREQUAL sources)
            message(FATAL_ERROR "Kelvaro: the ${format} wrapper's sources are not under ${original}: ${sources}")
        endif()

        set_target_properties(${wrapper} PROPERTIES INTERFACE_SOURCES "${patched_sources}")
    endforeach()

    set_property(DIRECTORY "${CMAKE_CURRENT_SOURCE_DIR}" APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${patches})
endfunction()

# Installation and the Debian package.
#
# Everything goes where Linux hosts and tools look for it, relative to the prefix (/usr for the
# package, /usr/local for a plain `cmake --install`): the plug-in bundles in lib/vst3 and
# lib/lv2, the factory presets in share/vst3/presets, the tool in bin with its manual page, and
# the licence notice and change log in share/doc/kelvaro. scripts/install.sh maps the same files
# into the user's own folders.

# Earlier versions installed into ~/.vst3 by default; a build folder still holding that prefix
# starts from the usual default instead.
if(CMAKE_INSTALL_PREFIX_INITIALIZED_TO_DEFAULT OR CMAKE_INSTALL_PREFIX STREQUAL "$ENV{HOME}/.vst3")
    set(CMAKE_INSTALL_PREFIX /usr/local CACHE PATH "Install prefix" FORCE)
endif()

set(kelvaro_vst3_dir "lib/vst3")
set(kelvaro_lv2_dir "lib/lv2")
set(kelvaro_preset_dir "share/vst3/presets/${KELVARO_COMPANY}/Kelvaro")
set(kelvaro_doc_dir "share/doc/kelvaro")

# The bundles' files first, then their binaries as targets, so that an install with --strip and
# the package strip them.
get_target_property(kelvaro_vst3_binary_dir Kelvaro_VST3 LIBRARY_OUTPUT_DIRECTORY)
get_filename_component(kelvaro_vst3_arch_dir "${kelvaro_vst3_binary_dir}" NAME)   # x86_64-linux

install(DIRECTORY "${KELVARO_VST3_BUNDLE}" DESTINATION "${kelvaro_vst3_dir}"
        USE_SOURCE_PERMISSIONS PATTERN "*.so" EXCLUDE)
install(TARGETS Kelvaro_VST3 LIBRARY DESTINATION "${kelvaro_vst3_dir}/Kelvaro.vst3/Contents/${kelvaro_vst3_arch_dir}")

install(DIRECTORY "${KELVARO_LV2_BUNDLE}" DESTINATION "${kelvaro_lv2_dir}"
        USE_SOURCE_PERMISSIONS PATTERN "*.so" EXCLUDE)
install(TARGETS Kelvaro_LV2 LIBRARY DESTINATION "${kelvaro_lv2_dir}/Kelvaro.lv2")

install(TARGETS kelvaro RUNTIME DESTINATION bin)
install(DIRECTORY "${KELVARO_FACTORY_PRESETS}/" DESTINATION "${kelvaro_preset_dir}"
        FILES_MATCHING PATTERN "*.vstpreset")

# The manual page and the change log go compressed, as Debian has them.
function(kelvaro_gzip source output)
    add_custom_command(OUTPUT "${output}"
        COMMAND gzip -9 -n -c "${source}" > "${output}"
        DEPENDS "${source}"
        VERBATIM)
endfunction()

set(kelvaro_man_page "${CMAKE_CURRENT_BINARY_DIR}/kelvaro.1.gz")
set(kelvaro_changelog "${CMAKE_CURRENT_BINARY_DIR}/changelog.gz")
kelvaro_gzip("${CMAKE_CURRENT_SOURCE_DIR}/docs/kelvaro.1" "${kelvaro_man_page}")
kelvaro_gzip("${CMAKE_CURRENT_SOURCE_DIR}/packaging/changelog" "${kelvaro_changelog}")
add_custom_target(KelvaroDocs ALL DEPENDS "${kelvaro_man_page}" "${kelvaro_changelog}")

install(FILES "${kelvaro_man_page}" DESTINATION share/man/man1)
install(FILES packaging/copyright "${kelvaro_changelog}" DESTINATION "${kelvaro_doc_dir}")

# scripts/package.sh: kelvaro_VERSION_amd64.deb. Its dependencies are computed from the binaries.
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME kelvaro)
set(CPACK_PACKAGE_VERSION "${PROJECT_VERSION}")
set(CPACK_PACKAGE_VENDOR "${KELVARO_COMPANY}")
set(CPACK_PACKAGE_CONTACT "${KELVARO_COMPANY} <${KELVARO_EMAIL}>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "stereo bass enhancer plug-in with tube saturation (VST3, LV2)")
set(CPACK_PACKAGE_DESCRIPTION "Kelvaro thickens and tightens the low end of a track or a mix with three tone
controls (SUB BASS, BASS and HF), and can drive the signal through a warm,
four-times-oversampled tube stage first.
.
This package holds the VST3 and LV2 plug-ins, factory presets for kinds of
material, and the kelvaro command-line tool, which renders audio files
through the plug-in, charts the tone controls' response and writes presets.")
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "${KELVARO_WEBSITE}")
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
include(CPack)

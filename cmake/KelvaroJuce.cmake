# Finds the JUCE framework.
#
# By default the build uses Debian's packaged JUCE (juce-modules-source, juce-tools). Set
# KELVARO_JUCE_DIR to the root of a JUCE source tree to build against that instead, e.g.
#   cmake -B build -DKELVARO_JUCE_DIR=$HOME/src/JUCE-8.0.8

set(KELVARO_JUCE_DIR "" CACHE PATH "JUCE source tree to build against (empty: the system's JUCE package)")

if(KELVARO_JUCE_DIR)
    if(NOT EXISTS "${KELVARO_JUCE_DIR}/CMakeLists.txt")
        message(FATAL_ERROR "KELVARO_JUCE_DIR=${KELVARO_JUCE_DIR} is not a JUCE source tree")
    endif()
    add_subdirectory("${KELVARO_JUCE_DIR}" "${CMAKE_BINARY_DIR}/JUCE" EXCLUDE_FROM_ALL)
    if(NOT JUCE_MODULES_DIR)
        set(JUCE_MODULES_DIR "${KELVARO_JUCE_DIR}/modules")
    endif()
else()
    # Debian's package config accepts only its exact version, so ask for none.
    find_package(JUCE CONFIG REQUIRED)
endif()

# The image and compression libraries come from the system, not from the copies a JUCE source
# tree carries (Debian's JUCE leaves those out; a Debian package must not embed its own
# libpng): see JUCE_INCLUDE_PNGLIB_CODE in CMakeLists.txt. The framework's audio codecs are not
# built at all (JUCE_USE_FLAC).
find_package(PkgConfig REQUIRED)
pkg_check_modules(KELVARO_SYSTEM_LIBS REQUIRED IMPORTED_TARGET libpng libjpeg zlib)

# JUCE_VERSION is not visible here when JUCE comes from a source tree, so read the version
# from the framework's own header, which works for both ways of finding it.
file(STRINGS "${JUCE_MODULES_DIR}/juce_core/system/juce_StandardHeader.h" kelvaro_juce_major_line
     REGEX "^#define JUCE_MAJOR_VERSION")
string(REGEX MATCH "[0-9]+" KELVARO_JUCE_MAJOR_VERSION "${kelvaro_juce_major_line}")
message(STATUS "Kelvaro: building against JUCE ${KELVARO_JUCE_MAJOR_VERSION}.x from ${JUCE_MODULES_DIR}")

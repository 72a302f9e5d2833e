# The project's warning flags on every target of its own: the framework's recommended ones (JUCE 8's
# set adds -Wfloat-equal and -Wmissing-field-initializers to JUCE 7's, whose own headers would not
# pass them). With KELVARO_WARNINGS_AS_ERRORS (as CI builds) any warning in the project's own
# sources fails the build. The framework's module sources, compiled into the plug-in's target, keep
# their warnings as warnings.

option(KELVARO_WARNINGS_AS_ERRORS "Treat warnings in Kelvaro's own sources as errors" OFF)

# Tests and benchmarks compare samples and values bit for bit on purpose.
add_library(kelvaro_exact_comparisons_allowed INTERFACE)
target_compile_options(kelvaro_exact_comparisons_allowed INTERFACE -Wno-float-equal)

# Every source of the target is our own: the project's warnings, and errors where asked.
function(kelvaro_own_target target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)

    if(KELVARO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# A test or benchmark program of our own: as above, comparing floating-point values exactly allowed
# (linked after the warning flags, so that it comes after them on the command line).
function(kelvaro_own_test_target target)
    kelvaro_own_target(${target})
    target_link_libraries(${target} PRIVATE kelvaro_exact_comparisons_allowed)
endfunction()

# Only the listed sources of the target are our own (it links the warning flags itself).
function(kelvaro_own_sources_warnings_as_errors)
    if(KELVARO_WARNINGS_AS_ERRORS)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Werror)
    endif()
endfunction()

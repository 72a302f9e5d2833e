# The project's warning flags (the framework's recommended ones) on every target of its own, and
# with KELVARO_WARNINGS_AS_ERRORS (as CI builds) any warning in its own sources fails the build.
# The framework's module sources, compiled into the plug-in's target, keep their warnings as
# warnings.

option(KELVARO_WARNINGS_AS_ERRORS "Treat warnings in Kelvaro's own sources as errors" OFF)

# Every source of the target is our own: the project's warnings, and errors where asked.
function(kelvaro_own_target target)
    target_link_libraries(${target} PRIVATE juce::juce_recommended_warning_flags)

    if(KELVARO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Only the listed sources of the target are our own (it links the warning flags itself).
function(kelvaro_own_sources_warnings_as_errors)
    if(KELVARO_WARNINGS_AS_ERRORS)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Werror)
    endif()
endfunction()

# KELVARO_WARNINGS_AS_ERRORS: the project's own sources fail to build on any warning. The
# framework's module sources, compiled into the plug-in's target, keep their warnings as warnings.

option(KELVARO_WARNINGS_AS_ERRORS "Treat warnings in Kelvaro's own sources as errors" OFF)

# Every source of the target is our own: warnings become errors.
function(kelvaro_own_target_warnings_as_errors target)
    if(KELVARO_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()

# Only the listed sources of the target are our own.
function(kelvaro_own_sources_warnings_as_errors)
    if(KELVARO_WARNINGS_AS_ERRORS)
        set_property(SOURCE ${ARGN} APPEND PROPERTY COMPILE_OPTIONS -Werror)
    endif()
endfunction()

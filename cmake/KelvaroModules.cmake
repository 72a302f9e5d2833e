# The plug-in modules that hosts load (Kelvaro.vst3, Kelvaro.lv2) show the host nothing but
# their entry points, and carry only the code those entry points reach.
#
# The shared code also holds what the tests and the kelvaro tool need (hosting VST3 and LV2
# plug-ins, for a start); compiled into separate sections, the linker drops whatever a module
# does not use.

function(kelvaro_compile_for_unused_code_removal target)
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
endfunction()

# Links a plug-in module so that it exports only the symbols listed in the version script `map`
# (the format's entry points: everything else, the framework and the compiled-in images
# included, stays local), and leaves out the sections nothing refers to.
function(kelvaro_export_entry_points_only target map)
    kelvaro_compile_for_unused_code_removal(${target})
    target_link_options(${target} PRIVATE "LINKER:--version-script=${map}" "LINKER:--gc-sections")
    set_property(TARGET ${target} APPEND PROPERTY LINK_DEPENDS "${map}")
endfunction()

# Sanitized builds: -DKELVARO_SANITIZE=ON builds everything (plug-in, tests, tools) with
# AddressSanitizer and UndefinedBehaviorSanitizer, halting at the first finding. With Clang it
# also instruments the plug-in's shared code for coverage-guided fuzzing and builds the
# state-restore fuzz target. scripts/run_tests.sh makes its debug pass this way, with clang-14.

option(KELVARO_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)

set(KELVARO_FUZZING OFF)

if(KELVARO_SANITIZE)
    set(kelvaro_sanitizer_flags -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
    add_compile_options(${kelvaro_sanitizer_flags})
    add_link_options(${kelvaro_sanitizer_flags})

    if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
        set(KELVARO_FUZZING ON)
    endif()

    # Defaults for the sanitizer runtimes of the programs the tests and the fuzzer run.
    add_library(KelvaroSanitizerDefaults OBJECT "${CMAKE_CURRENT_LIST_DIR}/sanitizers/SanitizerDefaults.cpp")
    target_compile_definitions(KelvaroSanitizerDefaults PRIVATE
        KELVARO_SANITIZER_SUPPRESSIONS_DIR="${CMAKE_CURRENT_LIST_DIR}/sanitizers")
endif()

# Called once the plug-in's targets exist.
function(kelvaro_configure_sanitized_plugin)
    if(NOT KELVARO_SANITIZE)
        return()
    endif()

    # The framework's LV2 host (JUCE 7.0.5, lv2_host::UiDescriptor::extractUiDescriptor) calls a
    # plug-in's lv2ui_descriptor through a pointer whose result lacks the const of the LV2
    # header's. Only for the module that holds it is the function-type check recoverable, so
    # that cmake/sanitizers/ubsan.supp can name the function; the runtime still halts on any
    # other finding (halt_on_error=1).
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors.cpp"
        PROPERTIES COMPILE_OPTIONS "-fsanitize-recover=function")

    # The framework links the modules with --no-undefined, but Clang links the sanitizer
    # runtimes into executables only: a sanitized module resolves them from the (sanitized)
    # program that loads it. (The framework's helper that writes the LV2 bundle's .ttl files
    # is built with the same options, so it loads the LV2 module too.)
    target_link_options(Kelvaro_VST3 PRIVATE -Wl,-z,undefs)
    target_link_options(Kelvaro_LV2 PRIVATE -Wl,-z,undefs)

    # The modules' own thread-local data (a flag in the framework's VST3 client) goes into the
    # static TLS block. Left in dynamic TLS, clang-14's leak checker misreads glibc 2.36's block
    # for it whenever that block lands 16 bytes into a page, and crashes at exit ("Tracer caught
    # signal 11").
    target_compile_options(Kelvaro_VST3 PRIVATE -ftls-model=initial-exec)
    target_compile_options(Kelvaro_LV2 PRIVATE -ftls-model=initial-exec)

    # The LV2 libraries inside the framework's LV2 host (serd, sord, lilv; plain C built as C++)
    # call their callbacks through function pointers of a compatible C type, such as
    # SerdPrefixSink for sord_inserter_set_prefix, which Clang's function-type check reports.
    # That one check is left out for them alone.
    set_source_files_properties("${JUCE_MODULES_DIR}/juce_audio_processors/juce_audio_processors_lv2_libs.cpp"
        PROPERTIES COMPILE_OPTIONS "-fno-sanitize=function")

    if(KELVARO_FUZZING)
        # Coverage for the fuzzer in the shared code (the plug-in and the framework); programs
        # that link it without libFuzzer get the runtime's no-op hooks.
        target_compile_options(Kelvaro PRIVATE -fsanitize=fuzzer-no-link)
        # ... and in the modules' wrappers, which the module fuzzer reaches through their entry points.
        target_compile_options(Kelvaro_VST3 PRIVATE -fsanitize=fuzzer-no-link)
        target_compile_options(Kelvaro_LV2 PRIVATE -fsanitize=fuzzer-no-link)
    endif()
endfunction()

# Adds the runtime defaults to a program built in a sanitized build.
function(kelvaro_add_sanitizer_defaults target)
    if(KELVARO_SANITIZE)
        target_sources(${target} PRIVATE $<TARGET_OBJECTS:KelvaroSanitizerDefaults>)
    endif()
endfunction()

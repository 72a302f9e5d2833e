// Default options for the sanitizer runtimes of the programs a sanitized build makes (the
// tests, the kelvaro tool, the fuzz target), so that every way of running them stops at the
// first finding and knows the few findings outside the project that it cannot avoid. Options
// set in the environment still take precedence.

#ifndef KELVARO_SANITIZER_SUPPRESSIONS_DIR
 #error "KELVARO_SANITIZER_SUPPRESSIONS_DIR must name cmake/sanitizers"
#endif

extern "C"
{
    const char* __asan_default_options()
    {
        return "halt_on_error=1:detect_leaks=1:check_initialization_order=1:strict_init_order=1";
    }

    const char* __ubsan_default_options()
    {
        return "halt_on_error=1:print_stacktrace=1:suppressions=" KELVARO_SANITIZER_SUPPRESSIONS_DIR "/ubsan.supp";
    }

    const char* __lsan_default_options()
    {
        return "suppressions=" KELVARO_SANITIZER_SUPPRESSIONS_DIR "/lsan.supp";
    }
}

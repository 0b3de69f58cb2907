// The defaults the sanitizer runtimes ask every instrumented program for: stop at the
// first error, find leaks, and leave Mesa's own (lsan.supp) out of the leak report. The
// ASAN_OPTIONS, LSAN_OPTIONS and UBSAN_OPTIONS variables still override them.
#define SANITIZER_DEFAULT extern "C" __attribute__((visibility("default"), used))

SANITIZER_DEFAULT const char* __asan_default_options()
{
    return "detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=1:strict_string_checks=1";
}

// The path is quoted: the runtimes split options at spaces, and the source tree's path may
// hold one.
SANITIZER_DEFAULT const char* __lsan_default_options()
{
    return "suppressions='" LSAN_SUPPRESSIONS "':print_suppressions=0";
}

SANITIZER_DEFAULT const char* __ubsan_default_options()
{
    return "print_stacktrace=1:halt_on_error=1";
}

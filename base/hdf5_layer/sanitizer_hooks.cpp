// Leak-checker settings for the sanitizer builds of every program that loads the HDF5 library.
//
// Debian's HDF5 library pulls in libcurl and, through it, libp11-kit, whose load-time constructor calls
// newlocale(); with LOCPATH set (the tests build their decimal-comma locale locally) glibc's newlocale keeps
// the locale path it built with argz_add_sep and never frees it. That one allocation, made before main and
// in none of our code, is not reported; nor is the list of suppressions used, so that the standard error of
// a program under test stays its own.
//
// Weak: a program that sets these hooks itself (one that also loads the netCDF library, which brings in the
// same leak) keeps its own.
extern "C" {
__attribute__((weak)) const char* __lsan_default_suppressions() { return "leak:__argz_add_sep\n"; }
__attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
}

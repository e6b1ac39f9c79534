// Leak-checker settings for the sanitizer builds of every program and test (linked in only when the project
// is built with the sanitizers).
//
// Debian's HDF5 and netCDF libraries pull in libcurl and, through it and GnuTLS, libp11-kit, whose load-time
// constructor calls newlocale(); with LOCPATH set (the tests build their decimal-comma locale locally)
// glibc's newlocale keeps the locale path it built with argz_add_sep and never frees it (the fast unwinder
// shows only the glibc frame of the allocation). That one allocation, made before main and in none of our
// code, is not reported; nor is the list of suppressions used, so that the standard error of a program under
// test stays its own. Weak, so that the object listed more than once on a link line (through several modules)
// links once.
extern "C" {
__attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libp11-kit.so\nleak:__argz_add_sep\n";
}
__attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
}

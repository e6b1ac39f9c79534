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
#include <unistd.h>

extern "C" {
__attribute__((weak)) const char* __lsan_default_suppressions() {
  return "leak:libp11-kit.so\nleak:__argz_add_sep\n";
}
__attribute__((weak)) const char* __lsan_default_options() { return "print_suppressions=0"; }
}

// A child made by fork() inherits the parent's memory but not its threads, and the leak checker at its exit
// still finds the parent's thread records: it cannot stop those threads, so it reads their stacks as they
// were ("Running thread ... was not suspended. False leaks are possible.") and may report as leaked what
// only a parent's worker points to. The tests fork such children to check what a child does and how it
// ends; the parent's own leak check at its exit covers the memory. So the check runs in the process that
// loaded the program only.

namespace {
const pid_t g_loadedIn = getpid();
}

extern "C" __attribute__((weak)) int __lsan_is_turned_off() { return getpid() != g_loadedIn ? 1 : 0; }
